// The logger: never enabled by the program, so it writes nothing; its line and time-stamp forms.
#include "shell/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace mox {
namespace {

namespace fs = std::filesystem;

TEST(LogFile, TheTimeStampIsLocalTimeWithMilliseconds) {
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    // Leaves daylight saving to the C library. As mktime reads the fields as local time, the
    // expected text is the same in every time zone.
    local.tm_isdst = -1;
    const std::int64_t seconds = std::mktime(&local);
    // The stamp counts units of 100 ns, 10,000 to the millisecond. 7 ms plus 9,999 units is one
    // unit short of 8 ms and must be cut to .007, not rounded.
    EXPECT_EQ(format_log_timestamp(seconds * 10'000'000 + 7 * 10'000 + 9'999), "2025-01-02 09:05:03.007");
    EXPECT_TRUE(std::regex_match(format_log_timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
}

TEST(LogFile, NothingIsWrittenAnywhereWhileItIsNotEnabled) {
    // An earlier run may have left the file behind, so the test compares before and after instead
    // of expecting it to be absent.
    const bool existed = fs::exists("MoxNative.log");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i) {
        append_log_line("dx12 ge initialize: device created");
        log_message("dx12 framebuffer target", "0x04000000 480x272");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(logger().enabled);
    EXPECT_FALSE(logger().file.is_open());
    EXPECT_EQ(fs::exists("MoxNative.log"), existed);
}

TEST(LogFile, AMessageIsItsTagAColonAndTheText) {
    const fs::path path =
        fs::temp_directory_path() /
        ("mox-log-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log");
    Logger& log = logger();
    log.file.open(path);
    log.enabled = true;
    log_message("dx12 framebuffer target", "0x04000000 480x272");
    append_log_line("plain");
    // The logger is shared by the whole process, and the test above expects it disabled and
    // closed, whatever order the tests run in.
    log.enabled = false;
    log.file.close();

    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Windows does not remove a file that is still open.
    in.close();
    fs::remove(path);
    const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";
    EXPECT_TRUE(
        std::regex_match(text, std::regex(stamp + "dx12 framebuffer target: 0x04000000 480x272\n" + stamp + "plain\n")))
        << text;
}

} // namespace
} // namespace mox
