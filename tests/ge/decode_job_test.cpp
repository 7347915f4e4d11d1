// Decode jobs run and committed: the draw each hands the renderer, the vertex-cache store and the staged-vertex
// count; and the process-wide pool: its worker count from the switch and the end-of-list drain. The same tests run
// again under the switches they depend on (tests/ge/decode_pool.cmake).
#include "base/env_switch.h"
#include "ge/decode_ring.h"
#include "ge/draw_path_switches.h"
#include "ge/raster_pool.h"
#include "ge/realtime_speed_counters.h"
#include "ge/vertex_caches.h"
#include "tests/ge/recording_renderer.h"
#include "tests/ge/staging_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mox::test {
namespace {

// Builds decode jobs over vertices written to guest memory and compares what reaches a recording
// renderer with those vertices. Most tests run and commit a job directly on the calling thread;
// the last one sends 600 jobs through acquire, publish, drain and the final flush. Position and
// colour both encode a vertex's index, so a vertex that is misplaced or takes another's colour
// shows up. Where a result depends on a switch, the test reads the switch and expects the matching
// outcome.
constexpr std::uint32_t float_8888 = 0x19C; // 8888 colour, float position: 16 bytes a vertex

class DecodeJobTest : public StagingFixture {
protected:
    RecordingRenderer renderer;
    // Must stay declared after renderer, which it is built from: members are destroyed in reverse
    // order, so the scope ends while renderer still exists.
    RecordingRendererScope scope{renderer};
    const GeVertexLayout layout = layout_of(float_8888);

    // Vertex index at vertex_area: position (index, 2 × index, 0.5), colour 0xFF0000nn with nn = index + 1.
    void put_vertex(std::uint32_t index) {
        const std::uint32_t a = vertex_area + index * layout.vertex_size;
        putf(a + layout.position_offset, {static_cast<float>(index), 2.0f * static_cast<float>(index), 0.5f});
        // The sum carries past the low byte for large indices: index 255 gives 0xFF000100. Colours
        // therefore stay distinct across the 1,800 vertices of the pool test.
        put32(a + layout.color_offset, {0xFF000001u + index});
    }
    void put_vertices(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            put_vertex(i);
        }
    }

    // The colour has its own index because a flat draw takes it from another vertex. Exact
    // comparison is sound, as small whole numbers and 0.5 have exact float values; w is not in
    // guest memory and comes from decoding.
    static void expect_vertex(const GpuVertex& v, std::uint32_t index, std::uint32_t color_of) {
        EXPECT_EQ(v.x, static_cast<float>(index));
        EXPECT_EQ(v.y, 2.0f * static_cast<float>(index));
        EXPECT_EQ(v.z, 0.5f);
        EXPECT_EQ(v.w, 1.0f);
        EXPECT_EQ(v.color, 0xFF000001u + color_of);
    }

    // run_decode_job, its result as the ring records it, then commit_decode_job.
    static bool run_and_commit(GeDecodeJob& job) {
        // Set before the commit, which runs for a failed job too; that is how the failure test
        // shows that such a job draws nothing.
        job.failed = !run_decode_job(job);
        commit_decode_job(job);
        return !job.failed;
    }
};

TEST_F(DecodeJobTest, AnIndexedStripIsSubmittedAsATriangleList) {
    // Only vertices 5 to 8 are written, the range the raw indices name.
    for (std::uint32_t i = 5; i <= 8; ++i) {
        put_vertex(i);
    }
    GeDecodeJob job = job_for(float_8888, 4, 4);
    job.indexed_draw = true;
    job.raw_indices = {5, 6, 7, 8};
    // The lowest raw index: staging starts at this vertex and the submitted indices count from it,
    // so raw index 5 becomes 0 and 8 becomes 3.
    job.base_index = 5;
    job.draw_constants.prim_type = 4;
    job.draw_constants.draw_id = 7;
    ASSERT_TRUE(run_and_commit(job)) << job.error;

    ASSERT_EQ(renderer.draws.size(), 1u);
    const RecordingRenderer::DrawCall& draw = renderer.draws[0];
    EXPECT_EQ(draw.kind, RecordingRenderer::DrawCall::Kind::Native);
    EXPECT_EQ(draw.constants.prim_type, 3u) << "the list is drawn as triangles";
    EXPECT_EQ(draw.constants.draw_id, 7u);
    EXPECT_EQ(job.draw_constants.prim_type, 4u) << "the job keeps its own constants";
    EXPECT_EQ(draw.key.prim_type, 4u);
    ASSERT_EQ(draw.vertices.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        expect_vertex(draw.vertices[i], i + 5, i + 5);
    }
    // A strip of four gives two triangles; the second is 2, 1, 3 rather than 1, 2, 3, which keeps
    // the winding of the first.
    EXPECT_EQ(draw.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(DecodeJobTest, AFlatDrawSubmitsItsExpandedVertices) {
    put_vertices(6);
    GeDecodeJob job = job_for(float_8888, 6, 3);
    job.flat = true;
    ASSERT_TRUE(run_and_commit(job)) << job.error;

    ASSERT_EQ(renderer.draws.size(), 1u);
    const RecordingRenderer::DrawCall& draw = renderer.draws[0];
    EXPECT_EQ(draw.constants.prim_type, 3u);
    ASSERT_EQ(draw.vertices.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        expect_vertex(draw.vertices[i], i, i < 3 ? 2 : 5); // each triangle in its third vertex's colour
    }
    // Expected whatever the direct-draw switch says, unlike the plain list in the next test.
    EXPECT_EQ(draw.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(DecodeJobTest, ANonIndexedListIsDrawnDirectlyOnlyUnderTheSwitch) {
    put_vertices(9);
    GeDecodeJob job = job_for(float_8888, 9, 3);
    job.draw_constants.excess_count = 3; // any value: a direct draw passes the constants unchanged
    ASSERT_TRUE(run_and_commit(job)) << job.error;

    ASSERT_EQ(renderer.draws.size(), 1u);
    const RecordingRenderer::DrawCall& draw = renderer.draws[0];
    ASSERT_EQ(draw.vertices.size(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i) {
        expect_vertex(draw.vertices[i], i, i);
    }
    EXPECT_EQ(draw.constants.excess_count, 3u);
    // The vertices are the same either way; the switch decides only whether the indices 0 to 8 go
    // with them.
    if (direct_nonindexed_draw_enabled()) {
        EXPECT_FALSE(job.use_indices);
        EXPECT_TRUE(draw.indices.empty());
    } else {
        EXPECT_TRUE(job.use_indices);
        EXPECT_EQ(draw.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

TEST_F(DecodeJobTest, AJobWhoseVertexLiesOutsideMemoryFailsAndDrawsNothing) {
    GeDecodeJob job = job_for(float_8888, 3, 3);
    job.vertex_address = ram_end - 24; // the second vertex ends 8 bytes past the end
    EXPECT_FALSE(run_and_commit(job));
    // Only the start of the message is fixed, so details may follow the shared text.
    EXPECT_EQ(job.error.rfind(hw_vertex_outside_memory_text, 0), 0u) << job.error;
    EXPECT_TRUE(renderer.draws.empty());
}

TEST_F(DecodeJobTest, AMissStoresItsVerticesInTheCacheAndAHitStoresNothing) {
    // The exact total of 4 checked below holds only if no earlier test's vertices are counted, so
    // the body runs on a fresh thread.
    on_fresh_thread([&] {
        put_vertices(4);
        VertexCacheKey key;
        key.start_address = vertex_area;
        key.vertex_type = float_8888;
        key.vertex_size = layout.vertex_size;
        key.vertex_count = 4;
        key.index_hash = 1;
        key.data_hash = 0x1234;
        key.valid = true;

        GeDecodeJob miss = job_for(float_8888, 4, 5);
        miss.cache_key = key;
        ASSERT_TRUE(run_and_commit(miss)) << miss.error;
        std::vector<GpuVertex> cached;
        ASSERT_TRUE(lookup_vertex_cache(key, cached));
        ASSERT_EQ(cached.size(), 4u);
        for (std::uint32_t i = 0; i < 4; ++i) {
            expect_vertex(cached[i], i, i);
        }

        // A hit is drawn from the vertices it was given and leaves the cache alone.
        GeDecodeJob hit = job_for(float_8888, 4, 5);
        hit.cache_key = key;
        // A key that is not in the cache yet: had the hit been stored, the lookup below would find
        // it and the total would grow to 8.
        hit.cache_key.data_hash = 0x5678;
        hit.cache_hit = true;
        hit.staged = cached;
        ASSERT_TRUE(run_and_commit(hit));
        EXPECT_TRUE(hit.cache_copy.empty());
        EXPECT_FALSE(lookup_vertex_cache(hit.cache_key, cached));
        EXPECT_EQ(vertex_cache_total(), 4u);
        ASSERT_EQ(renderer.draws.size(), 2u);
        // Primitive 5 is a fan, so both triangles start at vertex 0.
        EXPECT_EQ(renderer.draws[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    });
}

TEST_F(DecodeJobTest, StagedVerticesAreCountedUnderTheRealtimeSpeedSwitch) {
    put_vertices(4);
    GeDecodeJob job = job_for(float_8888, 4, 3);
    // The counter outlives a single test, so only the difference is compared.
    const std::uint64_t before = realtime_speed_accumulators.vertices_staged.load();
    ASSERT_TRUE(run_decode_job(job)) << job.error;
    job.cache_hit = true; // taken from the cache: nothing staged
    // A second count would make the difference 8 instead of 4 with the switch on.
    ASSERT_TRUE(run_decode_job(job));
    EXPECT_EQ(realtime_speed_accumulators.vertices_staged.load() - before, realtime_speed_diag_enabled() ? 4u : 0u);
}

// The process-wide pool, with the renderer recording.
class DecodePool : public DecodeJobTest {};

TEST_F(DecodePool, WorkerCountFromTheSwitch) {
    ensure_vertex_decode_pool();
    const std::optional<std::string> value = orvix::env_value("ORVIX_GE_DECODE_THREADS");
    // A request for 20 workers is cut to 8. A value other than 20, 0 or empty passes through here
    // unchecked.
    if (value == "20") {
        EXPECT_EQ(vertex_decode_workers(), 8u);
    } else if (value == "0") {
        EXPECT_EQ(vertex_decode_workers(), 0u);
    } else if (!value || value->empty()) {
        EXPECT_EQ(vertex_decode_workers(), parse_decode_threads(std::nullopt, std::thread::hardware_concurrency()))
            << "by the hardware threads";
    }
}

TEST_F(DecodePool, TheEndOfAListCommitsEveryQueuedJobAndSkipsAFailedOne) {
    put_vertices(600 * 3);
    ensure_vertex_decode_pool();
    constexpr std::uint32_t draws = 600;
    for (std::uint32_t d = 0; d < draws; ++d) {
        GeDecodeJob& job = acquire_decode_job();
        // Overwrites the whole slot, so nothing from an earlier use remains; the fields set below
        // must be in place before the job is published.
        job = job_for(float_8888, 3, 3);
        job.vertex_address = vertex_area + d * 3 * layout.vertex_size;
        if (d == 100) {
            job.vertex_address = ram_end - 24;
        }
        job.draw_constants.draw_id = d + 1;
        publish_decode_job(0x44000);
        // Checked before the drain, which may commit the job and leave nothing pending.
        EXPECT_TRUE(decode_jobs_pending());
        EXPECT_EQ(last_decode_framebuffer(), 0x44000u);
        drain_decode_jobs(false);
    }
    // Afterwards every job has been committed, including those the drains in the loop left queued.
    ge_flush_pending_work();
    EXPECT_FALSE(decode_jobs_pending());
    ASSERT_EQ(renderer.draws.size(), draws - 1);
    for (std::uint32_t i = 0; i < draws - 1; ++i) {
        // Draws arrive in the order they were published, with the failed job 100 missing: record
        // 99 is job 99, but record 100 is job 101, with draw_id 102 and first vertex 303.
        const std::uint32_t d = i < 100 ? i : i + 1;
        ASSERT_EQ(renderer.draws[i].constants.draw_id, d + 1);
        expect_vertex(renderer.draws[i].vertices[0], d * 3, d * 3);
    }
}

} // namespace
} // namespace mox::test
