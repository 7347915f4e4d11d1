// A frame of guest-shaped draws through the draw recorder (the renderer active on the recording fake): vertex and
// index counts, indices and packed vertex bytes as a game's lists give them. Nothing may throw; afterwards the
// batches cover each stream exactly, in order and without overlap, every index of an indexed batch names one of its
// vertices, the staging stays within the frame budget, and the draws counted are the draws the batches hold.
//
// Input: records of 4 bytes and a tail, up to 64 records. Byte 0: the entry point (value % 3: triangles, native,
// packed), bits 2-3 the primitive (3, 4, 5 or 3), bit 4 textured, bit 5 a texture that is a framebuffer target,
// bit 6 another framebuffer, bit 7 the depth test. Byte 1: the vertex count. Byte 2: the index count. Byte 3: bits 0-1
// pick one of four transforms, bits 2-6 the draw id, bit 7 a packed raw size one byte short. Then one byte per index,
// and for a packed draw its raw bytes (zeros where the input ends).
#include "dx12/draw_recording.h"
#include "dx12/fake/fake_device_api.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "dx12/ge_state.h"
#include "fuzz/fuzz_support.h"
#include "shell/config.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace mox;

constexpr std::size_t max_records = 64;

// The renderer on the fake, started once for the process.
void start_renderer() {
    static FakeDx12Api fake;
    static const bool started = [] {
        set_dx12_device_api(&fake);
        Config& config = get_config();
        config.Rendering.Backend = GeBackend::DirectX12;
        config.Rendering.NativeGE = true;
        config.Rendering.InternalResolution.mode = ResolutionMode::PSP;
        std::string error;
        initialize_ge_backend(error);
        GeDrawStateKey target;
        target.framebuffer_address = 0x04088000;
        target.framebuffer_width = 512;
        dx12_ensure_framebuffer_target(target);
        return dx12_ge_backend_mode() == 1;
    }();
    if (!started) {
        mox::fuzz::fault("the renderer did not start on the fake");
    }
}

GeDrawStateKey key_of(std::uint8_t flags) {
    GeDrawStateKey k;
    k.framebuffer_address = (flags & 0x40) ? 0x04044000 : 0x04000000;
    k.framebuffer_width = 512;
    k.scissor_x2 = 479;
    k.scissor_y2 = 271;
    k.depth_test_enabled = (flags & 0x80) != 0;
    if (flags & 0x10) {
        k.texture_enabled = true;
        k.texture_format = 3;
        k.texture_address = (flags & 0x20) ? 0x04088000 : 0x04100000;
        k.texture_buffer_width = 64;
        k.texture_width = 64;
        k.texture_height = 64;
        dx12_cache_texture_key(k);
    }
    return k;
}

GeDrawConstants constants_of(std::uint8_t flags, std::uint8_t extra) {
    static constexpr std::uint32_t prims[] = {3, 4, 5, 3};
    GeDrawConstants c;
    c.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(extra & 3), 0, 0, 1};
    c.texture_scale = {1, 1};
    c.prim_type = prims[(flags >> 2) & 3];
    c.draw_id = (extra >> 2) & 0x1F;
    return c;
}

// The batches of one stream follow each other from 0 to its end.
void check_streams(const Dx12GeState& s) {
    std::uint64_t vertex_end = 0;
    std::uint64_t packed_end = 0;
    std::uint64_t index_end = 0;
    std::uint64_t draws = 0;
    for (const Dx12DrawBatch& b : s.batches) {
        std::uint64_t& end = b.packed ? packed_end : vertex_end;
        if (b.vertex_start != end || b.vertex_count == 0) {
            mox::fuzz::fault("a batch's vertices do not follow the batch before it in their stream");
        }
        end += b.vertex_count;
        if (b.indexed) {
            if (b.index_start != index_end || b.index_count == 0) {
                mox::fuzz::fault("a batch's indices do not follow the indexed batch before it");
            }
            index_end += b.index_count;
            if (index_end > s.indices.size()) {
                mox::fuzz::fault("a batch's indices lie past the index stream");
            }
            for (std::uint64_t i = b.index_start; i < index_end; ++i) {
                if (s.indices[i] >= b.vertex_count) {
                    mox::fuzz::fault("an index names a vertex outside its batch");
                }
            }
        } else if (b.index_count != 0) {
            mox::fuzz::fault("a batch without indices counts indices");
        }
        if (b.draw_count == 0) {
            mox::fuzz::fault("a batch holds no draw");
        }
        draws += b.draw_count;
    }
    if (vertex_end != s.vertices.size() || packed_end * packed_vertex_0115_size != s.packed_bytes.size() ||
        index_end != s.indices.size()) {
        mox::fuzz::fault("the staging holds data that no batch draws");
    }
    const std::uint64_t staged = s.vertices.size() * sizeof(Dx12Vertex) + s.packed_bytes.size() +
                                 s.indices.size() * sizeof(std::uint32_t) + frame_budget_slack;
    if (staged > frame_budget) {
        mox::fuzz::fault("the staging is over the frame budget");
    }
    if (draws != s.status.draws) {
        mox::fuzz::fault("the draws counted are not the draws the batches hold");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    start_renderer();
    Dx12GeState& s = dx12_ge_state();
    std::vector<GpuVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint8_t> raw;
    try {
        std::size_t at = 0;
        for (std::size_t record = 0; record < max_records && size - at >= 4; ++record) {
            const std::uint8_t flags = data[at];
            const std::uint32_t count = data[at + 1];
            const std::uint32_t index_count = data[at + 2];
            const std::uint8_t extra = data[at + 3];
            at += 4;
            indices.clear();
            for (std::uint32_t i = 0; i < index_count && at < size; ++i) {
                indices.push_back(data[at++]);
            }
            const GeDrawStateKey key = key_of(flags);
            const GeDrawConstants constants = constants_of(flags, extra);
            const int entry = (flags & 3) % 3;
            switch (entry) {
            case 0:
            case 1:
                vertices.assign(count, GpuVertex{});
                for (std::uint32_t i = 0; i < count; ++i) {
                    vertices[i].x = static_cast<float>(i);
                    vertices[i].u = static_cast<float>(i);
                }
                if (entry == 0) {
                    dx12_submit_triangles(key, vertices);
                } else {
                    dx12_submit_native_draw(key, constants, vertices, indices);
                }
                break;
            default: {
                const std::size_t bytes = std::size_t{count} * packed_vertex_0115_size - ((extra & 0x80) && count ? 1 : 0);
                raw.assign(bytes, 0);
                const std::size_t available = std::min(bytes, size - at);
                std::copy(data + at, data + at + available, raw.begin());
                at += available;
                const bool recorded = dx12_submit_packed_0115_draw(key, constants, raw, count, indices);
                if (recorded && bytes != std::size_t{count} * packed_vertex_0115_size) {
                    mox::fuzz::fault("a packed draw of the wrong raw size was recorded");
                }
                break;
            }
            }
        }
        check_streams(s);
    } catch (const std::exception& e) {
        mox::fuzz::fault(std::string("the recorder threw: ") + e.what());
    }
    clear_frame_staging();
    s.status = Dx12GeStatus{};
    return 0;
}
