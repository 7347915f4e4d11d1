// The realtime-speed report against the fake platform's clock, with the host time counters and the per-thread table
// set by the test.
#include "ge/ge_worker.h"
#include "ge/realtime_speed_counters.h"
#include "hle/kernel/frame_pacing.h"
#include "hle/kernel/present_step.h"
#include "hle/kernel/realtime_speed.h"
#include "hle/kernel/thread_frames.h"
#include "platform/fake/fake_platform.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;

// The host clock does not start at 0, so a report measured from 0 instead of from its anchor would
// give a different host time.
constexpr std::int64_t start_ns = 1'000'000'000;

// The time counters are globals and the table belongs to the kernel, so both are cleared before
// and after each test to keep one test's times out of the next.
class RealtimeSpeed : public KernelFixture {
protected:
    RealtimeSpeed() {
        realtime_speed_state() = RealtimeSpeedState{};
        kernel.realtime_speed_table.clear();
        fake_.clock.now = start_ns;
        zero_counters();
    }
    ~RealtimeSpeed() override {
        zero_counters();
        kernel.realtime_speed_table.clear();
    }

    static void zero_counters() {
        ge_list_time_ns = 0;
        present_time_ns = 0;
        throttle_time_ns = 0;
        ge_wait_time_ns = 0;
    }

    // An empty string means that no block was due at this call.
    std::string report() {
        testing::internal::CaptureStderr();
        realtime_speed_report(rt());
        return testing::internal::GetCapturedStderr();
    }

    // Moves guest and host time on by n vertical blanks at full speed.
    void advance(std::uint64_t n) {
        // All three clocks move together. Speed compares guest time with host time, so this step
        // alone gives 100 percent; tests for other speeds move the host clock separately.
        kernel.clock.vblank_count += n;
        kernel.clock.time_us += n * vblank_period_us;
        fake_.clock.advance(static_cast<std::int64_t>(n) * frame_period_ns);
    }

    // The realtime switch unset: the scheduler's per-thread accounting stays off, so the table is the test's.
    ScopedEnv diag_{"ORVIX_REALTIME_SPEED_DIAG", std::nullopt};
    ScopedEnv interval_{"ORVIX_REALTIME_SPEED_INTERVAL", std::nullopt};
    platform::fake::FakePlatform fake_;
};

// Leading space is skipped and reading stops at the first character that is no digit: " 45x" gives
// 45, while "0x10" gives 0 and so the default of 120.
TEST(RealtimeSpeedInterval, DecimalWith120ForZeroAndText) {
    const struct {
        std::optional<std::string> value;
        std::uint64_t interval;
    } cases[] = {{std::nullopt, 120}, {"0", 120}, {"abc", 120}, {"-5", 120}, {"30", 30}, {" 45x", 45}, {"0x10", 120}};
    for (const auto& c : cases) {
        ScopedEnv interval("ORVIX_REALTIME_SPEED_INTERVAL", c.value);
        EXPECT_EQ(realtime_speed_interval(), c.interval) << c.value.value_or("unset");
    }
}

// The first call only records where the interval starts. At 119 vblanks the block is not yet due;
// at 120 it is.
TEST_F(RealtimeSpeed, TheFirstWaitAnchorsThenOneBlockPerInterval) {
    EXPECT_EQ(report(), "");
    advance(119);
    EXPECT_EQ(report(), "");

    advance(1);
    // Totals are divided by the 120 vblanks: 12,000,000 ns gives 0.1 ms, 240 ms gives 2.0, 120 ms
    // gives 1.0 and 60 ms gives 0.5.
    ge_list_time_ns = 12'000'000;
    present_time_ns = 240'000'000;
    throttle_time_ns = 120'000'000;
    ge_wait_time_ns = 60'000'000;
    // Shares are of host time, here about 2.002 s, so 1 s shows as 50.0% and 0.5 s as 25.0%.
    kernel.realtime_speed_table[0] = 1'000'000'000;
    kernel.realtime_speed_table[7] = 500'000'000; // a thread that is gone
    EXPECT_EQ(report(), "[realtime-speed] vblank=120 host_ms_per_vblank=16.7 emulation_speed_percent=100.0 "
                        "ge_list_ms=0.1 gpu_finish_ms=2.0 throttle_ms=1.0 ge_wait_ms=0.5 vertex_ms=0.0 "
                        "vertex_reuse_pct=0.0 tex_hash_ms=0.0 tex_decode_ms=0.0 vertex_copy_ms=0.0\n"
                        "  threads: [0 module_start 50.0%] [7 ? 25.0%]\n");
    // A report empties the counters and the table, so the next block covers its own interval
    // alone.
    EXPECT_EQ(ge_list_time_ns.load(), 0u);
    EXPECT_EQ(present_time_ns.load(), 0u);
    EXPECT_EQ(throttle_time_ns.load(), 0u);
    EXPECT_EQ(ge_wait_time_ns.load(), 0u);
    EXPECT_TRUE(kernel.realtime_speed_table.empty());

    // Re-anchored: the host at half speed over the next interval.
    advance(60);
    EXPECT_EQ(report(), "");
    kernel.clock.vblank_count += 60;
    kernel.clock.time_us += 60 * vblank_period_us;
    // With the 60 periods already passed, the host spends 240 frame periods on 120 vblanks: twice
    // 16.7 ms each, or half speed.
    fake_.clock.advance(180 * frame_period_ns);
    EXPECT_EQ(report(), "[realtime-speed] vblank=240 host_ms_per_vblank=33.4 emulation_speed_percent=50.0 "
                        "ge_list_ms=0.0 gpu_finish_ms=0.0 throttle_ms=0.0 ge_wait_ms=0.0 vertex_ms=0.0 "
                        "vertex_reuse_pct=0.0 tex_hash_ms=0.0 tex_decode_ms=0.0 vertex_copy_ms=0.0\n"
                        "  threads:\n");
}

TEST_F(RealtimeSpeed, TheHleLineShowsCallsPerVblankSinceTheLastReport) {
    ScopedEnv interval("ORVIX_REALTIME_SPEED_INTERVAL", std::string("10"));
    rt().hle_histogram_enabled = true;
    rt().hle_histogram["sceDisplay:0x984C27E7"] = 10;
    rt().hle_histogram["sceCtrl:0x1F803938"] = 25;
    rt().hle_histogram["IoFileMgrForUser:0x6A638D83"] = 5;
    // This call anchors the interval but does not take the counts as already reported: the 10, 25
    // and 5 calls set before it all appear in the first block, over 10 vblanks.
    report();
    advance(10);
    std::string block = report();
    // Sorted by rate, highest first, and not by name: 25 / 10 = 2.5 comes before 1.0 and 0.5.
    EXPECT_NE(block.find("\n  threads:\n  hle_per_vblank: [sceCtrl:0x1F803938 2.5] [sceDisplay:0x984C27E7 1.0] "
                         "[IoFileMgrForUser:0x6A638D83 0.5]\n"),
              std::string::npos)
        << block;

    // Only what was called since: an unchanged count drops out.
    rt().hle_histogram["sceDisplay:0x984C27E7"] = 30;
    // sceDisplay shows (30 - 10) / 10 = 2.0. The other two have not moved since the last block and
    // are left out.
    rt().hle_histogram["sceCtrl:0x1F803938"] = 25;
    advance(10);
    block = report();
    EXPECT_TRUE(block.ends_with("\n  threads:\n  hle_per_vblank: [sceDisplay:0x984C27E7 2.0]\n")) << block;
}

} // namespace
} // namespace mox::test
