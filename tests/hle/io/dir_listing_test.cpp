/*
 * Checks directory listings through sceIoDopen, sceIoDread and sceIoDclose, and then the two
 * helpers that form and order the listed names. A test writes real files under the fixture's root,
 * opens the directory by a guest path and reads one 352-byte entry per call from guest memory.
 * Listing a file also registers it and gives it a run of sectors, so the tests follow next_sector
 * and registered_files along with the entries. Sectors are handed out in listing order starting at
 * 32, which makes the expected numbers depend on what was listed before.
 */
#include "hle/io/dir_listing.h"
#include "tests/hle/io/io_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;

// The fields of a guest entry that vary; list() checks that the others are zero.
struct Listed {
    std::string name;
    std::uint32_t mode = 0;
    std::uint64_t size = 0;
    std::uint32_t sector = 0;
};

// With the stream operator below, this lets EXPECT_EQ compare whole listings and print them
// readably when they differ.
bool operator==(const Listed& a, const Listed& b) {
    return a.name == b.name && a.mode == b.mode && a.size == b.size && a.sector == b.sector;
}

std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << "{" << l.name << " mode=" << std::hex << l.mode << std::dec << " size=" << l.size
               << " sector=" << l.sector << "}";
}

class DirListings : public IoFixture {
protected:
    // Every entry of a listing of path, read with sceIoDread until it returns 0.
    std::vector<Listed> list(const std::string& path) {
        // Errors have the top bit set, so a valid descriptor is below 0x80000000.
        const std::uint32_t fd = invoke(sceIoDopen, {guest_string(path)});
        EXPECT_LT(fd, 0x80000000u) << path;
        std::vector<Listed> out;
        // Each call returns 1 and fills one entry; 0 at the end, or an error value, stops the
        // loop.
        while (invoke(sceIoDread, {fd, scratch_buffer}) == 1) {
            orvix::GuestMemory& m = rt().memory;
            Listed l;
            l.name = m.read_c_string(scratch_buffer + 88, 257);
            l.mode = m.read32(scratch_buffer);
            // The size is 64 bits with its low word first: the low half is at offset 8 and the
            // high half at 12.
            l.size = (std::uint64_t{m.read32(scratch_buffer + 12)} << 32) | m.read32(scratch_buffer + 8);
            l.sector = m.read32(scratch_buffer + 64);
            EXPECT_EQ(m.read32(scratch_buffer + 4), 0u);
            // This loop, the next one and the single checks at 4, 344 and 348 cover the words
            // around the mode, size, sector and name, up to the end of the entry at 352.
            for (std::uint32_t at = 16; at < 64; at += 4) {
                EXPECT_EQ(m.read32(scratch_buffer + at), 0u) << at;
            }
            for (std::uint32_t at = 68; at < 88; at += 4) {
                EXPECT_EQ(m.read32(scratch_buffer + at), 0u) << at;
            }
            EXPECT_EQ(m.read32(scratch_buffer + 344), 0u);
            EXPECT_EQ(m.read32(scratch_buffer + 348), 0u);
            out.push_back(l);
        }
        EXPECT_EQ(invoke(sceIoDclose, {fd}), 0u);
        return out;
    }
};

constexpr std::uint32_t file_mode = 0x2000;
constexpr std::uint32_t dir_mode = 0x1000;

TEST_F(DirListings, FilesAreListedByUpperCaseNameAndGetSectorsInThatOrder) {
    write_file("disc/b.bin", std::string(5000, 'b'));
    write_file("disc/A.BIN", "");
    write_file("disc/a10", std::string(2048, 'a'));
    // A file takes its size in 2048-byte sectors, rounded up, and at least one. The empty A.BIN
    // takes 32, A10 fills exactly 33, and the 5000 bytes of B.BIN need three, 34 to 36, so the
    // next free sector is 37.
    const std::vector<Listed> expected = {
        {"A.BIN", file_mode, 0, 32}, // the dot sorts before the digit
        {"A10", file_mode, 2048, 33},
        {"B.BIN", file_mode, 5000, 34},
    };
    EXPECT_EQ(list("disc0:/disc"), expected);
    EXPECT_EQ(io().next_sector, 37u);
    EXPECT_EQ(io().registered_files.size(), 3u);
    EXPECT_EQ(list("disc0:/DISC/"), expected); // again, whatever the spelling: the same sectors
    EXPECT_EQ(list("umd0:disc"), expected);
    EXPECT_EQ(io().next_sector, 37u);
    EXPECT_EQ(io().registered_files.size(), 3u);
    EXPECT_EQ(io().sector_index.size(), 3u);
}

TEST_F(DirListings, ASubdirectoryIsListedWithoutSectors) {
    write_file("disc/SUB/inner.bin", "12345");
    write_file("disc/z.bin", "1");
    // The directory takes no sector, so Z.BIN gets the first one. The file inside SUB is
    // registered only when SUB itself is listed, and gets 33.
    EXPECT_EQ(list("disc0:/disc"), (std::vector<Listed>{{"SUB", dir_mode, 0, 0}, {"Z.BIN", file_mode, 1, 32}}));
    EXPECT_EQ(io().next_sector, 33u);
    EXPECT_EQ(list("disc0:/disc/sub"), (std::vector<Listed>{{"INNER.BIN", file_mode, 5, 33}}));
}

TEST_F(DirListings, EveryDeviceRegistersItsFiles) {
    write_file("SAVE/data.bin", "xyz");
    EXPECT_EQ(list("ms0:/SAVE"), (std::vector<Listed>{{"DATA.BIN", file_mode, 3, 32}}));
}

TEST_F(DirListings, AFileThatWouldPassTheLastSectorIsListedButNotRegistered) {
    write_file("disc/big.bin", std::string(5000, 'x'));
    write_file("disc/small.bin", "");
    // Room for one more sector. BIG.BIN needs three, which would pass the 32-bit limit, so it is
    // listed with size 0 and sector 0 and takes nothing. SMALL.BIN needs one and still fits.
    io().next_sector = 0xFFFFFFFEu;
    EXPECT_EQ(list("disc0:/disc"),
              (std::vector<Listed>{{"BIG.BIN", file_mode, 0, 0}, {"SMALL.BIN", file_mode, 0, 0xFFFFFFFEu}}));
    EXPECT_EQ(io().next_sector, 0xFFFFFFFFu);
    EXPECT_EQ(io().registered_files.size(), 1u);
}

TEST_F(DirListings, AListingIsASnapshotAndEndsWithoutTouchingTheBuffer) {
    write_file("disc/one.bin", "1");
    const std::uint32_t fd = invoke(sceIoDopen, {guest_string("disc0:/disc")});
    write_file("disc/two.bin", "2");                                      // after the open: not in the listing
    // 352 is 0x160, and 0x09FFFF00 plus 0x160 is 0x0A000060, past the end of RAM at 0x0A000000.
    EXPECT_EQ(invoke(sceIoDread, {fd, 0x09FFFF00}), io_error_bad_handle); // no room for 352 bytes
    ASSERT_EQ(invoke(sceIoDread, {fd, scratch_buffer}), 1u);              // the failed call did not advance
    EXPECT_EQ(rt().memory.read_c_string(scratch_buffer + 88, 16), "ONE.BIN");
    // A marker over the entry's first word. Both calls at the end of the listing must return 0 and
    // leave it there.
    rt().memory.write32(scratch_buffer, 0x5A5A5A5A);
    EXPECT_EQ(invoke(sceIoDread, {fd, scratch_buffer}), 0u);
    EXPECT_EQ(invoke(sceIoDread, {fd, scratch_buffer}), 0u);
    EXPECT_EQ(rt().memory.read32(scratch_buffer), 0x5A5A5A5Au);
    EXPECT_EQ(invoke(sceIoDclose, {fd}), 0u);
    EXPECT_EQ(invoke(sceIoDclose, {fd}), io_error_bad_handle);
    EXPECT_EQ(invoke(sceIoDread, {fd, scratch_buffer}), io_error_bad_handle);
}

TEST_F(DirListings, AnythingThatIsNoDirectoryGivesNoHandle) {
    write_file("file.bin", "1");
    const std::string unterminated(300, 'd');
    rt().memory.copy_in(scratch_strings + 0x10000, unterminated.data(), unterminated.size());
    EXPECT_EQ(invoke(sceIoDopen, {guest_string("disc0:/file.bin")}), io_error_no_entry);
    EXPECT_EQ(invoke(sceIoDopen, {guest_string("disc0:/none")}), io_error_no_entry);
    // Shortened as text, this path would be the game directory, which does open at the end of the
    // test; here it must give no handle.
    EXPECT_EQ(invoke(sceIoDopen, {guest_string("disc0:/x/../")}), io_error_no_entry);
    EXPECT_EQ(invoke(sceIoDopen, {scratch_strings + 0x10000}), io_error_no_entry);
    EXPECT_EQ(invoke(sceIoDopen, {outside_memory}), io_error_no_entry);
    // The failed opens used up no descriptor, so the successful one below still gets 3.
    EXPECT_EQ(io().next_fd, 3u);
    EXPECT_TRUE(io().open_dirs.empty());
    EXPECT_EQ(invoke(sceIoDopen, {guest_string("disc0:/")}), 3u); // the game directory itself
}

TEST_F(DirListings, TheDiagnosticLineNamesEachRegisteredFile) {
    write_file("disc/b.bin", std::string(5000, 'b'));
    make_dir("disc/sub");
    ScopedEnv diag("ORVIX_IO_DIAG", std::string("1"));
    ::testing::internal::CaptureStderr();
    list("disc0:/disc");
    // The second listing registers nothing new but prints its line again with the same sector, so
    // the line belongs to the reading of an entry. The subdirectory prints none.
    list("disc0:/disc");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io] sceIoDread file=\"B.BIN\" sector=32 size=5000\n"
                                                        "[io] sceIoDread file=\"B.BIN\" sector=32 size=5000\n");
}

TEST_F(DirListings, ANameAsListedOpensTheSameFile) {
    const fs::path name(u8"caf\u00e9 d\u00e9j\u00e0.bin");
    make_dir("disc");
    {
        // The inner block closes the stream, so the seven bytes are on disk before the directory
        // is opened.
        std::ofstream out(root() / "disc" / name, std::ios::binary);
        out << "accents";
    }
    const std::uint32_t dir = invoke(sceIoDopen, {guest_string("disc0:/disc")});
    ASSERT_EQ(invoke(sceIoDread, {dir, scratch_buffer}), 1u);
    const std::string listed = rt().memory.read_c_string(scratch_buffer + 88, 257);
    // Only the ASCII ends of the name are compared. The accented middle is checked by the open
    // below, which has to find the file from the listed bytes.
    EXPECT_EQ(listed.substr(0, 3), "CAF");
    EXPECT_EQ(listed.substr(listed.size() - 4), ".BIN");
    const std::uint32_t fd = open("disc0:/disc/" + listed, 1);
    ASSERT_LT(fd, 0x80000000u) << listed;
    // 16 bytes are asked for and 7 come back, the length of the text written above.
    EXPECT_EQ(read(fd, 16), 7u);
}

TEST(UpperFileName, TheLastElementWithOnlyAsciiLettersUpperCased) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Both kinds of slash end a directory element, digits and punctuation stay as they are, and a
    // path without a directory is its own last element.
    const Case cases[] = {
        {"dir/abc.Def", "ABC.DEF"},
        {"a/b/c10_x-y~z", "C10_X-Y~Z"},
        {"plain", "PLAIN"},
        {"dir/caf\xc3\xa9.bin", "CAF\xc3\xa9.BIN"}, // bytes outside a-z stay as they are
        {"dir\\back\\slash.txt", "SLASH.TXT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upper_file_name(fs::path(c.path)), c.name) << c.path;
    }
}

TEST(DirEntryLess, UpperCaseNamesByUnsignedBytesShorterPrefixFirst) {
    // Only the last elements take part in the comparison, so the paths need not exist and may name
    // different directories.
    const auto less = [](const char* a, const char* b) {
        return dir_entry_less(fs::directory_entry(fs::path(a)), fs::directory_entry(fs::path(b)));
    };
    EXPECT_TRUE(less("x/A.BIN", "x/a10")); // '.' (0x2E) before '1' (0x31)
    EXPECT_TRUE(less("x/a10", "x/b.bin"));
    EXPECT_TRUE(less("x/ab", "x/abc")); // a prefix first
    EXPECT_FALSE(less("x/abc", "x/ab"));
    EXPECT_TRUE(less("x/a", "x/_"));      // 'a' compares as 'A' (0x41), before '_' (0x5F)
    // A sort needs an order in which equal names are not less than each other in either direction;
    // otherwise std::sort would have undefined behavior.
    EXPECT_FALSE(less("x/Abc", "y/aBC")); // equal names: neither first
    EXPECT_FALSE(less("x/aBC", "y/Abc"));
    // This needs unsigned bytes: as a signed char 0xC3 is -61 and would sort before every letter.
    EXPECT_TRUE(less("x/z", "x/\xc3\xa9")); // 0xC3 sorts after every ASCII byte
}

} // namespace
} // namespace mox::test
