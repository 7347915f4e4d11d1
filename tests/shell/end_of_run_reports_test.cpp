// The end-of-run reports on kernel tables, guest memory and counters set up by the test.
#include "hle/io/io_state.h"
#include "shell/end_of_run_reports.h"
#include "shell/pc_profile.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;

// Splits at newlines and drops them. A final newline adds no empty entry and empty text gives an
// empty vector, which is why the tests can use empty() to mean that nothing was printed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Takes a plain function or a lambda, so reports that need the runtime can be wrapped at the call.
// GoogleTest allows one stderr capture at a time, so a report must not call this function itself.
template <typename Report>
std::vector<std::string> captured(Report report) {
    testing::internal::CaptureStderr();
    report();
    return lines_of(testing::internal::GetCapturedStderr());
}

class Reports : public KernelFixture {
protected:
    // The profile maps and the disc counters are global and outlive the fixture. Entries left
    // behind would change later results, such as the count of distinct targets.
    ~Reports() override {
        pc_target_counts.clear();
        pc_caller_counts.clear();
        disc_read_stats = DiscReadStats{};
    }
    // Removes any setting inherited from the shell that started the tests, so the reports begin
    // with their built-in behaviour. A test that needs a list sets its own within its scope.
    ScopedEnv watch_{"MOX_PC_WATCH", std::nullopt};
    ScopedEnv mem_watch_{"MOX_MEM_WATCH", std::nullopt};
};

// The worker with uid 2 is added before the sleeper with uid 1, so the expected order cannot come
// from the order of insertion.
TEST_F(Reports, ThreadTableInUidOrder) {
    kernel.clock.time_us = 123456;
    kernel.threads.at(0).context.pc = 0x08804100;
    spawn(2, "worker", 0x30, 0x08805000);
    ThreadRecord sleeper;
    sleeper.name = "sleeper";
    sleeper.entry = 0x08806000;
    sleeper.priority = 0x40;
    sleeper.state = ThreadState::Delayed;
    sleeper.wake_us = 200000;
    sleeper.context.pc = 0x08806010;
    // The record goes straight into the table with its state already set, bypassing spawn. The
    // sleeper is therefore listed as a thread but does not appear among the ready uids.
    kernel.threads[1] = sleeper;
    SemaphoreRecord sema;
    sema.uid = 768;
    sema.name = "sema a";
    // A negative count checks that the report prints this field as signed.
    sema.count = -1;
    sema.max = 3;
    // Only the number of waiters is printed, so default entries are enough.
    sema.waiters.resize(2);
    kernel.semaphores[768] = sema;
    EventFlagRecord flag;
    flag.uid = 1536;
    flag.name = "flag";
    flag.pattern = 0x5;
    kernel.event_flags[1536] = flag;
    kernel.partitions[256] = PartitionBlock{256, "block", 0x08900000, 0x100};
    kernel.partitions[257] = PartitionBlock{257, "block", 0x08900100, 0x100};

    // The state of the boot thread comes from the fixture, so its number is read from the record
    // instead of being written into the expected text.
    const std::string boot_state = std::to_string(static_cast<int>(kernel.threads.at(0).state));
    EXPECT_EQ(captured(dump_thread_table),
              (std::vector<std::string>{
                  "[mox-debug] thread_table.current_uid=0 threads=3 continuations=1 virtual_time_us=123456",
                  "[mox-debug]   thread uid=0 name=\"module_start\" state=" + boot_state +
                      " priority=32 delay_until_us=0 entry=0x00000000 suspended_pc=0x08804100",
                  "[mox-debug]   thread uid=1 name=\"sleeper\" state=4 priority=64 delay_until_us=200000 "
                  "entry=0x08806000 suspended_pc=0x08806010",
                  "[mox-debug]   thread uid=2 name=\"worker\" state=1 priority=48 delay_until_us=0 entry=0x08805000 "
                  "suspended_pc=0x08805000",
                  "[mox-debug]   ready uid=2",
                  "[mox-debug] semaphores=1 event_flags=1 partitions=2",
                  "[mox-debug]   sema uid=768 name=\"sema a\" count=-1 max=3 waiters=2",
                  "[mox-debug]   eventflag uid=1536 name=\"flag\" pattern=0x00000005 waiters=0",
              }));
}

TEST_F(Reports, PcProfileWatchedPcsAndItsLimits) {
    EXPECT_TRUE(captured(print_pc_profile).empty()); // no entries: not even the watched pcs

    // Five more targets than the report lists. Counts fall by one per entry, so the last of the 80
    // lines is i = 79: address 0x08810000 + 316 = 0x0881013C with 1000 - 79 = 921 calls.
    for (std::uint32_t i = 0; i < 85; ++i) {
        pc_target_counts[0x08810000 + 4 * i] = 1000 - i;
    }
    for (std::uint32_t i = 0; i < 205; ++i) {
        // The key packs the call target into the upper 32 bits and the return address into the
        // lower. With 200 lines allowed, the last is i = 199: 0x08820000 + 1592 = 0x08820638 with
        // 4801 calls.
        pc_caller_counts[(std::uint64_t{0x08810000} << 32) | (0x08820000 + 8 * i)] = 5000 - i;
    }
    // Two calls are too few for the top 80, so this address shows up only in its watched line, but
    // it still counts as the 86th distinct target.
    pc_target_counts[0x08AC7860] = 2;
    auto lines = captured(print_pc_profile);
    // One heading, four watched addresses, 80 targets and 200 callers. The size must be right
    // before the fixed indexes below are used, hence ASSERT.
    ASSERT_EQ(lines.size(), 1u + 4u + 80u + 200u);
    EXPECT_EQ(lines[0], "[mox-profile] distinct_targets=86");
    EXPECT_EQ(lines[1], "[mox-profile] watched 0x08AC72D8 calls=0");
    EXPECT_EQ(lines[2], "[mox-profile] watched 0x08AC7860 calls=2");
    EXPECT_EQ(lines[3], "[mox-profile] watched 0x08B0B440 calls=0");
    EXPECT_EQ(lines[4], "[mox-profile] watched 0x08AA3190 calls=0");
    EXPECT_EQ(lines[5], "[mox-profile] 0x08810000 calls=1000");
    EXPECT_EQ(lines[84], "[mox-profile] 0x0881013C calls=921");
    EXPECT_EQ(lines[85], "[mox-profile-caller] target=0x08810000 ra=0x08820000 calls=5000");
    EXPECT_EQ(lines.back(), "[mox-profile-caller] target=0x08810000 ra=0x08820638 calls=4801");

    // The variable replaces the four default addresses. Its order is kept although the second has
    // more calls, and the empty item between the commas adds no line, so the ranking moves up to
    // index 3.
    ScopedEnv watch("MOX_PC_WATCH", std::string("0x08810004,,0x08810000"));
    lines = captured(print_pc_profile);
    EXPECT_EQ(lines[1], "[mox-profile] watched 0x08810004 calls=999");
    EXPECT_EQ(lines[2], "[mox-profile] watched 0x08810000 calls=1000");
    EXPECT_EQ(lines[3], "[mox-profile] 0x08810000 calls=1000");
    // Some platforms cannot hold a variable with an empty value; on Windows, setting one removes
    // it. An absent variable would bring back the default addresses, so the check runs only where
    // the two cases differ.
    if (orvix::test::empty_env_values_supported()) {
        orvix::test::set_env_empty("MOX_PC_WATCH");
        lines = captured(print_pc_profile);
        EXPECT_EQ(lines[1], "[mox-profile] 0x08810000 calls=1000"); // present but empty: no watched pcs
    }
}

TEST_F(Reports, FramebufferProbesAndTheDisplayBuffer) {
    orvix::GuestMemory& m = rt().memory;
    // 130560 is 480 times 272, the whole picture. Three fixed addresses are probed even when no
    // display buffer is set.
    EXPECT_EQ(captured([&] { probe_framebuffer(rt()); }),
              (std::vector<std::string>{
                  "[mox-fb-probe] 0x04000000 non_black=0 distinct=1 | 0x00000000x130560",
                  "[mox-fb-probe] 0x04088000 non_black=0 distinct=1 | 0x00000000x130560",
                  "[mox-fb-probe] 0x04178000 non_black=0 distinct=1 | 0x00000000x130560",
                  "[mox-fb] no framebuffer set",
              }));

    // Red, green and blue pixels in the second fixed buffer (the top byte is not colour); one colour everywhere in
    // the display buffer, whose stride 0 reads as 480.
    for (std::uint32_t i = 0; i < 10; ++i) {
        // One pixel at the start of each of ten rows: 2048 bytes are 512 pixels of four bytes, of
        // which 480 are visible.
        m.write32(0x04088000 + 2048 * i, 0x00FF0000);
    }
    for (std::uint32_t i = 0; i < 5; ++i) {
        // The offset of 40 bytes starts at the eleventh pixel of the first row, clear of the pixel
        // already written at its start.
        m.write32(0x04088000 + 4 * i + 40, 0xFF00FF00);
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The fourth colour: 10 + 5 + 3 = 18 pixels are not black and 130542 remain. It counts
        // towards distinct=4, but the line lists only the three most frequent colours.
        m.write32(0x04088000 + 2048 * 200 + 4 * i, 0xFF0000FF);
    }
    m.write32(0x04088000 + 2048 * 272, 0x00FFFFFF); // the row below the picture is not counted
    const std::uint32_t base = 0x08C00000;
    for (std::uint32_t i = 0; i < 480 * 272; ++i) {
        // Rows are written without gaps to match a stride of 480; read with 512 pixels per row,
        // the picture would run past this block. The top byte 0xAB is missing from the reported
        // colour.
        m.write32(base + 4 * i, 0xAB123456);
    }
    kernel.display.framebuffer_address = base;
    kernel.display.stride = 0;
    auto lines = captured([&] { probe_framebuffer(rt()); });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "[mox-fb-probe] 0x04088000 non_black=18 distinct=4 | 0x00000000x130542 | 0x00FF0000x10 | "
                        "0x0000FF00x5");
    EXPECT_EQ(lines[3], "[mox-fb] base=0x08C00000 stride=480 non_black=130560 distinct_colors=1");
    EXPECT_EQ(lines[4], "[mox-fb] color=0x00123456 pixels=130560");

    // Ten rows before the end of RAM: the pixels beyond it are left out.
    kernel.display.framebuffer_address = 0x0A000000 - 2048 * 10;
    // Only ten rows of 480 pixels lie inside RAM, which gives the 4800 pixels expected below.
    kernel.display.stride = 512;
    lines = captured([&] { probe_framebuffer(rt()); });
    EXPECT_EQ(lines[3], "[mox-fb] base=0x09FFB000 stride=512 non_black=0 distinct_colors=1");
    EXPECT_EQ(lines[4], "[mox-fb] color=0x00000000 pixels=4800");
}

TEST_F(Reports, MemWatchReadsEachListedWord) {
    rt().memory.write32(0x08800000, 0xFFFFFFFF);
    rt().memory.write32(0x04000010, 42);
    // Without the variable the report prints nothing.
    EXPECT_TRUE(captured([&] { report_mem_watch(rt()); }).empty());
    // The empty item is skipped, while abc turns into address 0 and is reported as unmapped.
    // 0x44000010 reads the word written at 0x04000010, but its line shows the address as it was
    // given.
    ScopedEnv watch("MOX_MEM_WATCH", std::string("0x08800000,,abc,0x44000010"));
    EXPECT_EQ(captured([&] { report_mem_watch(rt()); }), (std::vector<std::string>{
                                                             "[mox-mem] 0x08800000 = 0xFFFFFFFF (-1)",
                                                             "[mox-mem] 0x00000000 unmapped",
                                                             "[mox-mem] 0x44000010 = 0x0000002A (42)",
                                                         }));
}

TEST_F(Reports, DiscReadStatsOnlyAfterReads) {
    EXPECT_TRUE(captured(print_disc_read_stats).empty());
    // Default records suffice because the report prints only how many files are registered.
    kernel.io_state->registered_files["a"] = RegisteredFile{};
    kernel.io_state->registered_files["b"] = RegisteredFile{};
    disc_read_stats.zero_filled = 4096;
    disc_read_stats.zero_fill_events = 2;
    // The percentage is the zero-filled share of all bytes: 4096 of 0 + 4096 gives 100.
    EXPECT_EQ(captured(print_disc_read_stats),
              (std::vector<std::string>{"[disc-read] from_files=0 zero_filled=4096 zero_fill_events=2 short_reads=0 "
                                        "zero_percent=100 registered_files=2"}));
    // The values fill the fields in their declared order. 1096 of 4096 bytes is 26.7578125
    // percent, printed with six significant digits.
    disc_read_stats = DiscReadStats{3000, 1096, 1, 1};
    EXPECT_EQ(captured(print_disc_read_stats),
              (std::vector<std::string>{"[disc-read] from_files=3000 zero_filled=1096 zero_fill_events=1 short_reads=1 "
                                        "zero_percent=26.7578 registered_files=2"}));
}

} // namespace
} // namespace mox::test
