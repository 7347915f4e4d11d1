// The golden scenes on the native path against the recording renderer. The staged vertices of every
// hardware-transform draw, under the replay's vertex constants and mapped to target pixels, land where the software
// transform puts the same vertices. With MOX_TEST_DRAWS_NAME set, the recorded draws are also written, field by
// field, to a file of that name, so that CTest can compare the files of runs with different decode worker counts.
#include "dx12/draw_transform_rows.h"
#include "dx12/ge_state.h"
#include "base/env_switch.h"
#include "ge/decode_ring.h"
#include "ge/ge_executor.h"
#include "ge/primitive_setup.h"
#include "ge/raster_pool.h"
#include "ge/vertex_readers.h"
#include "ge/vertex_transform.h"
#include "ge/vertex_type.h"
#include "runtime/runtime.h"
#include "tests/ge/ge_fixture.h"
#include "tests/ge/golden_scene_run.h"
#include "tests/ge/golden_scenes.h"
#include "tests/ge/recording_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mox::test {
namespace {

using DrawCall = RecordingRenderer::DrawCall;
using Kind = DrawCall::Kind;


// Values appended in a fixed layout, without the padding of the records they come from.
class Bytes {
public:
    // Public, because put_draw also appends raw byte ranges to it and the file test writes it out
    // whole.
    std::vector<std::uint8_t> out;

    // Copies the bytes of the value as they lie in memory, so T has to be a type without padding.
    // Padding bytes have no fixed value and could make the files of two equal draws differ.
    template <typename T>
    void put(const T& value) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        out.insert(out.end(), p, p + sizeof value);
    }
    // The more specialised overload, so it is chosen for arrays. It goes element by element, and
    // an array of arrays recurses through it down to the scalars.
    template <typename T, std::size_t N>
    void put(const std::array<T, N>& values) {
        for (const T& v : values) {
            put(v);
        }
    }
};

// The order of the calls is the layout of the file. The key is not put as one object because its
// padding would go along. A field left out here would drop out of the comparison between runs, so
// a new key field needs a line as well.
void put_key(Bytes& b, const GeDrawStateKey& k) {
    b.put(k.prim_type), b.put(k.vertex_count), b.put(k.vertex_type), b.put(k.framebuffer_address);
    b.put(k.framebuffer_width), b.put(k.framebuffer_format), b.put(k.texture_format), b.put(k.texture_address);
    b.put(k.texture_buffer_width), b.put(k.texture_width), b.put(k.texture_height), b.put(k.texture_function);
    b.put(k.texture_alpha), b.put(k.texture_double), b.put(k.texture_env_color), b.put(k.clut_address);
    b.put(k.clut_format), b.put(k.clut_shift), b.put(k.clut_mask), b.put(k.clut_start), b.put(k.clut_hash);
    b.put(k.texture_hash), b.put(k.texture_key_hash), b.put(k.texture_key_hash_copy), b.put(k.swizzled);
    b.put(k.mag_linear_copy), b.put(k.min_linear), b.put(k.mag_linear), b.put(k.mipmapped), b.put(k.mip_linear);
    b.put(k.max_level), b.put(k.level_mode), b.put(k.level_bias), b.put(k.level_slope), b.put(k.constant_level);
    b.put(k.level_address), b.put(k.level_buffer_width), b.put(k.level_width), b.put(k.level_height);
    b.put(k.clamp_u), b.put(k.clamp_v), b.put(k.scissor_x1), b.put(k.scissor_y1), b.put(k.scissor_x2);
    b.put(k.scissor_y2), b.put(k.through_mode), b.put(k.hud_scissor_adjusted), b.put(k.texture_enabled);
    b.put(k.blend_enabled), b.put(k.blend_equation), b.put(k.blend_src), b.put(k.blend_dst), b.put(k.blend_fixed_a);
    b.put(k.blend_fixed_b), b.put(k.write_mask), b.put(k.alpha_test_enabled), b.put(k.alpha_test_func);
    b.put(k.alpha_ref), b.put(k.alpha_mask), b.put(k.depth_test_enabled), b.put(k.depth_write_enabled);
    b.put(k.depth_func), b.put(k.fog_enabled), b.put(k.fog_color), b.put(k.fog_end), b.put(k.fog_scale);
    b.put(k.clear_mode), b.put(k.clear_color), b.put(k.clear_alpha), b.put(k.clear_depth);
}

// Follows the same rule as put_key. The draw id is part of the record, so two files are equal only
// if the draws also received the same ids.
void put_constants(Bytes& b, const GeDrawConstants& c) {
    b.put(c.transform), b.put(c.eye_depth_row), b.put(c.viewport_scale), b.put(c.viewport_center);
    b.put(c.screen_offset), b.put(c.texture_scale), b.put(c.texture_offset), b.put(c.fog), b.put(c.clip_enabled);
    b.put(c.hw_cull), b.put(c.cull_direction), b.put(c.prim_type), b.put(c.lighting_folded), b.put(c.color_scale);
    b.put(c.color_add), b.put(c.draw_id), b.put(c.staged_count), b.put(c.excess_count);
}

// Each of the three lists is preceded by its length as 64 bits, so that a value moved from the end
// of one list to the start of the next still changes the file.
void put_draw(Bytes& b, const DrawCall& d) {
    b.put(static_cast<std::uint8_t>(d.kind));
    put_key(b, d.key);
    put_constants(b, d.constants);
    b.put(static_cast<std::uint64_t>(d.vertices.size()));
    for (const GpuVertex& v : d.vertices) {
        b.put(v.x), b.put(v.y), b.put(v.z), b.put(v.w), b.put(v.color), b.put(v.u), b.put(v.v), b.put(v.fog);
        b.put(v.q);
    }
    b.put(static_cast<std::uint64_t>(d.bytes.size()));
    b.out.insert(b.out.end(), d.bytes.begin(), d.bytes.end());
    b.put(d.vertex_count);
    b.put(static_cast<std::uint64_t>(d.indices.size()));
    for (const std::uint32_t i : d.indices) {
        b.put(i);
    }
}

// Which staged vertex of a recorded draw is vertex j of its PRIM; false for a vertex no triangle uses.
bool staged_vertex_of(const DrawCall& d, std::uint32_t j, std::uint32_t& k) {
    const std::uint32_t type = d.key.prim_type;
    const std::uint32_t count = d.key.vertex_count;
    // A triangle list uses whole triples: with 7 vertices, 7 / 3 * 3 is 6, so vertex 6 belongs to
    // no triangle. The other types need three vertices to form one triangle and then use them all.
    if (type == 3 ? j >= count / 3 * 3 : count < 3) {
        return false;
    }
    // Without indices the vertices were staged in PRIM order, so the two numbers agree.
    if (d.indices.empty()) {
        k = j;
        return true;
    }
    // Lists, and strips that keep their indices (packed strips), name the PRIM's vertices in order; triangle lists
    // made from strips and fans end each triangle k with vertex k + 2.
    const bool in_order = type == 3 || (d.kind == Kind::Packed && type == 4);
    // A strip of 5 vertices becomes 3 triangles with 9 indices. Vertices 0 and 1 are the first two
    // indices, and vertex 4 is found at 3 * 2 + 2 = 8, the last index of the third triangle.
    const std::size_t at = in_order || j < 2 ? j : 3 * std::size_t{j - 2} + 2;
    if (at >= d.indices.size()) {
        return false;
    }
    k = d.indices[at];
    return true;
}

// A packed vertex takes 10 bytes, with x, y and z as signed 16-bit values at bytes 4, 6 and 8 and
// an implied w of 1. The other kinds carry their floats as they are.
std::array<float, 4> staged_position(const DrawCall& d, std::uint32_t k) {
    if (d.kind == Kind::Packed) {
        // Goes through memcpy because the byte vector promises no alignment or type for a 16-bit
        // read. The division maps 16384 to 0.5 and -32768 to -1.
        const auto s16 = [&](std::size_t at) {
            std::int16_t v;
            std::memcpy(&v, d.bytes.data() + 10 * std::size_t{k} + at, 2);
            return static_cast<float>(v) / 32768.0f;
        };
        return {s16(4), s16(6), s16(8), 1.0f};
    }
    const GpuVertex& v = d.vertices.at(k);
    return {v.x, v.y, v.z, v.w};
}

// Runs the real primitive path and checks each hardware-transform draw it records against the software transform.
class PositionCheckingPath final : public GePrimitivePath {
public:
    // Installs this object as the GE's primitive path for as long as it lives. The pointer is
    // global, so two of these objects must not live at the same time.
    explicit PositionCheckingPath(RecordingRenderer& renderer) : renderer_(renderer) { set_ge_primitive_path(this); }
    // Takes the pointer back, so that no later draw reaches a destroyed object.
    ~PositionCheckingPath() override { set_ge_primitive_path(nullptr); }

    // Lets the test tell a full match from a run in which nothing was compared.
    std::uint64_t vertices_compared = 0;
    double worst = 0;

    bool draw_primitive(orvix::Runtime& rt, const GeRegisterFile& registers, const GeMatrixState& matrices,
                        std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                        GePrimResult& result, std::string& error, bool render_diag) override {
        // Draws recorded from this index on belong to the current PRIM. One PRIM may record none
        // or several.
        const std::size_t before = renderer_.draws.size();
        const bool ok = ge_draw_primitive(rt, registers, matrices, vertex_address, index_address, prim_word, result,
                                          error, render_diag);
        // The decode jobs have to finish before check reads the staged vertices. Checking here,
        // inside the call, also means that guest memory, registers and matrices still hold what
        // this PRIM was drawn with.
        drain_all_decode_jobs();
        for (std::size_t i = before; i < renderer_.draws.size(); ++i) {
            const DrawCall& d = renderer_.draws[i];
            if (d.kind != Kind::Triangles) {
                check(rt.memory, registers, matrices, vertex_address, index_address, prim_word, d);
            }
        }
        return ok;
    }
    void flush_pending_work() override { ge_flush_pending_work(); }

private:
    void check(const orvix::GuestMemory& memory, const GeRegisterFile& registers, const GeMatrixState& matrices,
               std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
               const DrawCall& d) {
        GeVertexLayout layout;
        std::string error;
        // An ASSERT in this void function leaves check alone; the scene goes on and the test is
        // marked as failed.
        ASSERT_TRUE(decode_vertex_type(registers.words[0x12] & 0xFFFFFF, layout, error));
        // Puts the recorded draw back into the form that draw_transform_values takes, so that the
        // vertex constants under test come from the renderer's own code and not from a copy of it.
        Dx12DrawBatch batch;
        batch.key = d.key;
        batch.packed = d.kind == Kind::Packed;
        batch.hardware_transform = true;
        batch.constants = d.constants;
        const DrawTransformValues values = draw_transform_values(batch, 0, 0);
        const GeIndexStream indices{&memory, nullptr, index_address, layout.index_format};
        for (std::uint32_t j = 0; j < (prim_word & 0xFFFF); ++j) {
            std::uint32_t k = 0;
            if (!staged_vertex_of(d, j, k)) {
                continue;
            }
            ScreenVertex sv;
            // The index picks the vertex in guest memory: index 5 with a vertex size of 20 reads
            // at vertex_address + 100.
            const std::uint32_t address = vertex_address + read_vertex_index(indices, j) * layout.vertex_size;
            ASSERT_TRUE(transform_vertex_software(memory, address, layout, registers, matrices, sv, error)) << error;
            // A vertex that the viewport step refuses has no screen position to compare with, so
            // it is skipped and not counted.
            if (!viewport_step(registers, sv)) {
                continue;
            }
            const std::array<float, 4> clip = draw_transform_clip_position(values, staged_position(d, k));
            // GE pixels of a 480 x 272 target, y down.
            const double px = (static_cast<double>(clip[0]) / clip[3] + 1.0) * 240.0;
            // Clip y points up and pixels count down, hence the reversed sign: y / w of 1 gives
            // row 0, 0 gives 136 and -1 gives 272.
            const double py = (1.0 - static_cast<double>(clip[1]) / clip[3]) * 136.0;
            const double err = std::max(std::fabs(px - sv.x), std::fabs(py - sv.y));
            worst = std::max(worst, err);
            ++vertices_compared;
            // An EXPECT, so that one bad vertex does not hide the others. The bound is a
            // thousandth of a pixel on the worse of the two axes.
            EXPECT_LE(err, 1e-3) << "vertex " << j << " of a draw of type " << d.key.prim_type << ": (" << px << ", "
                                 << py << ") against (" << sv.x << ", " << sv.y << ")";
        }
    }

    // Borrowed from the fixture, which outlives the path that the test body creates.
    RecordingRenderer& renderer_;
};

class NativeGolden : public ::testing::Test {
protected:
    NativeGolden() { reset_ge_state(); }
    // The body runs before the members are destroyed, so pending jobs end while the runtime and
    // the renderer they may use still exist.
    ~NativeGolden() override {
        drain_all_decode_jobs();
        reset_ge_state();
    }

    orvix::Runtime rt{0x2000000};
    RecordingRenderer renderer;
    // Declared after the renderer it refers to, and therefore destroyed before it.
    RecordingRendererScope scope{renderer};

    void run_scene(int index) { run_golden_scene(rt, index); }
};

TEST_F(NativeGolden, StagedPositionsMatchTheSoftwareTransform) {
    PositionCheckingPath path(renderer);
    for (int i = 0; i < gs_scene_count(); ++i) {
        SCOPED_TRACE(gs_scene(i)->name);
        run_scene(i);
    }
    EXPECT_GT(path.vertices_compared, 0u) << "no hardware-transform draw was recorded";
    std::printf("%llu vertices compared, largest difference %.3g pixels\n",
                static_cast<unsigned long long>(path.vertices_compared), path.worst);
}

TEST_F(NativeGolden, RecordedDrawsAsAFile) {
    const std::optional<std::string> name = orvix::env_value("MOX_TEST_DRAWS_NAME");
    if (!name) {
        GTEST_SKIP() << "MOX_TEST_DRAWS_NAME names the file";
    }
    for (int i = 0; i < gs_scene_count(); ++i) {
        SCOPED_TRACE(gs_scene(i)->name);
        run_scene(i);
    }
    // The last scene may leave jobs behind, and its draws are complete only after they have run.
    drain_all_decode_jobs();
    Bytes b;
    std::size_t hardware = 0;
    for (const DrawCall& d : renderer.draws) {
        put_draw(b, d);
        hardware += d.kind != Kind::Triangles ? 1 : 0;
    }
    EXPECT_GT(hardware, 0u);
    const std::string path = std::string(MOX_TEST_OUTPUT_DIR) + "/native_draws_" + *name + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Stops here on failure, since the calls below need an open file.
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(b.out.data(), 1, b.out.size(), f), b.out.size());
    // Buffered bytes may reach the disk only at this point, so a write error can first show in
    // this result.
    EXPECT_EQ(std::fclose(f), 0);
}

} // namespace
} // namespace mox::test
