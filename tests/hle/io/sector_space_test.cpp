/*
 * Opens disc paths that name a start sector and a size instead of a file, and checks how a read
 * over such a range is put together from file bytes and zeros. Listing a directory comes first,
 * because that gives its files their sectors, in these tests from 32 up in 2048-byte units. A read
 * then advances the range's position through files, the slack behind them and empty space. The
 * byte counters are global, so the fixture keeps a snapshot and the tests compare the difference.
 * The last two tests add the environment switch that makes movie sectors read as nothing.
 */
#include "tests/hle/io/io_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <string>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;

// Bytes run from 1 to 251, so a zero in the buffer can't have come from a file. The pattern
// repeats after 251 bytes, and 2048 is no multiple of that (2048 % 251 is 40), so data taken from
// the wrong sector doesn't match either.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + seed) % 251 + 1); // never zero
    }
    return s;
}

DiscReadStats operator-(const DiscReadStats& a, const DiscReadStats& b) {
    return DiscReadStats{a.from_files - b.from_files, a.zero_filled - b.zero_filled,
                         a.zero_fill_events - b.zero_fill_events, a.short_reads - b.short_reads};
}

class SectorSpace : public IoFixture {
protected:
    // The base fixture is built before this member, so counts made by its constructor are already
    // in the snapshot.
    SectorSpace() : before_(disc_read_stats) {}

    void list(const std::string& path) {
        const std::uint32_t fd = invoke(sceIoDopen, {guest_string(path)});
        // A failed ASSERT leaves only this helper; the calling test goes on with no sectors
        // assigned.
        ASSERT_LT(fd, 0x80000000u);
        while (invoke(sceIoDread, {fd, scratch_buffer + 0x80000}) == 1) {
        }
        invoke(sceIoDclose, {fd});
    }
    // Returns the descriptor after checking that it became a virtual range. A path that starts at
    // a file's first sector can open as a host stream instead, and the reads would then test other
    // code.
    std::uint32_t open_range(std::uint32_t sector, std::uint64_t size) {
        char path[80];
        std::snprintf(path, sizeof path, "disc0:/sce_lbn0x%x_size0x%llx", sector,
                      static_cast<unsigned long long>(size));
        const std::uint32_t fd = open(path, 1);
        EXPECT_EQ(io().virtual_ranges.count(fd), 1u) << path;
        return fd;
    }
    // Marks the buffer with 0xEE so that zeros found after a read must have been written by it.
    void fill_buffer(std::size_t n) {
        const std::string marks(n, '\xEE');
        rt().memory.copy_in(scratch_buffer, marks.data(), n);
    }
    DiscReadStats counted() const { return disc_read_stats - before_; }

private:
    DiscReadStats before_;
};

// The expected numbers are totals since the test began, not those of the latest read.
void expect_counts(const DiscReadStats& c, std::uint64_t from_files, std::uint64_t zero_filled, std::uint64_t events,
                   std::uint64_t short_reads) {
    EXPECT_EQ(c.from_files, from_files);
    EXPECT_EQ(c.zero_filled, zero_filled);
    EXPECT_EQ(c.zero_fill_events, events);
    EXPECT_EQ(c.short_reads, short_reads);
}

TEST_F(SectorSpace, OneReadGivesAFilesEndItsSlackAndTheNextFile) {
    const std::string a = pattern(5000, 1);
    const std::string b = pattern(3000, 2);
    write_file("disc/a.bin", a);
    write_file("disc/b.bin", b);
    list("disc0:/disc"); // a.bin at sector 32 (three sectors), b.bin at 35
    const std::uint32_t fd = open_range(33, 0x10000);
    fill_buffer(5000);
    // Sector 33 is 2048 bytes into a.bin, which leaves 5000 - 2048 = 2952 bytes of it. Its three
    // sectors hold 6144 bytes, so 1144 zeros follow, and b.bin supplies the last 904 from offset
    // 4096 on.
    EXPECT_EQ(read(fd, 5000), 5000u);
    EXPECT_TRUE(guest_bytes(scratch_buffer, 2952) == a.substr(2048));
    EXPECT_TRUE(guest_bytes(scratch_buffer + 2952, 1144) == std::string(1144, '\0'));
    EXPECT_TRUE(guest_bytes(scratch_buffer + 4096, 904) == b.substr(0, 904));
    expect_counts(counted(), 2952 + 904, 1144, 1, 0);
    EXPECT_EQ(io().virtual_ranges.at(fd).position, 5000u);
    EXPECT_EQ(read(fd, 3000), 3000u); // the rest of b.bin, then the space after the last file
    // b.bin has 3000 - 904 = 2096 bytes left. The 904 zeros behind them still fall in its second
    // sector, whose slack is 4096 - 3000 = 1096 bytes.
    EXPECT_TRUE(guest_bytes(scratch_buffer, 3000) == b.substr(904) + std::string(904, '\0'));
    expect_counts(counted(), 3856 + 2096, 1144 + 904, 2, 0);
}

TEST_F(SectorSpace, TheLeadingSectorsReadAsZerosInOneSpan) {
    write_file("disc/a.bin", pattern(10, 3));
    list("disc0:/disc");
    const std::uint32_t fd = open_range(0, 0x20000);
    fill_buffer(0x10000);
    // 32 sectors of 2048 bytes are 0x10000 bytes, so this read stops exactly where the first file
    // starts. The whole gap counts as one zero-fill event, not one per sector.
    EXPECT_EQ(read(fd, 0x10000), 0x10000u);
    EXPECT_TRUE(guest_bytes(scratch_buffer, 0x10000) == std::string(0x10000, '\0'));
    expect_counts(counted(), 0, 0x10000, 1, 0);
    EXPECT_EQ(read(fd, 4), 4u); // sector 32 is a.bin
    EXPECT_TRUE(guest_bytes(scratch_buffer, 4) == pattern(4, 3));
}

TEST_F(SectorSpace, AnEmptySpaceReadsAsZerosAndAPositionPastItsEndReadsNothing) {
    const std::uint32_t low = open_range(5, 0x1000);
    fill_buffer(0x1000);
    EXPECT_EQ(read(low, 0x1000), 0x1000u);
    EXPECT_TRUE(guest_bytes(scratch_buffer, 0x1000) == std::string(0x1000, '\0'));
    EXPECT_EQ(read(low, 0x1000), 0u); // the range is used up
    // The range is two sectors long but starts at the highest 32-bit sector number, so its second
    // half has no sector number of its own.
    const std::uint32_t last = open_range(0xFFFFFFFFu, 0x1000);
    EXPECT_EQ(read(last, 0x1000), 0x1000u); // a span that starts in the last sector is one zero span
    expect_counts(counted(), 0, 0x2000, 2, 0);
    const std::uint32_t huge = open_range(0x10, 0xFFFFFFFFFFFFFFFFull);
    // One byte before the end of the range. Sector 0x10 begins at byte 0x8000, and adding this
    // position in 64 bits would wrap round to 0x7FFE, inside the leading zeros.
    EXPECT_EQ(seek(huge, -1, 2), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(read(huge, 16), 0u); // far past the end of the space, never wrapped back to its start
    expect_counts(counted(), 0, 0x2000, 2, 0);
}

TEST_F(SectorSpace, AShrunkOrVanishedFileEndsTheReadEarly) {
    write_file("disc/a.bin", pattern(3000, 4));
    write_file("disc/b.bin", pattern(100, 5));
    list("disc0:/disc"); // a.bin at 32, b.bin at 34
    write_file("disc/a.bin", pattern(1000, 4));
    const std::uint32_t fd = open_range(31, 0x2000);
    fill_buffer(4000);
    // Sector 31 gives 2048 zeros. The listing recorded 3000 bytes for a.bin but the host file now
    // has 1000, so the read ends there.
    EXPECT_EQ(read(fd, 4000), 2048u + 1000u);
    // The 952 bytes past the returned count are zero as well, though the buffer was marked. The
    // counters leave them out: zero_filled stays at 2048.
    EXPECT_TRUE(guest_bytes(scratch_buffer, 4000) ==
                std::string(2048, '\0') + pattern(1000, 4) + std::string(952, '\0'));
    expect_counts(counted(), 1000, 2048, 1, 1);

    fs::remove(root() / "disc" / "b.bin");
    const std::uint32_t gone = open("disc0:/sce_lbn0x22_size0x800", 1); // a first sector whose file is gone
    EXPECT_EQ(io().virtual_ranges.count(gone), 1u);
    EXPECT_EQ(read(gone, 100), 0u);
    expect_counts(counted(), 1000, 2048, 1, 1); // a failed open counts nowhere
    // The failed read leaves b.bin registered, so its sectors stay taken.
    EXPECT_EQ(io().registered_files.size(), 2u);
}

// The notice flag is global and outlives a test. Clearing it on both sides lets a test expect its
// own notice and keeps it from silencing a later one.
class MovieSuppression : public SectorSpace {
protected:
    MovieSuppression() { movie_notice_printed = false; }
    ~MovieSuppression() override { movie_notice_printed = false; }
};

TEST_F(MovieSuppression, MoviesSectorsReadAsNothingWithTheNoticeOnce) {
    write_file("x/MOVIES/A.BIN", pattern(1000, 6));
    write_file("x/MOVIES/INTRO.PMF", pattern(3000, 7));
    write_file("x/MOVIES/OTHER.pmf", pattern(3000, 8));
    list("disc0:/x/MOVIES"); // A.BIN at 32, INTRO.PMF at 33 and 34, OTHER.pmf at 35 and 36
    ScopedEnv skip("MOX_SKIP_MOVIES", std::string("1"));
    // The captured stderr is compared as a whole below, so no diagnostic lines may mix with the
    // notice.
    ScopedEnv diag("ORVIX_IO_DIAG", std::nullopt);
    ::testing::internal::CaptureStderr();

    const std::uint32_t inside = open_range(34, 0x1000);
    fill_buffer(100);
    EXPECT_EQ(read(inside, 100), 0u);
    EXPECT_TRUE(guest_bytes(scratch_buffer, 100) == std::string(100, '\0'));

    const std::uint32_t before = open_range(31, 0x4000);
    fill_buffer(8192);
    // 2048 zeros, 1000 bytes of A.BIN and 1048 of slack make 4096, where INTRO.PMF begins.
    // Stopping there isn't counted as a short read.
    EXPECT_EQ(read(before, 8192), 4096u); // zeros, A.BIN and its slack, then the movie stops the read
    EXPECT_TRUE(guest_bytes(scratch_buffer + 2048, 1000) == pattern(1000, 6));
    EXPECT_TRUE(guest_bytes(scratch_buffer + 3048, 5144) == std::string(5144, '\0'));
    expect_counts(counted(), 1000, 2048 + 1048, 2, 0);

    // Sector 36 is the second sector of OTHER.pmf, hence the pattern offset of 2048.
    const std::uint32_t other = open_range(36, 0x800);
    EXPECT_EQ(read(other, 10), 10u); // ".pmf" is not ".PMF"
    EXPECT_TRUE(guest_bytes(scratch_buffer, 10) == pattern(3000, 8).substr(2048, 10));
    // Two reads ran into the movie by now, yet the notice appears once.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io] suppressing movie sectors for \"INTRO.PMF\"\n");
    EXPECT_TRUE(movie_notice_printed);

    // Sector 0x21 is 33, the first of INTRO.PMF, so the path opens the file itself and bypasses
    // the check made for ranges.
    const std::uint32_t raw = open("disc0:/sce_lbn0x21_size0x800", 1); // a host stream is not suppressed
    EXPECT_EQ(io().open_files.count(raw), 1u);
    EXPECT_EQ(read(raw, 16), 16u);
}

TEST_F(MovieSuppression, TheSwitchIsReadAtEveryCheckAndOnlyMOVIESCounts) {
    write_file("x/MOVIES/INTRO.PMF", pattern(3000, 7));
    write_file("y/movies/intro.pmf", pattern(3000, 9));
    list("disc0:/x/MOVIES"); // 32 and 33
    list("disc0:/y/movies"); // 34 and 35
    // This descriptor stays open through all three settings, which shows that the switch isn't
    // remembered from the time of opening.
    const std::uint32_t upper = open_range(33, 0x800);
    {
        ScopedEnv skip("MOX_SKIP_MOVIES", std::nullopt);
        EXPECT_EQ(read(upper, 16), 16u);
    }
    ScopedEnv skip("MOX_SKIP_MOVIES", std::string("0"));
    const std::uint32_t lower = open_range(35, 0x800);
    EXPECT_EQ(read(lower, 16), 16u);
    EXPECT_TRUE(guest_bytes(scratch_buffer, 16) == pattern(3000, 9).substr(2048, 16));
    EXPECT_EQ(read(upper, 16), 0u); // set, whatever its value
}

} // namespace
} // namespace mox::test
