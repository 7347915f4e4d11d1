// The primitive dispatch on the native path against the recording renderer: where each kind of draw goes, and the
// phase timers and realtime-speed counts of each path. CTest runs the timer test with ORVIX_REALTIME_SPEED_DIAG and
// with ORVIX_GE_PHASE_DIAG; hardware transform and the software raster's skip are on in every run.
#include "ge/decode_ring.h"
#include "ge/ge_executor.h"
#include "ge/ge_phase_counters.h"
#include "ge/ge_primitive.h"
#include "ge/raster_pool.h"
#include "ge/realtime_speed_counters.h"
#include "tests/ge/ge_fixture.h"
#include "tests/ge/recording_renderer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace mox::test {
namespace {

using Kind = RecordingRenderer::DrawCall::Kind;

constexpr std::uint32_t vertices_at = 0x08900000;
constexpr std::uint32_t texture_at = 0x08C00000;
constexpr std::uint32_t vtype_0115 = 0x115;
// Through mode, 8888 colour, float position (16 bytes).
constexpr std::uint32_t vtype_through = 0x800000 | (7 << 2) | (3 << 7);
constexpr std::uint32_t big_count = 30000;

class NativeDispatch : public ::testing::Test {
protected:
    NativeDispatch() {
        reset_ge_state();
        regs[0x50] = 1; // Gouraud
        regs[0x9C] = 0;
        regs[0x9D] = 512;
        regs[0xD5] = (271 << 10) | 479;
        for (std::uint32_t i = 0; i < big_count; ++i) {
            const std::uint32_t at = vertices_at + 10 * i;
            memory.write16(at + 2, 0x8000 | (i & 0x7FFF));
            memory.write16(at + 4, i & 0x3FFF);
            memory.write16(at + 6, (i * 7) & 0x3FFF);
        }
    }
    ~NativeDispatch() override {
        ge_flush_pending_work();
        reset_ge_state();
    }

    orvix::Runtime rt{0x2000000};
    orvix::GuestMemory& memory = rt.memory;
    std::uint32_t* regs = ge_registers.words.data();
    RecordingRenderer renderer;
    RecordingRendererScope scope{renderer};

    void draw(std::uint32_t vtype, std::uint32_t type, std::uint32_t count) {
        regs[0x12] = vtype;
        GePrimResult result;
        std::string error;
        EXPECT_TRUE(ge_draw_primitive(rt, ge_registers, ge_matrices, vertices_at, 0, GE_PRIM(type, count), result,
                                      error, false))
            << error;
        drain_all_decode_jobs();
    }
    // A 256 x 256 8888 texture at texture_at, on.
    void texture_on() {
        regs[0x1E] = 1;
        regs[0xA0] = texture_at & 0xFFFFF0;
        regs[0xA8] = ((texture_at >> 8) & 0x0F0000) | 256;
        regs[0xB8] = (8 << 8) | 8;
        regs[0xC3] = 3;
    }
};

// Transformed triangles go to the GPU vertex submission; through-mode triangles are transformed on the CPU and reach
// the renderer as a screen-space list, rectangles as two triangles for each pair of corners.
TEST_F(NativeDispatch, EachKindOfDrawReachesItsSubmission) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t at = vertices_at + 0x10000 + 16 * i;
        memory.write32(at, 0xFF00FF00);
        memory.write32(at + 4, std::bit_cast<std::uint32_t>(10.0f + 20 * (i & 1)));
        memory.write32(at + 8, std::bit_cast<std::uint32_t>(10.0f + 20 * (i >> 1)));
        memory.write32(at + 12, 0);
    }
    draw(vtype_0115, 3, 6);
    regs[0x50] = 0; // flat
    draw(vtype_0115, 4, 5);
    const auto through = [&](std::uint32_t type, std::uint32_t count) {
        regs[0x12] = vtype_through;
        GePrimResult result;
        std::string error;
        EXPECT_TRUE(ge_draw_primitive(rt, ge_registers, ge_matrices, vertices_at + 0x10000, 0, GE_PRIM(type, count),
                                      result, error, false))
            << error;
    };
    through(3, 3);
    through(6, 4);
    ASSERT_EQ(renderer.draws.size(), 5u);
    EXPECT_EQ(renderer.draws[0].kind, Kind::Packed);
    EXPECT_EQ(renderer.draws[1].kind, Kind::Native);
    EXPECT_EQ(renderer.draws[2].kind, Kind::Triangles);
    EXPECT_EQ(renderer.draws[2].vertices.size(), 3u);
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(renderer.draws[i].kind, Kind::Triangles) << "rectangle " << i - 3;
        EXPECT_EQ(renderer.draws[i].vertices.size(), 6u);
    }
    EXPECT_EQ(renderer.targets_ensured.size(), 4u);

    renderer.mode = 0; // the software path records nothing
    draw(vtype_0115, 3, 6);
    through(6, 4);
    EXPECT_EQ(renderer.draws.size(), 5u);
}

// The counters the realtime-speed report prints (and, with ORVIX_GE_PHASE_DIAG, the phase timers) move for a draw on
// each path: the packed draw, a decode job staged and then taken from the vertex cache, a textured draw's hash and
// upload.
TEST_F(NativeDispatch, EachPathMovesItsCounters) {
    const bool realtime = realtime_speed_diag_enabled();
    const bool phase = ge_phase_diag_enabled();
    ASSERT_TRUE(realtime || phase) << "run with ORVIX_REALTIME_SPEED_DIAG or ORVIX_GE_PHASE_DIAG";
    take_realtime_speed_counters();
    const GePhaseCounters phase_before = ge_phase_counters_snapshot();

    // Packed draws: the draw set-up and the index pass (no index list here, so the time is too short to test).
    constexpr std::uint32_t rounds = 50;
    for (std::uint32_t i = 0; i < rounds; ++i) {
        draw(vtype_0115, 3, 3000);
        ASSERT_EQ(renderer.draws.back().kind, Kind::Packed);
    }
    RealtimeSpeedCounters c = take_realtime_speed_counters();
    GePhaseCounters p = ge_phase_counters_snapshot();
    if (realtime) {
        EXPECT_EQ(c.vertices_staged, 0u);
        EXPECT_EQ(c.vertex_cache_hits, 0u);
    }
    if (phase) {
        EXPECT_GT(p.draw_setup_ns, phase_before.draw_setup_ns);
        EXPECT_EQ(p.primitives, phase_before.primitives + rounds);
        EXPECT_EQ(p.vertices, phase_before.vertices + rounds * 3000);
    }

    regs[0x50] = 0; // flat: a decode job
    draw(vtype_0115, 3, big_count);
    ASSERT_EQ(renderer.draws.back().kind, Kind::Native);
    c = take_realtime_speed_counters();
    const GePhaseCounters q = ge_phase_counters_snapshot();
    if (realtime) {
        EXPECT_GT(c.vertex_decode_ns, 0u) << "decode job";
        EXPECT_GT(c.draw_submit_ns, 0u);
        EXPECT_EQ(c.vertices_staged, big_count);
        EXPECT_EQ(c.vertex_cache_hits, 0u);
    }
    if (phase) {
        EXPECT_GT(q.vertex_decode_ns, p.vertex_decode_ns);
        EXPECT_GT(q.draw_submit_ns, p.draw_submit_ns);
    }

    draw(vtype_0115, 3, big_count); // the same bytes again
    c = take_realtime_speed_counters();
    if (realtime) {
        EXPECT_EQ(c.vertex_cache_hits, big_count);
        EXPECT_EQ(c.vertices_staged, 0u);
    }

    texture_on();
    const GePhaseCounters r = ge_phase_counters_snapshot();
    for (std::uint32_t i = 0; i < rounds; ++i) {
        draw(vtype_0115, 3, 3);
    }
    ASSERT_EQ(renderer.textures.size(), rounds);
    c = take_realtime_speed_counters();
    const GePhaseCounters s = ge_phase_counters_snapshot();
    if (realtime) {
        EXPECT_GT(c.texture_hash_ns, 0u);
        EXPECT_GT(c.texture_upload_ns, 0u);
    }
    if (phase) {
        EXPECT_GT(s.texture_upload_ns, r.texture_upload_ns);
    }
}

} // namespace
} // namespace mox::test
