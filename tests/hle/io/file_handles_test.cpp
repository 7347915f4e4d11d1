/*
 * Checks how guest handles to files, raw sector ranges and directories are opened, read, written,
 * moved and closed. The tests put host files under a temporary root, call the handlers through the
 * fixture's helpers and compare return registers, guest memory, host files and I/O state. One
 * counter, next_fd, numbers the three kinds of handle, so expected values depend on the order of
 * opens within a test. Raw sector paths depend on an earlier listing: sceIoDread registers a
 * file's first sector, and a sector that starts no registered file gives a virtual range instead.
 * Some tests also compare the stderr lines that ORVIX_IO_DIAG switches on.
 */
#include "base/error.h"
#include "base/narrow_path.h"
#include "tests/hle/io/io_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;

// Seek results are 64 bits wide: seek() joins v1 (high) and v0 (low), so an error code with its
// top bit set must come back with v1 all ones. A handler that left v1 at 0 would seem to return a
// large valid position.
constexpr std::uint64_t bad_handle64 = 0xFFFFFFFF80010009ull;
constexpr std::uint64_t invalid_argument64 = 0xFFFFFFFF80010016ull;

class FileHandles : public IoFixture {};

// The count runs 3 (file), 4 (raw range), 5 (directory). The failed open and the close leave it
// alone, so the next open gets 6 and the counter rests at 7.
TEST_F(FileHandles, FileRawAndDirectoryOpensShareOneCounterFromThree) {
    write_file("a.bin", "abc");
    make_dir("dir");
    EXPECT_EQ(open("disc0:/a.bin", 1), 3u);
    EXPECT_EQ(open("disc0:/sce_lbn0x40_size0x800", 1), 4u);
    EXPECT_EQ(invoke(sceIoDopen, {guest_string("disc0:/dir")}), 5u);
    EXPECT_EQ(open("disc0:/missing.bin", 1), io_error_no_entry); // a failed open takes no number
    EXPECT_EQ(invoke(sceIoClose, {3}), 0u);
    EXPECT_EQ(open("disc0:/a.bin", 1), 6u); // numbers are never reused
    EXPECT_EQ(io().next_fd, 7u);
}

// One open of f.txt: its state before, the flags passed, and what must be true of the handle and
// the host file afterwards.
struct OpenCase {
    const char* what;
    std::uint32_t flags;
    bool exists;
    // True expects a handle, false expects io_error_no_entry.
    bool opens;
    const char* content_after; // the host file after the open, nullptr: no file
};

// Only the low two bits pick the mode: 0x0700 has both clear and is refused like 0, while 0x0202
// has bit 1 set and acts as 2. The bit 0x0200 neither helps mode 3 to create a file nor is needed
// by mode 2.
TEST_F(FileHandles, FlagBitsZeroAndOneSelectTheHostMode) {
    const OpenCase cases[] = {
        {"no mode, existing", 0, true, false, "old"},
        {"no mode, append/create bits only", 0x0700, true, false, "old"},
        {"read, existing", 1, true, true, "old"},
        {"read, missing", 1, false, false, nullptr},
        {"write truncates", 2, true, true, ""},
        {"write creates", 0x0202, false, true, ""},
        {"write without the create bit still creates", 2, false, true, ""},
        {"read-write keeps the content", 3, true, true, "old"},
        {"read-write needs the file", 3 | 0x0200, false, false, nullptr},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a known state, since an earlier row may have left the file behind.
        // Removing a file that is not there is no error.
        fs::remove(root() / "f.txt");
        if (c.exists) {
            write_file("f.txt", "old");
        }
        const std::uint32_t fd = open("ms0:/f.txt", c.flags);
        if (c.opens) {
            // Error codes have the top bit set, so a value below 0x80000000 is a handle.
            EXPECT_LT(fd, 0x80000000u);
            EXPECT_EQ(invoke(sceIoClose, {fd}), 0u);
        } else {
            EXPECT_EQ(fd, io_error_no_entry);
        }
        // A refused open must not leave an empty file behind either.
        if (c.content_after == nullptr) {
            EXPECT_FALSE(fs::exists(root() / "f.txt"));
        } else {
            EXPECT_EQ(read_file("f.txt"), c.content_after);
        }
    }
}

// Some hosts let a directory be opened for reading like a file, so the plain read mode is checked
// as well as read-write.
TEST_F(FileHandles, ADirectoryIsNoFile) {
    make_dir("dir");
    EXPECT_EQ(open("ms0:/dir", 1), io_error_no_entry);
    EXPECT_EQ(open("ms0:/dir", 3), io_error_no_entry);
}

TEST_F(FileHandles, ReadsPastTheEndReturnWhatWasThereThenZero) {
    write_file("six.bin", "123456");
    const std::uint32_t fd = open("disc0:/six.bin", 1);
    EXPECT_EQ(read(fd, 4), 4u);
    // Of six bytes four are gone, so a request for 10 gives the remaining 2, and they land at the
    // start of the buffer.
    EXPECT_EQ(read(fd, 10), 2u);
    EXPECT_EQ(guest_bytes(scratch_buffer, 2), "56");
    EXPECT_EQ(read(fd, 10), 0u);
    EXPECT_EQ(read(fd, 10), 0u);
    EXPECT_EQ(seek(fd, 1, 0), 1u); // the end of file does not stick
    // From position 1 five bytes are left, "23456".
    EXPECT_EQ(read(fd, 10), 5u);
}

// Whence 0 counts from the start, 1 from the current position and 2 from the end: 4, 4+3=7, 7-2=5,
// 10-1=9. The read then finds the single byte "9".
TEST_F(FileHandles, SeeksOfAHostStreamByEachWhenceWithTheWholeResult) {
    write_file("ten.bin", "0123456789");
    const std::uint32_t fd = open("disc0:/ten.bin", 1);
    EXPECT_EQ(seek(fd, 4, 0), 4u);
    EXPECT_EQ(seek(fd, 3, 1), 7u);
    EXPECT_EQ(seek(fd, -2, 1), 5u);
    EXPECT_EQ(seek(fd, -1, 2), 9u);
    EXPECT_EQ(read(fd, 4), 1u);
    EXPECT_EQ(guest_bytes(scratch_buffer, 1), "9");
    EXPECT_EQ(seek(fd, 0x100000005ll, 0), 0x100000005ull); // past the end and past 32 bits: v1 holds the high word
    EXPECT_EQ(ctx().gpr[reg::v1], 1u);
    // Reading from a position far past the end gives 0 bytes, not an error.
    EXPECT_EQ(read(fd, 4), 0u);
}

// The first seek sets position 3 as a marker. The four failures between must not move it, which
// the closing seek by 0 from the current position shows.
TEST_F(FileHandles, FailedSeeksGiveSignExtendedErrors) {
    write_file("ten.bin", "0123456789");
    const std::uint32_t fd = open("disc0:/ten.bin", 1);
    EXPECT_EQ(seek(fd, 3, 0), 3u);
    EXPECT_EQ(seek(fd, -1, 0), invalid_argument64); // the host refuses a negative position
    // 10 - 20 = -10, a negative position reached from the end rather than given directly.
    EXPECT_EQ(seek(fd, -20, 2), invalid_argument64);
    // An unknown whence is reported as a bad handle although the handle is good.
    EXPECT_EQ(seek(fd, 0, 3), bad_handle64);
    EXPECT_EQ(seek(99, 0, 0), bad_handle64);
    EXPECT_EQ(seek(fd, 0, 1), 3u); // a failure does not stick to the handle
}

// Unlike a host stream, a range does not fail on a position outside it: the result is held between
// 0 and its size, 0x100.
TEST_F(FileHandles, SeeksOfAVirtualRangeAreClampedToTheRange) {
    const std::uint32_t fd = open("disc0:/sce_lbn0x10_size0x100", 1); // sector 16: no registered file
    ASSERT_EQ(fd, 3u);
    // An assertion, because the later at(fd) would throw if the handle were not in this map.
    ASSERT_EQ(io().virtual_ranges.count(fd), 1u);
    EXPECT_EQ(seek(fd, -5, 0), 0u);
    EXPECT_EQ(seek(fd, 0x50, 0), 0x50u);
    EXPECT_EQ(seek(fd, 0x10, 1), 0x60u);
    // 0x60 - 0x61 = -1, which is clamped to 0.
    EXPECT_EQ(seek(fd, -0x61, 1), 0u);
    EXPECT_EQ(seek(fd, -0x10, 2), 0xF0u);
    EXPECT_EQ(seek(fd, 0x1000, 2), 0x100u);
    // The position is already 0x100, so adding the largest signed offset exceeds 64 signed bits.
    // The sum must end at the range's end and not wrap to a negative value, which would clamp to
    // 0.
    EXPECT_EQ(seek(fd, 0x7FFFFFFFFFFFFFFFll, 1), 0x100u);
    EXPECT_EQ(io().virtual_ranges.at(fd).position, 0x100u);
    EXPECT_EQ(seek(fd, 0, 3), bad_handle64);
}

TEST_F(FileHandles, WritesGoToWritableStreamsOnly) {
    write_file("r.txt", "keep");
    const std::uint32_t reader = open("ms0:/r.txt", 1);
    rt().memory.copy_in(scratch_buffer, "data", 4);
    EXPECT_EQ(invoke(sceIoWrite, {reader, scratch_buffer, 4}), 0u); // read-only: the host write fails
    // The read goes 16 bytes further on so that "data" stays in scratch_buffer for the writes
    // below.
    EXPECT_EQ(read(reader, 4, scratch_buffer + 16), 4u);            // and the failure does not stick
    EXPECT_EQ(read_file("r.txt"), "keep");

    const std::uint32_t writer = open("ms0:/w.txt", 2);
    EXPECT_EQ(invoke(sceIoWrite, {writer, scratch_buffer, 4}), 4u);
    EXPECT_EQ(invoke(sceIoWrite, {writer, scratch_buffer, 0}), 0u);
    EXPECT_EQ(read_file("w.txt"), "data"); // flushed at the call, visible to other readers
    const std::uint32_t range = open("disc0:/sce_lbn0x0_size0x10", 1);
    // A range has no host stream behind it, so a write is refused as a bad handle, whereas the
    // read-only stream above returned 0.
    EXPECT_EQ(invoke(sceIoWrite, {range, scratch_buffer, 4}), io_error_bad_handle);
}

// Both guest streams stay open while a third, independent host stream changes the file, so none of
// them may lock the others out.
TEST_F(FileHandles, OpenStreamsShareTheFileWithOtherReadersAndWriters) {
    write_file("shared.txt", "0123456789");
    const std::uint32_t writer = open("ms0:/shared.txt", 3);
    const std::uint32_t reader = open("ms0:/shared.txt", 1);
    ASSERT_LT(writer, 0x80000000u);
    ASSERT_LT(reader, 0x80000000u);
    {
        // Opening with both in and out keeps the old content. The inner scope closes the stream,
        // which flushes "XY" before the guest reads.
        std::fstream other(root() / "shared.txt", std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(other.is_open());
        other.seekp(8);
        other << "XY";
    }
    rt().memory.copy_in(scratch_buffer, "ab", 2);
    EXPECT_EQ(invoke(sceIoWrite, {writer, scratch_buffer, 2}), 2u);
    EXPECT_EQ(read(reader, 10), 10u);
    // "ab" replaces bytes 0 and 1, "XY" replaces bytes 8 and 9, and "234567" between them is the
    // original.
    EXPECT_EQ(guest_bytes(scratch_buffer, 10), "ab234567XY");
}

TEST_F(FileHandles, RawOpenOfARegisteredFirstSectorIsAStreamLimitedToTheRegisteredSize) {
    write_file("disc/one.bin", std::string(3000, 'a'));
    const std::uint32_t dir = invoke(sceIoDopen, {guest_string("disc0:/disc")});
    // This call registers one.bin at sector 32 (0x20) with its size at that moment, 3000 bytes.
    // The raw open below depends on it.
    ASSERT_EQ(invoke(sceIoDread, {dir, scratch_buffer}), 1u);
    write_file("disc/one.bin", std::string(3000, 'a') + std::string(500, 'b')); // the file grew after the listing

    const std::uint32_t fd = open("disc0:/sce_lbn0x20_size0x800", 1); // the size in the path does not count
    ASSERT_EQ(io().open_files.count(fd), 1u);
    EXPECT_EQ(io().raw_file_sizes.at(fd), 3000u);
    // The end is the registered 3000, not the 3500 bytes now on the host or the 0x800 in the path.
    // From there: 3000-10=2990, 2990+5=2995, and 5 bytes are left to read.
    EXPECT_EQ(seek(fd, 0, 2), 3000u);
    EXPECT_EQ(seek(fd, -10, 2), 2990u);
    EXPECT_EQ(seek(fd, 5, 1), 2995u);
    EXPECT_EQ(read(fd, 100), 5u);
    EXPECT_EQ(read(fd, 100), 0u);
    EXPECT_EQ(seek(fd, 100, 0), 100u);
    // 3000 - 100 = 2900, so the appended "b" bytes stay out of reach even for a larger request.
    EXPECT_EQ(read(fd, 4000), 2900u);
    EXPECT_EQ(invoke(sceIoClose, {fd}), 0u);
    // Closing also drops the size limit kept for the handle.
    EXPECT_EQ(io().raw_file_sizes.count(fd), 0u);

    // 3000 bytes fill two sectors of 2048, so sector 33 belongs to the file. Only the first sector
    // is matched, and this open becomes a virtual range.
    EXPECT_EQ(io().virtual_ranges.count(open("disc0:/sce_lbn0x21_size0x800", 1)), 1u); // inside the file
    EXPECT_EQ(open("disc0:/sce_lbn0xZZ_size0x800", 1), io_error_no_entry);             // an ordinary path
}

// Each handler accepts only its own kinds of handle, and these handlers report a bad buffer with
// the same error as a bad handle.
TEST_F(FileHandles, BadHandlesAndBuffersConsumeNoHandle) {
    write_file("f.bin", "0123");
    make_dir("d");
    const std::uint32_t file = open("disc0:/f.bin", 1);
    const std::uint32_t range = open("disc0:/sce_lbn0x0_size0x800", 1);
    const std::uint32_t dir = invoke(sceIoDopen, {guest_string("disc0:/d")});
    // Taken after the three opens, so any change seen in the loop comes from a rejected call.
    const std::uint32_t next = io().next_fd;
    struct Case {
        const char* what;
        Handler handler;
        std::vector<std::uint32_t> args;
    };
    // Buffers are checked over their whole length: 0x09FFFFFE + 4 = 0x0A000002 runs past the end
    // of guest memory. For a range the check comes even before a count of 0 is honoured.
    const std::vector<Case> cases = {
        {"close of an unknown handle", sceIoClose, {99}},
        {"close of a directory handle", sceIoClose, {dir}},
        {"read of an unknown handle", sceIoRead, {99, scratch_buffer, 4}},
        {"read of a directory handle", sceIoRead, {dir, scratch_buffer, 4}},
        {"read into a null buffer", sceIoRead, {file, 0, 4}},
        {"read past guest memory", sceIoRead, {file, 0x09FFFFFE, 4}},
        {"range read into a buffer outside memory", sceIoRead, {range, outside_memory, 4}},
        {"range read of 0 bytes with a bad buffer", sceIoRead, {range, 0, 0}},
        {"write of an unknown handle", sceIoWrite, {99, scratch_buffer, 4}},
        {"write from a bad buffer", sceIoWrite, {file, outside_memory, 4}},
        {"write of a directory handle", sceIoWrite, {dir, scratch_buffer, 4}},
        {"seek of a directory handle", sceIoLseek, {dir, 0, 0, 0, 0}},
        {"dread of a file handle", sceIoDread, {file, scratch_buffer}},
        {"dread into a short buffer", sceIoDread, {dir, 0x09FFFF00}},
        {"dclose of a file handle", sceIoDclose, {file}},
        {"dclose of a range handle", sceIoDclose, {range}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(invoke(c.handler, c.args), io_error_bad_handle);
        EXPECT_EQ(io().next_fd, next);
    }
    // The file has exactly four bytes, so a full read also shows that the rejected reads did not
    // move the position.
    EXPECT_EQ(read(file, 4), 4u); // the handles still work
    EXPECT_EQ(read(range, 4), 4u);
    EXPECT_EQ(invoke(sceIoDclose, {dir}), 0u);
}

// sceIoOpen, sceIoGetstat and sceIoDevctl let the path error escape as an exception. sceIoDopen
// turns the same inputs into io_error_no_entry.
TEST_F(FileHandles, RejectedAndUnterminatedPathsEndTheRun) {
    const std::uint32_t traversal = guest_string("disc0:/x/../y");
    EXPECT_THROW(
        {
            try {
                invoke(sceIoOpen, {traversal, 1});
            } catch (const orvix::Error& e) {
                EXPECT_STREQ(e.what(), "Rejected PSP path traversal: disc0:/x/../y");
                // Rethrown so that the enclosing EXPECT_THROW still sees the exception after its
                // text was compared.
                throw;
            }
        },
        orvix::Error);
    EXPECT_THROW(invoke(sceIoGetstat, {traversal, scratch_buffer}), orvix::Error);
    const std::string long_path(300, 'a');
    // Placed 0x10000 beyond the start of the string area, clear of the few short strings that
    // guest_string has put there.
    rt().memory.copy_in(scratch_strings + 0x10000, long_path.data(), long_path.size()); // no zero within 256 bytes
    EXPECT_THROW(invoke(sceIoOpen, {scratch_strings + 0x10000, 1}), orvix::Error);
    EXPECT_THROW(invoke(sceIoDevctl, {scratch_strings + 0x10000, 0x02025806}), orvix::Error);
    EXPECT_EQ(invoke(sceIoDopen, {traversal}), io_error_no_entry);
    EXPECT_EQ(invoke(sceIoDopen, {scratch_strings + 0x10000}), io_error_no_entry);
    EXPECT_EQ(io().next_fd, 3u);
}

TEST_F(FileHandles, TheDiscDevicesRefuseWritesAndLeaveTheDumpAlone) {
    write_file("DATA/save.bin", "original");
    ScopedEnv diag("ORVIX_IO_DIAG", std::string("1"));
    for (const char* path : {"disc0:/DATA/save.bin", "umd0:/DATA/save.bin"}) {
        // Each of these has bit 1 set; on a writable device 2 and 0x602 would empty the file.
        for (const std::uint32_t flags : {2u, 3u, 0x602u}) {
            SCOPED_TRACE(std::string(path) + " flags " + std::to_string(flags));
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(open(path, flags), io_error_no_entry);
            const std::string err = ::testing::internal::GetCapturedStderr();
            // The line names the host path that was worked out, although the open was refused.
            EXPECT_EQ(err, "[io] sceIoOpen failed psp=\"" + std::string(path) + "\" native=\"" +
                               orvix::narrow_path(rt().host_root() / "DATA" / "save.bin") + "\"\n");
        }
    }
    EXPECT_EQ(read_file("DATA/save.bin"), "original");
    EXPECT_EQ(io().next_fd, 3u);
    EXPECT_EQ(open("disc0:/DATA/save.bin", 1), 3u);
    // The same host file opens for read-write through ms0:, so the refusal belongs to the device
    // and not to the file.
    EXPECT_EQ(open("ms0:/DATA/save.bin", 3), 4u); // the other devices write
}

TEST_F(FileHandles, DiagnosticLinesOfOpensReadsAndSeeks) {
    write_file("d.bin", "0123456789");
    write_file("list/one.bin", "1");
    ScopedEnv diag("ORVIX_IO_DIAG", std::string("yes"));
    // Opened before the capture starts; it takes handle 3, so the opens below get 4, 5 and 6.
    const std::uint32_t dir = invoke(sceIoDopen, {guest_string("disc0:/list")});
    ::testing::internal::CaptureStderr();
    invoke(sceIoDread, {dir, scratch_buffer});
    const std::uint32_t fd = open("disc0:/d.bin", 1);
    read(fd, 20);
    seek(fd, -3, 2);
    open("disc0:/sce_lbn0x20_size0x10", 1);
    open("disc0:/sce_lbn0x5_size0x10", 1);
    // Moves the counter so that the next handle is 64. Its open still prints a line, but the seek
    // on it prints none.
    io().next_fd = 64;
    const std::uint32_t quiet = open("disc0:/d.bin", 1);
    seek(quiet, 1, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The raw line shows size=16 from the path, not the registered size of 1. The disc size is
    // 67584 = 33 * 2048: the one-byte file at sector 32 takes a whole sector, so the disc ends
    // after sector 32.
    EXPECT_EQ(err, "[io] sceIoDread file=\"ONE.BIN\" sector=32 size=1\n"
                   "[io] sceIoOpen fd=4 psp=\"disc0:/d.bin\"\n"
                   "[io] sceIoRead fd=4 size=20 read=10\n"
                   "[io] sceIoLseek fd=4 off=-3 whence=2 -> 7\n"
                   "[io] raw UMD open lbn=32 size=16 native=\"one.bin\"\n"
                   "[io] virtual UMD range fd=6 lbn=5 size=16 disc_size=67584\n"
                   "[io] sceIoOpen fd=64 psp=\"disc0:/d.bin\"\n");

    ::testing::internal::CaptureStderr();
    // The handle that the raw open of sector 32 received. Its end is 1, the registered size, not
    // the 16 in the path.
    const std::uint32_t raw = 5;
    seek(raw, 0, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io] sceIoLseek fd=5 off=0 whence=2 -> 1 (raw)\n");
}

// Covers a plain open, a failed open and a virtual range, which print lines when the switch is on.
TEST_F(FileHandles, NoDiagnosticLinesWithoutTheSwitch) {
    ScopedEnv diag("ORVIX_IO_DIAG", std::nullopt);
    write_file("d.bin", "0123456789");
    ::testing::internal::CaptureStderr();
    const std::uint32_t fd = open("disc0:/d.bin", 1);
    read(fd, 20);
    seek(fd, 0, 0);
    open("disc0:/nothing", 1);
    open("disc0:/sce_lbn0x5_size0x10", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace mox::test
