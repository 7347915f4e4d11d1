// Guest RAM dumps: the settings, which vertical blanks are dumped, the files and their report lines, and the dump
// step inside the vertical-blank wait (with the P-key reset of the PC profile beside it).
#include "base/narrow_path.h"
#include "ge/ge_worker.h"
#include "hle/kernel/frame_pacing.h"
#include "hle/kernel/present_step.h"
#include "hle/kernel/scheduler.h"
#include "hle/kernel/vblank.h"
#include "platform/fake/fake_platform.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "shell/pc_profile.h"
#include "shell/ram_dump.h"
#include "tests/hle/kernel_fixture.h"
#include "tests/hle/present_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mox::test {
namespace {

namespace fs = std::filesystem;
using orvix::test::ScopedEnv;

// Splits captured text at line feeds. A final line feed adds no empty entry, so one report line
// gives a list of one string, and empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A fresh directory for each test, removed after it.
class TempDir {
public:
    // This only works out a name; the directory itself is not created here. A dump therefore has
    // to make its own directory, and a test that needs the directory beforehand calls
    // create_directories. The clock value in the name keeps repeated runs of one test apart.
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() / ("mox-ramdump-" + std::string(info->name()) + "-" + std::to_string(stamp));
    }
    ~TempDir() {
        // With an error code, remove_all reports a failure without throwing out of the destructor,
        // and a directory that was not made is no error.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Binary mode keeps the bytes as they are on Windows too. A file that cannot be opened gives an
// empty string, so callers check the size before they look at offsets.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RamDumpSettingsRead, FromTheEnvironment) {
    struct Case {
        const char* what;
        // An unset variable is a case of its own, apart from a text that gives no number.
        std::optional<std::string> dir, start, end, interval, vram;
        bool enabled;
        std::uint64_t want_start, want_end, want_interval;
        bool want_vram;
    };
    const std::optional<std::string> unset;
    // Numbers follow the C prefixes: "0x64" is 100, and "0310" is octal, 3*64 + 1*8 = 200. Parsing
    // stops at the first character that does not fit, so " 12abc" is 12 and "x" is 0. That 0
    // counts as a given end: with start 12 the end stays 0 instead of following the start. An
    // interval of 0 becomes 1, and a nonzero VRAM number turns the flag on.
    const Case cases[] = {
        {"no directory: nothing else is read", unset, "100", "200", "5", "1", false, 0, 0, 1, false},
        {"only the directory", "dumps", unset, unset, unset, unset, true, 0, 0, 1, false},
        {"a start alone is also the end", "dumps", "100", unset, unset, unset, true, 100, 100, 1, false},
        {"a range by 50", "dumps", "100", "200", "50", "0", true, 100, 200, 50, false},
        {"interval 0 is 1, vram in hex", "dumps", "0x64", "0310", "0", "0x10", true, 100, 200, 1, true},
        {"leading numbers", "dumps", " 12abc", "x", "7", "1", true, 12, 0, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These guards live for one pass of the loop, and each pass covers the same five
        // variables, so no case depends on the one before it.
        ScopedEnv dir("ORVIX_RAM_DUMP_DIR", c.dir), start("ORVIX_RAM_DUMP_START_VBLANK", c.start),
            end("ORVIX_RAM_DUMP_END_VBLANK", c.end), interval("ORVIX_RAM_DUMP_INTERVAL", c.interval),
            vram("ORVIX_RAM_DUMP_VRAM", c.vram);
        const RamDumpSettings s = read_ram_dump_settings();
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.dir, c.enabled ? fs::path("dumps") : fs::path());
        EXPECT_EQ(s.start, c.want_start);
        EXPECT_EQ(s.end, c.want_end);
        EXPECT_EQ(s.interval, c.want_interval);
        EXPECT_EQ(s.vram, c.want_vram);
    }
    // Not every platform can hold a variable that is set but empty; Windows removes it instead.
    // The block therefore runs only where the distinction exists.
    if (orvix::test::empty_env_values_supported()) {
        ScopedEnv dir("ORVIX_RAM_DUMP_DIR", std::string("dumps")), vram("ORVIX_RAM_DUMP_VRAM", std::nullopt);
        orvix::test::set_env_empty("ORVIX_RAM_DUMP_VRAM");
        orvix::test::set_env_empty("ORVIX_RAM_DUMP_END_VBLANK");
        ScopedEnv start("ORVIX_RAM_DUMP_START_VBLANK", std::string("9"));
        const RamDumpSettings s = read_ram_dump_settings();
        EXPECT_FALSE(s.vram);
        EXPECT_EQ(s.end, 9u); // empty keeps the default
        // The end variable has no guard in this block, so it is unset by hand; otherwise the empty
        // value would remain for later tests.
        orvix::test::set_env("ORVIX_RAM_DUMP_END_VBLANK", std::nullopt);
        orvix::test::set_env_empty("ORVIX_RAM_DUMP_DIR");
        // An empty directory counts as no directory, even though a start is still set.
        EXPECT_FALSE(read_ram_dump_settings().enabled);
    }
}

TEST(RamDumpDue, StartEndAndInterval) {
    // Runs one set of settings over vertical blanks 1 to 300 and collects the numbers that are
    // due, so each expectation below states the full list or its length.
    const auto due = [](std::uint64_t start, std::uint64_t end, std::uint64_t interval) {
        RamDumpSettings s;
        s.enabled = true;
        s.start = start;
        s.end = end;
        s.interval = interval;
        std::vector<std::uint64_t> dumped;
        for (std::uint64_t n = 1; n <= 300; ++n) {
            if (ram_dump_due(s, n)) {
                dumped.push_back(n);
            }
        }
        return dumped;
    };
    using List = std::vector<std::uint64_t>;
    EXPECT_EQ(due(0, 0, 1), List{}); // the first wait already sees vertical blank 1
    EXPECT_EQ(due(100, 100, 1), List{100});
    // Both ends are included, and the interval counts from the start: 100, 100 + 50, 100 + 100.
    EXPECT_EQ(due(100, 200, 50), (List{100, 150, 200}));
    // With interval 1 both ends count as well: 200 - 100 + 1 = 101.
    EXPECT_EQ(due(100, 200, 1).size(), 101u);
    EXPECT_EQ(due(200, 100, 1), List{});
    RamDumpSettings off;
    // Vertical blank 5 lies within 0 to 10, so what holds the dump back here is the enabled flag,
    // which is off by default.
    off.end = 10;
    EXPECT_FALSE(ram_dump_due(off, 5));
}

TEST(RamDumpName, AtLeastSixDigits) {
    EXPECT_EQ(ram_dump_name(1200), "ram_vblank_001200");
    EXPECT_EQ(ram_dump_name(0), "ram_vblank_000000");
    // Six digits is a minimum width: a seven-digit number is written in full, not cut.
    EXPECT_EQ(ram_dump_name(1234567), "ram_vblank_1234567");
}

class RamDumpFiles : public ::testing::Test {
protected:
    // Returns the report lines of one dump. If write_ram_dump throws, the capture is still open
    // when the exception leaves this method, and the caller has to end it.
    std::vector<std::string> dump(const RamDumpSettings& s, std::uint64_t vblank) {
        testing::internal::CaptureStderr();
        write_ram_dump(h_.rt(), s, vblank);
        return lines_of(testing::internal::GetCapturedStderr());
    }
    // Start and end keep their defaults. write_ram_dump does not ask whether a vertical blank is
    // due; it dumps the number it is given, and that choice belongs to ram_dump_due.
    RamDumpSettings settings(const fs::path& dir, bool vram) {
        RamDumpSettings s;
        s.dir = dir;
        s.vram = vram;
        s.enabled = true;
        return s;
    }

    TempDir temp_;
    orvix::test::RuntimeHarness h_;
};

TEST_F(RamDumpFiles, TheWholeRamAndTheEdram) {
    // The words are little-endian, so 0x44332211 appears in the file as 11 22 33 44. The first two
    // addresses lie near the start and at the very end of RAM: 0x09FFFFFC - 0x08000000 =
    // 0x1FFFFFC, the last word of 0x2000000 bytes. The third lies 0x20 bytes into the EDRAM.
    h_.rt().memory.write32(0x08000010, 0x44332211);
    h_.rt().memory.write32(0x09FFFFFC, 0x88776655);
    h_.rt().memory.write32(0x04000020, 0xDDCCBBAA);
    // Neither level exists yet, and neither does the temporary directory above them, so the dump
    // has to create the whole chain.
    const fs::path dir = temp_.path() / "a" / "b";
    const fs::path ram = dir / "ram_vblank_000100.bin";
    EXPECT_EQ(dump(settings(dir, false), 100),
              (std::vector<std::string>{"[ram-dump] vblank=100 path=" + orvix::narrow_path(ram) + " bytes=33554432"}));
    const std::string bytes = read_bytes(ram);
    ASSERT_EQ(bytes.size(), 0x2000000u);
    EXPECT_EQ(bytes.substr(0x10, 4), "\x11\x22\x33\x44");
    EXPECT_EQ(bytes.substr(0x1FFFFFC, 4), "\x55\x66\x77\x88");
    EXPECT_FALSE(fs::exists(dir / "ram_vblank_000100.vram.bin"));

    // Another number gives fresh file names, and its seven digits must appear in the names of both
    // files.
    dump(settings(dir, true), 1234567);
    const std::string vram = read_bytes(dir / "ram_vblank_1234567.vram.bin");
    ASSERT_EQ(vram.size(), 0x200000u);
    EXPECT_EQ(vram.substr(0x20, 4), "\xAA\xBB\xCC\xDD");
    EXPECT_EQ(fs::file_size(dir / "ram_vblank_1234567.bin"), 0x2000000u);
}

TEST_F(RamDumpFiles, AFileThatCannotBeWrittenIsReportedAsFailed) {
    const fs::path dir = temp_.path();
    // A directory of that name makes opening the file for writing fail whatever rights the test
    // runs with.
    fs::create_directories(dir / "ram_vblank_000007.bin"); // a directory where the RAM file would go
    EXPECT_EQ(
        dump(settings(dir, false), 7),
        (std::vector<std::string>{"[ram-dump] vblank=7 failed=" + orvix::narrow_path(dir / "ram_vblank_000007.bin")}));

    // Here just the second file is blocked. The RAM file is still written in full, yet the report
    // is the single failure line, without a line for the file that succeeded.
    fs::create_directories(dir / "ram_vblank_000008.vram.bin");
    EXPECT_EQ(dump(settings(dir, true), 8),
              (std::vector<std::string>{"[ram-dump] vblank=8 failed=" +
                                        orvix::narrow_path(dir / "ram_vblank_000008.vram.bin")}));
    EXPECT_EQ(fs::file_size(dir / "ram_vblank_000008.bin"), 0x2000000u);
}

// Unlike a file that cannot be opened, a directory that cannot be made is not turned into a report
// line: the filesystem exception passes through write_ram_dump to its caller.
TEST_F(RamDumpFiles, ADirectoryThatCannotBeMadeEndsTheRun) {
    fs::create_directories(temp_.path());
    // The temporary stream is closed at the end of the statement, so a regular file stands where
    // the path below needs a directory.
    std::ofstream(temp_.path() / "plain").put('x');
    const fs::path dir = temp_.path() / "plain" / "dumps";
    try {
        dump(settings(dir, false), 1);
        FAIL() << "no filesystem error";
    } catch (const fs::filesystem_error& e) {
        // The exception skipped the end of the capture inside dump(). googletest allows one
        // capture of a stream at a time, so it has to be ended here before another can start.
        testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), dir);
        EXPECT_TRUE(e.code());
    }
}

// The vertical-blank wait on the fake platform, unpaced unless a test moves the clock.
class WaitSteps : public KernelFixture {
protected:
    // The pacing deadline, present step, window state and configuration are globals that outlive a
    // test. With the deadline at 0, the first wait has nothing to pace against and sets the
    // anchor.
    WaitSteps() {
        next_frame_deadline_ns = 0;
        present_step_state() = PresentStepState{};
        reset_main_window_state();
        get_config() = Config{};
        fake_.clock.now = 5'000'000'000;
    }
    ~WaitSteps() override {
        // The worker is stopped in the destructor body, while the renderer and the fake platform
        // still exist; members are destroyed after the body has run. Settings left enabled here
        // would make the waits of later tests write dumps.
        stop_ge_worker();
        reset_main_window_state();
        ram_dump_settings() = RamDumpSettings{};
        reset_pc_profile();
    }

    // One wait; returns the lines of standard error that start with tag.
    std::vector<std::string> wait(const std::string& tag) {
        ctx().gpr[reg::ra] = 0x08804100;
        ctx().pc = 0x08A00000;
        testing::internal::CaptureStderr();
        wait_vblank(rt(), ctx());
        // The capture stays open until the GE is idle, so lines printed by its work up to then are
        // caught too.
        wait_ge_idle();
        std::vector<std::string> tagged;
        for (const std::string& line : lines_of(testing::internal::GetCapturedStderr())) {
            // rfind with position 0 matches at the very beginning or not at all, which makes it a
            // test for a prefix.
            if (line.rfind(tag, 0) == 0) {
                tagged.push_back(line);
            }
        }
        return tagged;
    }

    // The environment guards are the first members, so they are in place before the fake platform
    // is built and are undone after it is gone.
    ScopedEnv uncapped_{"MOX_UNCAPPED", std::nullopt};
    ScopedEnv async_{"MOX_GE_ASYNC", std::string("0")};
    ScopedEnv tick_diag_{"MOX_TICK_DIAG", std::nullopt};
    platform::fake::FakePlatform fake_;
    FakeRenderer renderer_;
    TempDir temp_;
};

TEST_F(WaitSteps, SkippedVerticalBlanksAreNeverDumped) {
    RamDumpSettings& s = ram_dump_settings();
    s = RamDumpSettings{};
    s.dir = temp_.path();
    s.start = 2;
    s.end = 6;
    s.enabled = true;
    EXPECT_TRUE(wait("[ram-dump]").empty()); // vertical blank 1 anchors the pacing
    // Four and a half periods after the anchor, four whole periods have passed. One of them is
    // vertical blank 2 itself and the other three are skipped, which brings the count to 5.
    fake_.clock.advance(9 * frame_period_ns / 2);
    EXPECT_EQ(wait("[ram-dump]").size(), 1u); // vertical blank 2 is dumped, then 3, 4 and 5 are skipped
    EXPECT_EQ(kernel.clock.vblank_count, 5u);
    EXPECT_EQ(wait("[ram-dump]").size(), 1u); // 6
    // Numbers 3, 4 and 5 lie inside the range 2 to 6, so a missing file there shows that skipped
    // vertical blanks are not made up for later.
    for (std::uint64_t n = 1; n <= 7; ++n) {
        EXPECT_EQ(fs::exists(temp_.path() / (ram_dump_name(n) + ".bin")), n == 2 || n == 6) << n;
    }
}

TEST_F(WaitSteps, ThePKeyResetsACollectedProfile) {
    create_main_window();
    // The key stays in the set until the test ends, so it is held down through every wait below.
    fake_.input.keys.insert('P');
    EXPECT_TRUE(wait("[mox-profile]").empty()); // nothing collected: P is not even asked
    pc_target_counts[0x08900000] = 4;
    pc_caller_counts[0x0890000008800000ull] = 4;
    hang_line_count = 700;
    // The key was already down during the first wait, but that wait did not look at it, so here it
    // still counts as a new press. The first wait took vertical blank 1, hence the 2 in the line.
    EXPECT_EQ(wait("[mox-profile]"), (std::vector<std::string>{"[mox-profile] reset at vblank 2"}));
    EXPECT_FALSE(pc_profile_has_counts());
    EXPECT_EQ(hang_line_count, 1u);
    // A new count makes the wait look at the key again. Because the key was seen down last time,
    // there is no reset and the count survives.
    pc_target_counts[0x08900000] = 1;
    EXPECT_TRUE(wait("[mox-profile]").empty()); // still held: no new press
    EXPECT_TRUE(pc_profile_has_counts());
}

} // namespace
} // namespace mox::test
