/*
 * Checks the guest structure that sceIoGetstat fills and the sceIoDevctl commands for the memory
 * stick devices. Buffers are filled with a marker pattern before many of the calls, so the tests
 * can tell a field the handler wrote from one it left alone. Dates are converted through the
 * process time zone, which a scope object changes and puts back. The memory stick flag is shared
 * by the whole process and outlives a run, so its tests use a fixture that restores it.
 */
#include "tests/hle/io/io_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;

// The local time zone of the process for one scope.
class ScopedTimeZone {
public:
    // The C runtime picks up TZ when tzset is called, so the variable has to be set before
    // apply().
    explicit ScopedTimeZone(const std::string& tz) {
        env_.emplace("TZ", tz);
        apply();
    }
    ~ScopedTimeZone() {
        // The variable is restored by hand before apply(). Left to the member's own destructor it
        // would change only after this body, and the runtime would keep the test's zone.
        env_.reset();
        apply();
    }

private:
    static void apply() {
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }
    // Optional so that the constructor body can create it and the destructor can end it early.
    std::optional<ScopedEnv> env_;
};

// The 16-byte guest date: six halfwords at offsets 0 to 10, then a word at 12.
struct DateTime {
    std::uint16_t year, month, day, hour, minute, second;
    std::uint32_t microsecond;
};

class FileInfo : public IoFixture {
protected:
    // Returns v0. Passing another buffer address lets a test try null or out-of-range memory.
    std::uint32_t stat(const std::string& path, std::uint32_t buffer = scratch_buffer) {
        return invoke(sceIoGetstat, {guest_string(path), buffer});
    }
    std::uint32_t word(std::uint32_t at) { return rt().memory.read32(at); }
    // Reads field by field from guest memory, so the host layout of DateTime does not matter.
    DateTime date_at(std::uint32_t at) {
        const orvix::GuestMemory& m = rt().memory;
        return DateTime{static_cast<std::uint16_t>(m.read16(at)),
                        static_cast<std::uint16_t>(m.read16(at + 2)),
                        static_cast<std::uint16_t>(m.read16(at + 4)),
                        static_cast<std::uint16_t>(m.read16(at + 6)),
                        static_cast<std::uint16_t>(m.read16(at + 8)),
                        static_cast<std::uint16_t>(m.read16(at + 10)),
                        m.read32(at + 12)};
    }
    void fill(std::uint32_t at, std::uint32_t n, std::uint8_t value) {
        for (std::uint32_t i = 0; i < n; ++i) {
            rt().memory.write8(at + i, value);
        }
    }
};

// The file clock may count from another epoch than the system clock, so the time is converted
// before it is set.
void set_write_time(const fs::path& p, std::chrono::sys_seconds when) {
    fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
}

TEST_F(FileInfo, StatOfAFileWithItsLastWriteTimeInLocalTime) {
    write_file("DATA/file.bin", std::string(5000, 'x'));
    using namespace std::chrono;
    const sys_seconds written = sys_days{year{2021} / March / 4} + hours{5} + minutes{6} + seconds{7};
    // Done after write_file, since writing would replace the time.
    set_write_time(root() / "DATA" / "file.bin", written);
    // With 0xAB in every byte, a zero found later must have been written by the handler.
    fill(scratch_buffer, sce_io_stat_size, 0xAB);

    ScopedTimeZone utc("UTC0");
    ASSERT_EQ(stat("disc0:/data/FILE.BIN"), 0u); // the case-corrected walk finds it
    EXPECT_EQ(word(scratch_buffer + 0), 0x21FFu);
    EXPECT_EQ(word(scratch_buffer + 4), 0x20u);
    EXPECT_EQ(word(scratch_buffer + 8), 5000u);
    // The size is 64 bits wide; 5000 fits in the low word, so the high word must be cleared.
    EXPECT_EQ(word(scratch_buffer + 12), 0u);
    // The three dates, 16 bytes apart, all carry the last write time.
    for (const std::uint32_t offset : {16u, 32u, 48u}) {
        SCOPED_TRACE(offset);
        const DateTime d = date_at(scratch_buffer + offset);
        EXPECT_EQ(d.year, 2021);
        EXPECT_EQ(d.month, 3);
        EXPECT_EQ(d.day, 4);
        EXPECT_EQ(d.hour, 5);
        EXPECT_EQ(d.minute, 6);
        EXPECT_EQ(d.second, 7);
        EXPECT_EQ(d.microsecond, 0u);
    }
    // The rest after the dates, 64 = 16 + 3 * 16, must be zeroed up to the end of the structure.
    for (std::uint32_t offset = 64; offset < sce_io_stat_size; offset += 4) {
        EXPECT_EQ(word(scratch_buffer + offset), 0u) << offset;
    }

    // In a TZ string the offset is what is added to local time to get UTC, hence the minus sign
    // for east: 05:06 UTC becomes 08:06. This scope ends before the UTC one, so the settings
    // unwind in reverse order.
    ScopedTimeZone east("XST-3"); // three hours east of UTC
    ASSERT_EQ(stat("disc0:/DATA/file.bin"), 0u);
    const DateTime d = date_at(scratch_buffer + 48);
    EXPECT_EQ(d.hour, 8);
    EXPECT_EQ(d.minute, 6);
}

// A directory differs from a file in the first two words, 0x11FF and 0x10 against 0x21FF and 0x20,
// and reports size 0.
TEST_F(FileInfo, StatOfADirectory) {
    make_dir("DATA/SUB");
    fill(scratch_buffer, sce_io_stat_size, 0xAB);
    ASSERT_EQ(stat("disc0:/DATA/SUB"), 0u);
    EXPECT_EQ(word(scratch_buffer + 0), 0x11FFu);
    EXPECT_EQ(word(scratch_buffer + 4), 0x10u);
    EXPECT_EQ(word(scratch_buffer + 8), 0u);
    EXPECT_EQ(word(scratch_buffer + 12), 0u);
    EXPECT_GE(date_at(scratch_buffer + 16).year, 2000); // written now
    EXPECT_EQ(stat("disc0:/"), 0u);                     // the game directory itself
    EXPECT_EQ(word(scratch_buffer + 0), 0x11FFu);
}

// A failed lookup must not half-fill the structure: all marker bytes are compared.
TEST_F(FileInfo, StatOfAMissingPathLeavesTheBufferAlone) {
    fill(scratch_buffer, sce_io_stat_size, 0xAB);
    EXPECT_EQ(stat("disc0:/DATA/none.bin"), io_error_no_entry);
    EXPECT_EQ(guest_bytes(scratch_buffer, sce_io_stat_size), std::string(sce_io_stat_size, '\xAB'));
}

TEST_F(FileInfo, StatNeedsAWholeBuffer) {
    write_file("f.bin", "1");
    EXPECT_EQ(stat("disc0:/f.bin", 0), io_error_invalid_argument);
    // Only 80 bytes remain before 0x0A000000, fewer than the structure needs, so a valid start
    // address is not enough.
    EXPECT_EQ(stat("disc0:/f.bin", 0x0A000000 - 80), io_error_invalid_argument);
    EXPECT_EQ(stat("disc0:/f.bin", outside_memory), io_error_invalid_argument);
    // The buffer is checked before the path: a bad buffer with a rejected path is only a bad buffer.
    EXPECT_EQ(stat("disc0:/../f.bin", 0), io_error_invalid_argument);
}

TEST_F(FileInfo, StatDiagnosticLine) {
    write_file("f.bin", "1");
    ScopedEnv diag("ORVIX_IO_DIAG", std::string("1"));
    ::testing::internal::CaptureStderr();
    stat("disc0:/f.bin");
    // A missing path prints no line, unlike a failed open.
    stat("disc0:/none");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io] sceIoGetstat \"disc0:/f.bin\"\n");
}

// One sceIoDevctl call with its expected result, output word and diagnostic.
struct DevctlCase {
    const char* device; // nullptr: a0 = 0
    std::uint32_t command;
    // False passes address 0, independent of the length; output_buffer_valid works the same way.
    bool input_buffer_valid;
    std::uint32_t input_length;
    bool output_buffer_valid;
    std::uint32_t output_length;
    std::uint32_t result;
    std::uint32_t output_word; // the word at the output buffer after the call (it starts as 0xEEEEEEEE)
    bool unsupported_line;
};

// Differs from 0 and 1, the values successful commands write, so an unwritten output word is
// recognised.
constexpr std::uint32_t untouched = 0xEEEEEEEE;

// Puts the process-wide flag back to 1 after each test, so that a test that cleared it does not
// affect later ones.
class MemoryStickFlag : public FileInfo {
protected:
    ~MemoryStickFlag() override { memory_stick_flag = 1; }
};

TEST_F(MemoryStickFlag, DevctlCommandsOfTheMemoryStickDevices) {
    const std::uint32_t in = scratch_buffer;
    const std::uint32_t out = scratch_buffer + 16;
    const std::uint32_t ok = 0;
    const std::uint32_t bad = io_error_invalid_argument;
    // The device name and command are matched as a pair: 0x02025806 works on ms0: and mscmhc0: but
    // not on fatms0:, and 0x02425824 is known for fatms0: but not for mscmhc0:. Names must match
    // exactly, with colon and case. An unknown pair prints the unsupported line; a known pair with
    // a bad buffer or length fails with the same code but silently.
    const DevctlCase cases[] = {
        {"ms0:", 0x02025806, false, 0, true, 4, ok, 1, false},
        {"mscmhc0:", 0x02025806, false, 0, true, 4, ok, 1, false},
        {"mscmhc0:", 0x02025806, false, 0, true, 3, bad, untouched, false},
        {"mscmhc0:", 0x02025806, false, 0, false, 4, bad, untouched, false},
        {"fatms0:", 0x02025806, false, 0, true, 4, bad, untouched, true},
        {"fatms0:", 0x02425824, false, 0, true, 4, ok, 0, false},
        {"ms0:", 0x02425824, false, 0, true, 0, bad, untouched, false},
        {"mscmhc0:", 0x02425824, false, 0, true, 4, bad, untouched, true},
        {"fatms0:", 0x02425823, false, 0, true, 0, ok, 1, false}, // no length check
        {"fatms0:", 0x02425823, false, 0, false, 4, bad, untouched, false},
        {"ms0:", 0x02415823, true, 3, false, 0, bad, untouched, false},
        {"ms0:", 0x02415823, false, 4, false, 0, bad, untouched, false},
        {"ms0", 0x02025806, false, 0, true, 4, bad, untouched, true},
        {"MS0:", 0x02025806, false, 0, true, 4, bad, untouched, true},
        {nullptr, 0x02025806, false, 0, true, 4, bad, untouched, true},
        {"ms0:", 0x02015804, false, 0, true, 4, bad, untouched, true},
    };
    ScopedEnv diag("ORVIX_IO_DIAG", std::string("1"));
    for (const DevctlCase& c : cases) {
        SCOPED_TRACE(std::string(c.device ? c.device : "(null)") + " " + std::to_string(c.command));
        rt().memory.write32(in, 5);
        // Written again for each row, because an earlier success has changed it.
        rt().memory.write32(out, untouched);
        const std::uint32_t device = c.device != nullptr ? guest_string(c.device) : 0;
        ::testing::internal::CaptureStderr();
        const std::uint32_t result =
            invoke(sceIoDevctl, {device, c.command, c.input_buffer_valid ? in : 0, c.input_length,
                                 c.output_buffer_valid ? out : 0, c.output_length});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(word(out), c.output_word);
        EXPECT_EQ(!err.empty(), c.unsupported_line) << err;
        EXPECT_EQ(memory_stick_flag, 1u);
    }
    ::testing::internal::CaptureStderr();
    // The command is printed in hex without its leading zero, and a null device pointer gives an
    // empty name instead of an error while reading the string.
    invoke(sceIoDevctl, {guest_string("fatms0:"), 0x02025806, 0, 0, out, 4});
    invoke(sceIoDevctl, {0, 0x02025806, 0, 0, out, 4});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io] unsupported sceIoDevctl device=fatms0: cmd=0x2025806\n"
                                                        "[io] unsupported sceIoDevctl device= cmd=0x2025806\n");
}

// Setting and reading go through different commands, and the flag is shared between fatms0: and
// ms0:.
TEST_F(MemoryStickFlag, TheFlagIsSetFromTheInputWordAndReadBack) {
    const std::uint32_t in = scratch_buffer;
    const std::uint32_t out = scratch_buffer + 16;
    const std::uint32_t fatms0 = guest_string("fatms0:");
    rt().memory.write32(in, 0);
    EXPECT_EQ(invoke(sceIoDevctl, {fatms0, 0x02415823, in, 4, 0, 0}), 0u);
    EXPECT_EQ(memory_stick_flag, 0u);
    rt().memory.write32(out, untouched);
    EXPECT_EQ(invoke(sceIoDevctl, {fatms0, 0x02425823, 0, 0, out, 0}), 0u);
    EXPECT_EQ(word(out), 0u);
    // The low byte of 0x100 is zero, so a result of 1 shows that the whole word is tested and any
    // nonzero value is stored as 1. The input length of 8 shows that 4 is a minimum.
    rt().memory.write32(in, 0x100);
    EXPECT_EQ(invoke(sceIoDevctl, {guest_string("ms0:"), 0x02415823, in, 8, 0, 0}), 0u);
    EXPECT_EQ(memory_stick_flag, 1u);
    install_profile(rt(), image_end); // a new run keeps the flag
    rt().memory.write32(in, 0);
    // Clears the flag before the second install: 0 differs from the usual 1, so a reset by the new
    // run would show.
    invoke(sceIoDevctl, {fatms0, 0x02415823, in, 4, 0, 0});
    install_profile(rt(), image_end);
    EXPECT_EQ(memory_stick_flag, 0u);
}

} // namespace
} // namespace mox::test
