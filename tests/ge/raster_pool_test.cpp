// The raster pool's switches and job layout, the deferred store, the level decode rule and the tick formula; and
// the invariance of the rasterised bytes over thread counts and switches, one process each.
#include "base/steady_clock.h"
#include "ge/deferred_batches.h"
#include "ge/raster_pool.h"
#include "ge/texture_decode.h"
#include "tests/ge/raster_fixture.h"
#include "tests/ge/raster_scene.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace mox::test {
namespace {

// A count from 1 to 32 is taken as given, even past the hardware: "32" on 4 gives 32. Other text
// falls back to the hardware count held between 1 and 8, so 16 gives 8, 3 gives 3 and 0 gives 1. A
// sign, a space or a trailing letter spoils the number, and so does a third digit: "07" is 7, but
// "007" falls back.
TEST(RasterSwitches, ThreadCount) {
    struct Case {
        std::optional<std::string> value;
        unsigned hardware;
        int expected;
    };
    const Case cases[] = {{"1", 16, 1},  {"32", 4, 32}, {"33", 16, 8},        {"4x", 16, 8},
                          {"4x", 3, 3},  {"0", 2, 2},   {std::nullopt, 0, 1}, {"", 12, 8},
                          {" 4", 16, 8}, {"+4", 16, 8}, {"007", 16, 8},       {"07", 16, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(parse_raster_threads(c.value, c.hardware), c.expected) << c.value.value_or("(unset)");
    }
}

TEST(RasterSwitches, ParallelPixels) {
    struct Case {
        std::optional<std::string> value;
        std::uint64_t expected;
    };
    // The upper limit is inclusive: 16777216 is kept and one more gives the default of 2048. Zero
    // is a value in its own right and not a request for the default.
    const Case cases[] = {{std::nullopt, 2048},   {"", 2048}, {"12a", 2048},  {"16777217", 2048},
                          {"16777216", 16777216}, {"0", 0},   {"4096", 4096}, {"-1", 2048},
                          {"99999999999", 2048}};
    for (const Case& c : cases) {
        EXPECT_EQ(parse_raster_parallel_pixels(c.value), c.expected) << c.value.value_or("(unset)");
    }
}

// Presence alone turns deferral off, so even "0" does. The inner scope ends the first override
// before the second removes the variable, and the setting has to be read afresh on each call for
// the two results to differ.
TEST(RasterSwitches, NoDeferTakesAnyValue) {
    {
        orvix::test::ScopedEnv off("MOX_GE_NO_DEFER", "0");
        EXPECT_FALSE(read_raster_defer_setting());
    }
    orvix::test::ScopedEnv unset("MOX_GE_NO_DEFER", std::nullopt);
    EXPECT_TRUE(read_raster_defer_setting());
}

// Ten rows cannot fill more than ten chunks, so each gets one row. A thousand rows on 8 threads
// make 32 chunks of 31 rows with 8 left over: 8 x 32 + 24 x 31 = 1000.
TEST(RasterPoolLayout, ChunksCoverEveryRowOnce) {
    const RasterJobLayout ten = raster_job_layout(10, 8);
    EXPECT_EQ(ten.chunks, 10);
    EXPECT_EQ(ten.rows_per_chunk, 1);
    EXPECT_EQ(ten.remainder, 0);
    const RasterJobLayout thousand = raster_job_layout(1000, 8);
    EXPECT_EQ(thousand.chunks, 32);
    int of32 = 0;
    int of31 = 0;
    std::int32_t next = 0;
    for (std::int32_t k = 0; k < thousand.chunks; ++k) {
        // The leftover rows go to the first chunks, one each, and a start must equal the sum of
        // the sizes before it. Chunk 8 starts at 8 x 32 = 256 and chunk 9 at 287; a gap or an
        // overlap would show here.
        EXPECT_EQ(raster_chunk_start(thousand, k), next);
        const std::int32_t size = thousand.rows_per_chunk + (k < thousand.remainder ? 1 : 0);
        of32 += size == 32;
        of31 += size == 31;
        next += size;
    }
    EXPECT_EQ(next, 1000);
    EXPECT_EQ(of32, 8);
    EXPECT_EQ(of31, 24);
}

struct RowCounts {
    std::vector<int> hits;
};

// The row callback for run_raster_rows, with both ends of the range inclusive. The plain increment
// is enough only as long as no row is handed to two calls at once.
void count_rows(void* p, int, std::int32_t first, std::int32_t last) {
    auto& c = *static_cast<RowCounts*>(p);
    for (std::int32_t y = first; y <= last; ++y) {
        ++c.hits[static_cast<std::size_t>(y)];
    }
}

TEST(RasterPool, EveryRowRunsOnceOverManyJobs) {
    start_raster_pool();
    for (const int rows : {1, 2, 3, 10, 272, 1000}) {
        for (int job = 0; job < 20; ++job) {
            // Room for 5 rows ahead of the range and up to 1000 in it. The rows outside must stay
            // at 0, which catches a job that ignores its first row or runs past its last.
            RowCounts c{std::vector<int>(1005, 0)};
            // The counts live on this stack frame and are read straight after, so the call may
            // return only once every chunk has finished.
            run_raster_rows(5, 5 + rows - 1, raster_max_threads, count_rows, &c);
            for (int y = 0; y < 1005; ++y) {
                ASSERT_EQ(c.hits[static_cast<std::size_t>(y)], y >= 5 && y < 5 + rows ? 1 : 0) << rows << " " << y;
            }
        }
    }
}

#ifndef _WIN32
// After a job the workers spin at most about a millisecond each for the next one, then sleep: a pool left idle for a
// fifth of a second costs the process far less CPU time than its workers spinning through it would. (A load on the
// machine can only lower the figure.)
TEST(RasterPool, IdleWorkersSleep) {
    start_raster_pool();
    // The count includes the calling thread, so below 2 there is no worker whose idling could be
    // measured.
    if (raster_thread_count() < 2) {
        GTEST_SKIP() << "no workers on this host";
    }
    // User plus system time of the whole process, all threads together, so spinning workers count
    // while the sleeping caller adds next to nothing. The microseconds of a timeval are scaled to
    // nanoseconds.
    const auto cpu_ns = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ns = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_usec * 1000; };
        return ns(usage.ru_utime) + ns(usage.ru_stime);
    };
    RowCounts c{std::vector<int>(272, 0)};
    // A job just before the measurement puts the workers into the state they are in after real
    // work, so their spin before sleeping falls inside the measured time.
    run_raster_rows(0, 271, raster_max_threads, count_rows, &c);
    const std::int64_t before = cpu_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::int64_t idle_cpu_ns = cpu_ns() - before;
    // One worker spinning for the whole 200 ms would use about ten times this bound, while seven
    // workers spinning for a millisecond each use about 7 ms.
    EXPECT_LT(idle_cpu_ns, 20'000'000) << "the " << raster_thread_count() - 1
                                       << " workers kept spinning while the pool was idle";
}
#endif

class RasterStoreTest : public RasterFixture {
protected:
    // Initialised through make_context, which takes its views from the memory of the base fixture,
    // constructed before this member.
    GeRasterContext context = make_context(true);
    std::vector<GeRasterTriangle> triangles;
    // The deferred store is shared by the whole process and is flushed without naming a memory, so
    // waiting batches are drawn here, while the fixture still exists, and cannot leak into the
    // next test's counts.
    void TearDown() override { ge_flush_pending_work(); }
    // Appends a right triangle with its corner at x, y and legs of the given size to the right and
    // downwards. It is only set up here; nothing is drawn until the list is deferred and flushed.
    void add_triangle(float x, float y, float size) {
        ScreenVertex a, b, c;
        a.x = x, a.y = y;
        b.x = x + size, b.y = y;
        c.x = x, c.y = y + size;
        clip_and_setup_triangle(registers, context, a, b, c, true, stats, triangles, false);
    }
};

TEST_F(RasterStoreTest, DrawThatSamplesPendingPixelsFlushesFirst) {
    // With deferral off no batch is kept waiting, and the counts below would not hold.
    if (!read_raster_defer_setting()) {
        GTEST_SKIP() << "MOX_GE_NO_DEFER is set";
    }
    add_triangle(0, 0, 8);
    defer_raster_batch(memory, registers, context, triangles, stats);
    EXPECT_EQ(deferred_batch_count(), 1u);
    // The next draw textures from the colour buffer: the first must be in memory before it samples.
    GeRasterContext sampler = make_context(true);
    sampler.textured = true;
    sampler.texture.texture_address = raster_color_address;
    sampler.texture.width = sampler.texture.buffer_width = 16;
    sampler.texture.height = 16;
    sampler.texture.format = 3;
    // The target lies well past the 64 x 32 x 4 = 8192 bytes of the first buffer, and the draw has
    // no depth buffer, so the texture is its only link to the waiting pixels.
    sampler.framebuffer_address = raster_color_address + 0x40000;
    sampler.depth_stride = 0;
    // The views made by make_context still point at the old target, so they are taken again after
    // the address and the depth stride change. A depth stride of 0 leaves the depth view null.
    attach_views(sampler);
    defer_raster_batch(memory, registers, sampler, triangles, stats);
    // One batch is waiting again, but it is the sampling draw; the first is in memory, as the
    // pixel at 1, 1 inside its triangle shows.
    EXPECT_EQ(deferred_batch_count(), 1u);
    EXPECT_EQ(color_at(context, 1, 1), 0xFFFFFFFFu);
    // The same buffer with another stride also flushes; the same layout keeps deferring.
    ge_flush_pending_work();
    defer_raster_batch(memory, registers, context, triangles, stats);
    defer_raster_batch(memory, registers, context, triangles, stats);
    EXPECT_EQ(deferred_batch_count(), 2u);
    GeRasterContext narrow = context;
    // With half the stride, row 1 begins 128 bytes into the buffer and no longer 256, so the same
    // coordinates reach other addresses. The two waiting batches are flushed and only this one
    // remains.
    narrow.framebuffer_stride = 32;
    defer_raster_batch(memory, registers, narrow, triangles, stats);
    EXPECT_EQ(deferred_batch_count(), 1u);
}

TEST_F(RasterStoreTest, StoreFlushesPastItsBatchLimit) {
    if (!read_raster_defer_setting()) {
        GTEST_SKIP() << "MOX_GE_NO_DEFER is set";
    }
    add_triangle(0, 0, 2);
    for (std::size_t i = 0; i < deferred_batch_limit + 5; ++i) {
        defer_raster_batch(memory, registers, context, triangles, stats);
        ASSERT_LE(deferred_batch_count(), deferred_batch_limit);
    }
    // Five batches past the limit leave exactly five, so the flush empties the whole store and
    // does not merely make room for one more.
    EXPECT_EQ(deferred_batch_count(), 5u);
}

// An empty triangle list must add nothing to the store, and the flush after it must leave the
// first pixel untouched. This holds with deferral on or off, so there is no skip.
TEST_F(RasterStoreTest, SkippedOrEmptyDrawsLeaveTheStoreEmpty) {
    defer_raster_batch(memory, registers, context, triangles, stats);
    EXPECT_EQ(deferred_triangle_count(), 0u);
    ge_flush_pending_work();
    EXPECT_EQ(memory.read32(raster_color_address), 0u);
}

TEST_F(RasterStoreTest, LevelDecodeIsEqualInParallelAndSerially) {
    // Levels just below and at the parallel thresholds, plain and with the CLUT4 fast path.
    for (const auto& [format, width, height] :
         {std::tuple{3u, 128u, 127}, std::tuple{3u, 128u, 128}, std::tuple{4u, 256u, 127}, std::tuple{4u, 256u, 128}}) {
        GeTextureLevel level;
        level.texture_address = raster_texture_address;
        level.clut_address = raster_texture_address + 0x100000;
        level.width = level.buffer_width = width;
        level.height = height;
        level.format = format;
        level.clut_mask = 0xFF;
        level.clut_format = 3;
        level.clut_entry_size = 4;
        // Fills at most 256 x 256 x 4 = 0x40000 bytes, more than either format reads and short of
        // the palette 0x100000 further on.
        for (std::uint32_t i = 0; i < width * 256; ++i) {
            memory.write32(raster_texture_address + i * 4, i * 0x01000193u);
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            memory.write32(level.clut_address + i * 4, 0xFF000000u | i * 0x10101u);
        }
        attach_texture_views(memory, level);
        const std::size_t n = std::size_t{width} * static_cast<std::size_t>(height);
        std::vector<std::uint32_t> serial(n), parallel(n);
        const TextureDecodeJob a = make_texture_decode_job(memory, level, serial.data());
        // The last row is inclusive. This single call over all the rows gives the reference for
        // decode_texture_level, which writes to a buffer of its own.
        decode_texture_rows(a, 0, height - 1);
        const TextureDecodeJob b = make_texture_decode_job(memory, level, parallel.data());
        decode_texture_level(b);
        EXPECT_EQ(serial, parallel) << "format " << format << " height " << height;
    }
}

TEST(SteadyClock, TicksToNanoseconds) {
    EXPECT_EQ(orvix::ticks_to_ns(12345, 10'000'000), 1'234'500);
    // Multiplication has to come before division: a tick rounded down to 41 ns first would give
    // 123.
    EXPECT_EQ(orvix::ticks_to_ns(3, 24'000'000), 125);
    EXPECT_EQ(orvix::ticks_to_ns(24'000'000, 24'000'000), 1'000'000'000);
    // Three whole seconds and one tick of 279.36 ns, with the fraction dropped.
    EXPECT_EQ(orvix::ticks_to_ns(3'579'545 * 3 + 1, 3'579'545), 3'000'000'279);
    // A day of ticks at 1 GHz does not overflow.
    EXPECT_EQ(orvix::ticks_to_ns(86'400'000'000'000, 1'000'000'000), 86'400'000'000'000);
    const std::int64_t t0 = orvix::steady_clock_now_ns();
    EXPECT_GE(orvix::steady_clock_now_ns(), t0);
}

// Every switch combination draws the same bytes as one thread with deferral on.
TEST(RasterInvariance, ThreadCountsAndSwitchesDrawTheSameBytes) {
    // A folder of the build tree: the scene program's path has no drive, so under Wine it must run on that drive.
    // A folder of its own for each run: a scene process that Wine failed to start may still hold the last run's.
    const std::filesystem::path dir = std::filesystem::path(MOX_TEST_OUTPUT_DIR) /
                                      ("raster-invariance-" + std::to_string(orvix::steady_clock_now_ns()));
    std::filesystem::create_directories(dir);
    // Runs the scene program with the given switches and returns the bytes it wrote. The variables
    // are set before the process starts, since it inherits them, and are put back on return.
    // Without no_defer the variable is removed and not set to "0", which would also turn deferral
    // off.
    const auto render = [&](const std::string& name, const std::optional<std::string>& threads,
                            const std::optional<std::string>& pixels, bool no_defer) {
        orvix::test::ScopedEnv t("ORVIX_RASTER_THREADS", threads);
        orvix::test::ScopedEnv p("ORVIX_RASTER_PARALLEL_PIXELS", pixels);
        orvix::test::ScopedEnv d("MOX_GE_NO_DEFER", no_defer ? std::optional<std::string>("1") : std::nullopt);
        const std::filesystem::path out = dir / (name + ".bin");
        const orvix::test::ProcessOutcome r =
            orvix::test::run_process(orvix::test::native_path(RASTER_SCENE_EXE), {orvix::test::native_path(out)}, dir);
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        return orvix::test::read_bytes(out);
    };
    const std::string reference = render("threads_1", "1", std::nullopt, false);
    // An empty reference would match an empty result, and the loop over the frames would then
    // compare nothing.
    ASSERT_FALSE(reference.empty());
    struct Case {
        std::string name;
        std::optional<std::string> threads, pixels;
        bool no_defer;
    };
    const Case cases[] = {
        {"threads_2", "2", std::nullopt, false},         {"threads_3", "3", std::nullopt, false},
        {"threads_8", "8", std::nullopt, false},         {"threads_32", "32", std::nullopt, false},
        {"threads_8_pixels_0", "8", "0", false},         {"threads_3_no_defer", "3", std::nullopt, true},
        {"threads_8_pixels_0_no_defer", "8", "0", true}, {"threads_1_no_defer", "1", "0", true}};
    // Four bytes of colour and two of depth a pixel, 783360 bytes a frame, which must agree with
    // the layout append_frame writes.
    const std::size_t frame = std::size_t{scene_width} * scene_height * 6;
    for (const Case& c : cases) {
        const std::string bytes = render(c.name, c.threads, c.pixels, c.no_defer);
        ASSERT_EQ(bytes.size(), reference.size()) << c.name;
        for (std::size_t f = 0; f * frame < bytes.size(); ++f) {
            const auto* e = reinterpret_cast<const std::uint8_t*>(reference.data() + f * frame);
            const auto* a = reinterpret_cast<const std::uint8_t*>(bytes.data() + f * frame);
            orvix::test::expect_bitmaps_equal(e, a, scene_width, scene_height,
                                              c.name + "_scene" + std::to_string(f) + "_color", MOX_TEST_OUTPUT_DIR);
            // The depth values follow the frame's whole colour block, 480 x 272 x 4 = 522240 bytes
            // in.
            EXPECT_EQ(std::memcmp(e + scene_width * scene_height * 4, a + scene_width * scene_height * 4,
                                  scene_width * scene_height * 2),
                      0)
                << c.name << " scene " << f << ": depth differs";
        }
    }
    // The error code form keeps a failed removal from throwing. A failed assertion above returns
    // before this, so the folder then stays for inspection.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
} // namespace mox::test
