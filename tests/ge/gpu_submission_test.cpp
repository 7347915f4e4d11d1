// The GPU vertex submission against the recording renderer: how indices become a contiguous range or a remapped set,
// the packed 0x0115 path and its index lists, the decode-job route and when it runs in place, the order of packed
// draws behind queued jobs, and the dispatch's route to the submission. CTest runs this program with 0 and 4 decode
// workers and with the direct non-indexed switch on.
#include "ge/decode_ring.h"
#include "ge/draw_path_switches.h"
#include "ge/draw_state_key.h"
#include "ge/gpu_vertex_submission.h"
#include "ge/vertex_type.h"
#include "runtime/runtime.h"
#include "tests/ge/recording_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace mox::test {
namespace {

using Kind = RecordingRenderer::DrawCall::Kind;

// There are 0x200000 bytes between the two areas. Vertex 70,000 starts 700,000 bytes in, so the
// vertices the tests write stay clear of the index list.
constexpr std::uint32_t vertices_at = 0x08900000;
constexpr std::uint32_t indices_at = 0x08B00000;
// Bits 0-1 are 1 for 8-bit texture coordinates, bits 2-4 are 5 for a 5551 colour and bits 7-8 are
// 2 for 16-bit positions. That makes 2 + 2 + 6 = 10 bytes a vertex, the stride used throughout.
constexpr std::uint32_t vtype_0115 = 0x115;
constexpr std::uint32_t index_u16 = 2 << 11;
constexpr std::uint32_t index_u32 = 3 << 11;

// The count fills the low 16 bits and the type sits above it: prim(3, 96) is 0x30060. A count over
// 65,535 would spill into the type.
std::uint32_t prim(std::uint32_t type, std::uint32_t count) { return (type << 16) | count; }

class GpuSubmission : public ::testing::Test {
protected:
    GpuSubmission() {
        regs[0x50] = 1; // Gouraud
        regs[0x9C] = 0x000000;
        regs[0x9D] = 512;
        // The vertices of index i lie at vertices_at + 10 i, for every index a test uses.
        for (std::uint32_t i = 0; i < 200; ++i) {
            put_vertex(i);
        }
        put_vertex(70000);
    }
    // A test that stops at a failed ASSERT can leave jobs in the queue. This body runs before the
    // members are destroyed, so the jobs finish while memory, registers and renderer still exist.
    ~GpuSubmission() override { drain_all_decode_jobs(); }

    orvix::Runtime rt{0x2000000};
    orvix::GuestMemory& memory = rt.memory;
    GeRegisterFile registers;
    // Points into registers, so it has to be declared after it; members are initialised in the
    // order of their declaration.
    std::uint32_t* regs = registers.words.data();
    GeMatrixState matrices;
    RecordingRenderer renderer;
    RecordingRendererScope scope{renderer};

    // 0x0115 vertex i: u, v, a 5551 colour and a position that identify it.
    void put_vertex(std::uint32_t i) {
        // Texture coordinates and colour come from the low bits of i, and x is i modulo 32,768.
        // Vertex 70,000 therefore has x = 4,464, which none of the vertices 0-199 shares, so a
        // wrongly fetched vertex can be told by its x alone.
        const std::uint32_t at = vertices_at + 10 * i;
        memory.write8(at, i & 0xFF);
        memory.write8(at + 1, (i >> 8) & 0xFF);
        memory.write16(at + 2, 0x8000 | (i & 0x7FFF));
        memory.write16(at + 4, i & 0x7FFF);
        // For i above 0x7FFF the unsigned subtraction wraps. The mask brings it back to 15 bits,
        // so the stored position never reads as a negative 16-bit number.
        memory.write16(at + 6, (0x7FFF - i) & 0x7FFF);
        memory.write16(at + 8, (i * 3) & 0x7FFF);
    }
    void put_indices(const std::vector<std::uint32_t>& indices, std::uint32_t format) {
        for (std::size_t j = 0; j < indices.size(); ++j) {
            // Anything but the 16-bit format is written as 32-bit words. The lists that contain
            // 70,000 need that, since the value does not fit in 16 bits.
            if (format == index_u16) {
                memory.write16(indices_at + 2 * j, indices[j]);
            } else {
                memory.write32(indices_at + 4 * j, indices[j]);
            }
        }
    }

    // Submits one draw and returns with every queued job committed.
    bool submit(std::uint32_t vtype, std::uint32_t prim_word, bool render_diag = false) {
        // The type goes into the register as well as into the decoder, because the key and the
        // submission are both given the register file and must see the same type as the layout.
        regs[0x12] = vtype;
        GeVertexLayout layout;
        std::string error;
        EXPECT_TRUE(decode_vertex_type(vtype, layout, error)) << error;
        const GeDrawStateKey key = build_draw_state_key(memory, registers, prim_word, layout);
        const bool ok = submit_gpu_vertices(memory, registers, matrices, key, layout, vertices_at, indices_at,
                                            prim_word, render_diag, error);
        // Jobs may run on worker threads, so the renderer's records are complete only after this.
        // Callers can inspect renderer.draws as soon as submit returns.
        drain_all_decode_jobs();
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    std::vector<std::uint8_t> vertex_bytes(std::uint32_t first, std::uint32_t count) {
        std::vector<std::uint8_t> bytes(10 * count);
        for (std::uint32_t k = 0; k < 10 * count; ++k) {
            bytes[k] = static_cast<std::uint8_t>(memory.read8(vertices_at + 10 * first + k));
        }
        return bytes;
    }
};

std::vector<std::uint32_t> iota_list(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// The staged x of 0x0115 vertex i (16-bit positions scale by 1/32768).
float staged_x(std::uint32_t i) { return static_cast<float>(i & 0x7FFF) / 32768.0f; }

// In each case staged[local[j]] equals indices[j]. A new case has to keep that relation, or it
// describes a draw that shows other vertices than the guest asked for.
struct IndexCase {
    const char* name;
    std::vector<std::uint32_t> indices;
    std::uint32_t format;
    std::vector<std::uint32_t> staged; // the vertices the draw stages, in order
    std::vector<std::uint32_t> local;  // the triangle list into them
};

TEST_F(GpuSubmission, IndicesBecomeARangeOrARemappedSet) {
    // Staging a whole range is worth it only while the range is not much larger than the index
    // count. For six indices a span of 61 vertices is still staged whole and a span of 101 is not,
    // so the two last cases bracket the limit.
    const IndexCase cases[] = {
        {"indices 100-195 in order: contiguous from 100", iota_list(100, 96), index_u16, iota_list(100, 96),
         iota_list(0, 96)},
        {"0 and 70,000: sparse", {0, 70000, 0}, index_u32, {0, 70000}, {0, 1, 0}},
        {"six over 0-100: sparse", {0, 50, 100, 100, 50, 0}, index_u16, {0, 50, 100}, {0, 1, 2, 2, 1, 0}},
        {"six over 0-60: contiguous, 61 vertices", {0, 30, 60, 60, 30, 0}, index_u16, iota_list(0, 61),
         {0, 30, 60, 60, 30, 0}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.draws.clear();
        put_indices(c.indices, c.format);
        const auto count = static_cast<std::uint32_t>(c.indices.size());
        ASSERT_TRUE(submit(vtype_0115 | c.format, prim(3, count)));
        ASSERT_EQ(renderer.draws.size(), 1u);
        const RecordingRenderer::DrawCall& d = renderer.draws[0];
        EXPECT_EQ(d.kind, Kind::Native); // an indexed layout is not the packed format
        ASSERT_EQ(d.vertices.size(), c.staged.size());
        for (std::size_t k = 0; k < c.staged.size(); ++k) {
            EXPECT_EQ(d.vertices[k].x, staged_x(c.staged[k])) << "staged vertex " << k;
        }
        EXPECT_EQ(d.indices, c.local);
        EXPECT_EQ(d.constants.staged_count, c.staged.size());
        // The excess is how many indices reuse a staged vertex: three indices over two vertices
        // give 1, and six over three give 3. A contiguous range can stage more vertices than there
        // are indices, as with 61 for 6, and the excess is then 0 rather than a wrapped
        // difference.
        EXPECT_EQ(d.constants.excess_count, c.staged.size() < count ? count - c.staged.size() : 0);
    }
}

// From 96 indices on, a sparse draw's remap comes from the thread's cache the second time; it must be the same.
TEST_F(GpuSubmission, ARemapFromTheCacheDrawsLikeOneBuilt) {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t j = 0; j < 96; ++j) {
        // A third of the indices are 70,000 and the rest lie below 200. The span is far larger
        // than the count of 96, which forces the remap, and the repeats make it share staged
        // vertices.
        indices.push_back(j % 3 == 1 ? 70000 : (j * 7) % 200);
    }
    put_indices(indices, index_u32);
    ASSERT_TRUE(submit(vtype_0115 | index_u32, prim(3, 96)));
    ASSERT_TRUE(submit(vtype_0115 | index_u32, prim(3, 96)));
    ASSERT_EQ(renderer.draws.size(), 2u);
    const RecordingRenderer::DrawCall& a = renderer.draws[0];
    const RecordingRenderer::DrawCall& b = renderer.draws[1];
    ASSERT_EQ(a.indices.size(), 96u);
    EXPECT_EQ(a.indices, b.indices);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t j = 0; j < 96; ++j) {
        // Looks each vertex up through the draw's own index list, so the test checks what is drawn
        // and does not depend on the order in which the remap stages vertices.
        EXPECT_EQ(a.vertices[a.indices[j]].x, staged_x(indices[j])) << "index " << j;
        EXPECT_EQ(b.vertices[b.indices[j]].x, staged_x(indices[j])) << "index " << j;
    }
}

TEST_F(GpuSubmission, PackedDrawsCarryTheRawVerticesAndTheirIndexList) {
    // With the switch on, a draw whose vertices are already in drawing order has no index list.
    // The expectations for whole lists and strips therefore depend on it.
    const bool direct = direct_nonindexed_draw_enabled();
    struct Case {
        const char* name;
        std::uint32_t type, count;
        std::vector<std::uint32_t> indices;
        std::uint32_t prim_type; // of the constants
    };
    // A fan is rewritten as a list, (0, 1, 2), (0, 2, 3), (0, 3, 4), and its constants say type 3;
    // a strip keeps type 4. Ten vertices make three triangles and a leftover, so that draw keeps
    // an index list of nine even with the switch on, although all ten vertices are handed over.
    const Case cases[] = {
        {"fan of five", 5, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}, 3},
        {"list of nine", 3, 9, direct ? std::vector<std::uint32_t>{} : iota_list(0, 9), 3},
        {"list of ten", 3, 10, iota_list(0, 9), 3},
        {"strip of five", 4, 5, direct ? std::vector<std::uint32_t>{} : iota_list(0, 5), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.draws.clear();
        ASSERT_TRUE(submit(vtype_0115, prim(c.type, c.count)));
        ASSERT_EQ(renderer.draws.size(), 1u);
        const RecordingRenderer::DrawCall& d = renderer.draws[0];
        EXPECT_EQ(d.kind, Kind::Packed);
        EXPECT_EQ(d.vertex_count, c.count);
        EXPECT_EQ(d.bytes, vertex_bytes(0, c.count));
        EXPECT_EQ(d.indices, c.indices);
        EXPECT_EQ(d.constants.prim_type, c.prim_type);
    }
}

TEST_F(GpuSubmission, PackedDrawsThatCannotBePackedTakeADecodeJob) {
    struct Case {
        const char* name;
        std::uint32_t shade_model; // register 0x50
        bool texture;              // register 0x1E bit 0
        bool ready;                // the renderer has the texture
        bool accepted;             // the renderer records the packed draw
        Kind kind;
    };
    // The packed path needs Gouraud shading, a texture that is ready if one is used, and a
    // renderer that accepts the draw. Each Native case breaks exactly one of these.
    const Case cases[] = {
        {"Gouraud, untextured", 1, false, true, true, Kind::Packed},
        {"textured and on the GPU", 1, true, true, true, Kind::Packed},
        {"flat shading", 0, false, true, true, Kind::Native},
        {"texture not on the GPU", 1, true, false, true, Kind::Native},
        {"the renderer refuses the packed draw", 1, false, true, false, Kind::Native},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.draws.clear();
        regs[0x50] = c.shade_model;
        regs[0x1E] = c.texture ? 1 : 0;
        renderer.ready_for_draw = c.ready;
        renderer.packed_accepted = c.accepted;
        ASSERT_TRUE(submit(vtype_0115, prim(3, 6)));
        // One record also in the refused case: the refusal leaves nothing behind, and the decode
        // job that replaces it draws once.
        ASSERT_EQ(renderer.draws.size(), 1u);
        const RecordingRenderer::DrawCall& d = renderer.draws[0];
        EXPECT_EQ(d.kind, c.kind);
        if (c.kind == Kind::Native) {
            // A flat draw gives each triangle its own three vertices; a Gouraud list in order needs no index list
            // with the direct switch on.
            EXPECT_EQ(d.vertices.size(), 6u);
            // The direct switch removes the index list only from the Gouraud draws. The flat one
            // keeps 0-5 with the switch on or off.
            const bool drawn_as_staged = c.shade_model == 1 && direct_nonindexed_draw_enabled();
            EXPECT_EQ(d.indices, drawn_as_staged ? std::vector<std::uint32_t>{} : iota_list(0, 6));
        }
    }
}

TEST_F(GpuSubmission, UnderRenderDiagnosticsEveryJobRunsInPlace) {
    regs[0x50] = 0; // flat: always a decode job
    // Draw n has 3 n vertices, so the size of the last record tells which draw it belongs to. The
    // largest, 120, stays within the 200 vertices the fixture wrote.
    for (std::uint32_t n = 1; n <= 40; ++n) {
        regs[0x12] = vtype_0115;
        GeVertexLayout layout;
        std::string error;
        ASSERT_TRUE(decode_vertex_type(vtype_0115, layout, error));
        const GeDrawStateKey key = build_draw_state_key(memory, registers, prim(3, 3 * n), layout);
        // Calls the submission directly, because the submit helper drains the queue and would hide
        // a job that had been deferred.
        ASSERT_TRUE(submit_gpu_vertices(memory, registers, matrices, key, layout, vertices_at, indices_at,
                                        prim(3, 3 * n), true, error))
            << error;
        EXPECT_FALSE(decode_jobs_pending());
        ASSERT_EQ(renderer.draws.size(), n) << "draw " << n << " was not committed at once";
        EXPECT_EQ(renderer.draws.back().vertices.size(), 3 * n);
    }
}

TEST_F(GpuSubmission, AFailedInPlaceJobFailsThePrimWithItsText) {
    regs[0x50] = 0;
    regs[0x12] = vtype_0115;
    GeVertexLayout layout;
    std::string error;
    ASSERT_TRUE(decode_vertex_type(vtype_0115, layout, error));
    const std::uint32_t prim_word = prim(3, 3);
    const GeDrawStateKey key = build_draw_state_key(memory, registers, prim_word, layout);
    // The third vertex ends 4 bytes past the end of RAM.
    const std::uint32_t at = 0x0A000000 - 26;
    // The draw starts at 0x09FFFFE6, so its vertices lie at +0, +10 and +20. The third begins at
    // 0x09FFFFFA, the address the message names. Diagnostics are on so that the job runs inside
    // the call and its error can come back through the result and the text.
    EXPECT_FALSE(submit_gpu_vertices(memory, registers, matrices, key, layout, at, indices_at, prim_word, true, error));
    EXPECT_EQ(error, "GE hardware-transform vertex lies outside guest memory at 0x09FFFFFA");
    // The first two vertices are readable, but the draw is dropped as a whole and not submitted in
    // part.
    EXPECT_TRUE(renderer.draws.empty());
}

// Decode jobs (flat draws of 3 n vertices) queued before a packed draw are recorded before it, in list order.
TEST_F(GpuSubmission, PackedDrawsComeAfterTheJobsQueuedBeforeThem) {
    regs[0x12] = vtype_0115;
    GeVertexLayout layout;
    std::string error;
    ASSERT_TRUE(decode_vertex_type(vtype_0115, layout, error));
    // The largest job below reads 15,000 vertices, far beyond the 200 of the fixture.
    for (std::uint32_t i = 0; i < 20000; ++i) {
        put_vertex(i);
    }
    // The order could come out right by luck when workers decode in parallel, so the sequence is
    // repeated.
    for (int round = 0; round < 20; ++round) {
        renderer.draws.clear();
        for (std::uint32_t n = 1; n <= 6; ++n) {
            regs[0x50] = n == 6 ? 1 : 0; // the last draw is Gouraud-shaded and packed
            // The jobs grow from 3,000 to 15,000 vertices, so later ones tend to take longer and
            // each can be told by its size. The packed draw has only 3 vertices and would easily
            // overtake them if it did not wait.
            const std::uint32_t count = n == 6 ? 3 : 3000 * n;
            const GeDrawStateKey key = build_draw_state_key(memory, registers, prim(3, count), layout);
            ASSERT_TRUE(submit_gpu_vertices(memory, registers, matrices, key, layout, vertices_at, indices_at,
                                            prim(3, count), false, error))
                << error;
        }
        drain_all_decode_jobs();
        ASSERT_EQ(renderer.draws.size(), 6u);
        for (std::uint32_t n = 1; n <= 5; ++n) {
            EXPECT_EQ(renderer.draws[n - 1].kind, Kind::Native);
            EXPECT_EQ(renderer.draws[n - 1].vertices.size(), 3000 * n);
        }
        EXPECT_EQ(renderer.draws[5].kind, Kind::Packed);
    }
}

TEST(GpuVertexRoute, Conditions) {
    // The baseline that passes. Fields not set here keep their defaults, and the table changes one
    // or two at a time, so a rejected case points at the condition that caused it.
    GpuVertexRouteInputs on;
    on.skip_software_raster = true;
    on.native = true;
    on.hw_transform = true;
    on.hw_lit = true;
    on.prim_type = 3;
    on.has_position = true;
    struct Case {
        const char* name;
        void (*change)(GpuVertexRouteInputs&);
        bool takes;
    };
    // Types 3, 4 and 5 pass, and the points, line strips and rectangles tried here do not.
    // Lighting and morphing restrict each other: lit draws need the hardware lighting switch and
    // must not be morphed, while unlit ones may be.
    const Case cases[] = {
        {"all conditions hold", [](GpuVertexRouteInputs&) {}, true},
        {"strip", [](GpuVertexRouteInputs& r) { r.prim_type = 4; }, true},
        {"fan", [](GpuVertexRouteInputs& r) { r.prim_type = 5; }, true},
        {"software raster kept", [](GpuVertexRouteInputs& r) { r.skip_software_raster = false; }, false},
        {"not native", [](GpuVertexRouteInputs& r) { r.native = false; }, false},
        {"hardware transform off", [](GpuVertexRouteInputs& r) { r.hw_transform = false; }, false},
        {"points", [](GpuVertexRouteInputs& r) { r.prim_type = 0; }, false},
        {"line strip", [](GpuVertexRouteInputs& r) { r.prim_type = 2; }, false},
        {"rectangles", [](GpuVertexRouteInputs& r) { r.prim_type = 6; }, false},
        {"through mode", [](GpuVertexRouteInputs& r) { r.through = true; }, false},
        {"clear mode", [](GpuVertexRouteInputs& r) { r.clear_mode = true; }, false},
        {"lit", [](GpuVertexRouteInputs& r) { r.lighting = true; }, true},
        {"lit without ORVIX_GE_GPU_HW_LIT", [](GpuVertexRouteInputs& r) { r.lighting = true, r.hw_lit = false; },
         false},
        {"lit and morphed", [](GpuVertexRouteInputs& r) { r.lighting = true, r.morph_count = 2; }, false},
        {"unlit and morphed", [](GpuVertexRouteInputs& r) { r.morph_count = 2; }, true},
        {"no position", [](GpuVertexRouteInputs& r) { r.has_position = false; }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the baseline, so one change cannot carry over into
        // the next.
        GpuVertexRouteInputs in = on;
        c.change(in);
        EXPECT_EQ(takes_gpu_vertex_submission(in), c.takes) << c.name;
    }
}

} // namespace
} // namespace mox::test
