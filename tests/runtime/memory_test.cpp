/*
 * Pins down how GuestMemory maps guest addresses: RAM starts at 0x08000000, and a 2 MiB EDRAM
 * array appears four times in the 8 MiB window from 0x04000000. Tests usually store through one
 * address or path and load through another, or look straight into the host arrays, so that a
 * matching mistake in a store and its load would still show. Failing calls are run through
 * error_of and compared as whole text with outside. Two naming rules run through the expected
 * errors: plain loads and stores name the first byte that falls outside, while block operations
 * and translate_address name the start of the range as passed.
 */
#include "base/error.h"
#include "runtime/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using orvix::GuestMemory;

namespace {

// Added to the RAM base 0x08000000, the sizes give the first address past RAM: 0x0A000000 for 32
// MiB and 0x0C000000 for 64 MiB. The edge cases below are built around these two ends.
constexpr std::uint32_t mib32 = 0x2000000;
constexpr std::uint32_t mib64 = 0x4000000;

// The Error text a call raises, or "no error".
std::string error_of(const std::function<void()>& call) {
    // Only orvix::Error is turned into text. Another exception type escapes and fails the test,
    // and a call that raises nothing yields a string that cannot equal an expected message.
    try {
        call();
    } catch (const orvix::Error& e) {
        return e.what();
    }
    return "no error";
}

// The address is passed as text, so the comparison also fixes its format: 0x and eight upper-case
// digits with leading zeros.
std::string outside(const char* address) {
    return std::string("Guest memory access outside PSP RAM/EDRAM at ") + address;
}

class Memory : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so tests start from fresh memory.
    // Several of them count on untouched bytes reading as zero.
    std::unique_ptr<GuestMemory> mem = std::make_unique<GuestMemory>(mib32);
};

} // namespace

TEST(GuestMemoryConstruction, OnlyThirtyTwoOrSixtyFourMiB) {
    EXPECT_EQ(error_of([] { GuestMemory m(0x3000000); }), "PSP RAM size must be 32 MiB or 64 MiB");
    EXPECT_EQ(error_of([] { GuestMemory m(0); }), "PSP RAM size must be 32 MiB or 64 MiB");
    GuestMemory m(mib64);
    EXPECT_EQ(m.ram().size(), mib64);
    EXPECT_EQ(m.edram().size(), 0x200000u);
    EXPECT_EQ(m.ram_data, m.ram().data());
    // Each limit is the last RAM offset at which a value of that width still fits whole. For 32
    // bits that is 0x4000000 - 4 = 0x3FFFFFC, or guest address 0x0BFFFFFC, the word read at the
    // end of this test.
    EXPECT_EQ(m.ram_limit8, mib64 - 1);
    EXPECT_EQ(m.ram_limit16, mib64 - 2);
    EXPECT_EQ(m.ram_limit32, mib64 - 4);
    EXPECT_FALSE(m.write_watch);
    EXPECT_EQ(m.read32(0x0BFFFFFC), 0u);
}

TEST_F(Memory, HighAddressBitsNameTheSameRamByte) {
    // These differ only in the top three bits; masking with 0x1FFFFFFF turns all four into
    // 0x08800000.
    const std::uint32_t aliases[] = {0x08800000, 0x48800000, 0x88800000, 0xA8800000};
    std::uint8_t value = 1;
    for (std::uint32_t writer : aliases) {
        mem->write8(writer, value);
        for (std::uint32_t reader : aliases) {
            EXPECT_EQ(mem->read8(reader), value) << std::hex << writer << " read at " << reader;
        }
        // A new value per writer keeps a byte left by an earlier alias from passing. The fourth
        // and last writer stores 4, which is then found at RAM offset 0x08800000 - 0x08000000 =
        // 0x800000.
        ++value;
    }
    EXPECT_EQ(mem->ram()[0x800000], 4);
}

TEST_F(Memory, EdramIsMirroredFourTimesInItsWindow) {
    // The offset in the window is 0x200010, and modulo the 0x200000 bytes of EDRAM it becomes
    // 0x10. The other mirrors must show the same word, and the byte at 0x10 is its lowest, 0x0D.
    mem->write32(0x04200010, 0xCAFEF00D);
    for (std::uint32_t reader : {0x04000010u, 0x04400010u, 0x04600010u, 0x44000010u, 0x84600010u}) {
        EXPECT_EQ(mem->read32(reader), 0xCAFEF00Du) << std::hex << reader;
        EXPECT_EQ(mem->read32_checked(reader), 0xCAFEF00Du) << std::hex << reader;
    }
    EXPECT_EQ(mem->edram()[0x10], 0x0D);
}

TEST_F(Memory, AccessesOutsideBothRegionsRaiseNamingTheAddress) {
    // The rows include the addresses just before and just after each region. The first byte is
    // already outside in every row, so the error names the passed address whatever the width.
    const struct {
        std::uint32_t addr;
        const char* name;
    } cases[] =
        {
            {0x00000000, "0x00000000"}, {0x03FFFFFF, "0x03FFFFFF"}, {0x04800000, "0x04800000"},
            {0x07FFFFFF, "0x07FFFFFF"}, {0x0A000000, "0x0A000000"}, {0x1FFFFFFF, "0x1FFFFFFF"},
            {0x8A000000, "0x8A000000"}, // named as passed, not masked
        };
    for (const auto& c : cases) {
        const std::string want = outside(c.name);
        EXPECT_EQ(error_of([&] { mem->read8(c.addr); }), want);
        EXPECT_EQ(error_of([&] { mem->read16(c.addr); }), want);
        EXPECT_EQ(error_of([&] { mem->read32(c.addr); }), want);
        EXPECT_EQ(error_of([&] { mem->write8(c.addr, 1); }), want);
        EXPECT_EQ(error_of([&] { mem->write16(c.addr, 1); }), want);
        EXPECT_EQ(error_of([&] { mem->write32(c.addr, 1); }), want);
        EXPECT_EQ(error_of([&] { mem->read32_checked(c.addr); }), want);
        EXPECT_EQ(error_of([&] { mem->translate_address(c.addr, 1); }), want);
    }
}

// Accesses at the ends of RAM and EDRAM: the direct path up to the last whole value, then byte by byte, naming the
// first byte outside.
TEST(GuestMemoryEdges, PlainAndCheckedPathsAtTheEndsOfEachRegion) {
    struct Case {
        std::uint32_t ram_size;
        int width;
        std::uint32_t addr;
        // Just the address part of the message. It differs from addr when the access starts
        // inside: four bytes at 0x09FFFFFE have two in RAM, and the third, 0x0A000000, is named.
        // At 0x07FFFFFE the first byte fails, although the last two would lie in RAM.
        const char* error; // nullptr: works
    };
    const Case cases[] = {
        {mib32, 1, 0x09FFFFFF, nullptr},      {mib32, 1, 0x0A000000, "0x0A000000"},
        {mib32, 2, 0x09FFFFFE, nullptr},      {mib32, 2, 0x09FFFFFF, "0x0A000000"},
        {mib32, 4, 0x09FFFFFC, nullptr},      {mib32, 4, 0x09FFFFFE, "0x0A000000"},
        {mib64, 1, 0x0BFFFFFF, nullptr},      {mib64, 1, 0x0C000000, "0x0C000000"},
        {mib64, 4, 0x0BFFFFFD, "0x0C000000"}, {mib64, 4, 0x0A000000, nullptr},
        {mib32, 4, 0x047FFFFC, nullptr},      {mib32, 4, 0x047FFFFE, "0x04800000"},
        {mib32, 2, 0x047FFFFF, "0x04800000"}, {mib32, 4, 0x041FFFFE, nullptr},
        {mib32, 4, 0x07FFFFFE, "0x07FFFFFE"}, {mib32, 4, 0x03FFFFFE, "0x03FFFFFE"},
    };
    for (const Case& c : cases) {
        GuestMemory mem(c.ram_size);
        // Cut to the access width so that the loaded value can be compared directly: 0x3344 for
        // two bytes, 0x44 for one.
        const std::uint32_t value = 0x11223344u & (c.width == 4 ? 0xFFFFFFFFu : c.width == 2 ? 0xFFFFu : 0xFFu);
        auto write = [&](bool checked) {
            switch (c.width) {
            case 1: checked ? mem.write8_checked(c.addr, value) : mem.write8(c.addr, value); break;
            case 2: checked ? mem.write16_checked(c.addr, value) : mem.write16(c.addr, value); break;
            default: checked ? mem.write32_checked(c.addr, value) : mem.write32(c.addr, value); break;
            }
        };
        auto read = [&](bool checked) -> std::uint32_t {
            switch (c.width) {
            case 1: return checked ? mem.read8_checked(c.addr) : mem.read8(c.addr);
            case 2: return checked ? mem.read16_checked(c.addr) : mem.read16(c.addr);
            default: return checked ? mem.read32_checked(c.addr) : mem.read32(c.addr);
            }
        };
        for (bool checked : {false, true}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.addr << " width " << c.width << " checked " << checked);
            if (c.error == nullptr) {
                // Both passes use the same memory, so without this the second could read back what
                // the first had stored even if its own write did nothing.
                mem.zero(c.addr, c.width);
                write(checked);
                EXPECT_EQ(read(checked), value);
                // Reading through the other path shows that both agree on where the bytes lie,
                // including across the mirror boundary at 0x041FFFFE.
                EXPECT_EQ(read(!checked), value);
            } else {
                EXPECT_EQ(error_of([&] { write(checked); }), outside(c.error));
                EXPECT_EQ(error_of([&] { read(checked); }), outside(c.error));
            }
        }
    }
}

TEST_F(Memory, MultiByteAccessesOverTheEdramMirrorBoundaryWrap) {
    // The low byte 0xAA goes to the last EDRAM offset, and the high byte, at 0x04200000, comes
    // back round to offset 0.
    mem->write16(0x041FFFFF, 0xBBAA);
    EXPECT_EQ(mem->edram()[0x1FFFFF], 0xAA);
    EXPECT_EQ(mem->edram()[0], 0xBB);
    EXPECT_EQ(mem->read16(0x041FFFFF), 0xBBAAu);
    mem->write32(0x045FFFFD, 0x44332211); // another mirror: wraps to offset 0 as well
    EXPECT_EQ(mem->read32(0x041FFFFD), 0x44332211u);
    EXPECT_EQ(mem->edram()[0x000000], 0x44);
}

TEST_F(Memory, FailedMultiByteStoreWritesNothing) {
    // A known value in the last two bytes of RAM. A word store at 0x09FFFFFE that wrote before
    // checking would leave 0x3344 here, so all bytes must be checked before the first is stored.
    mem->write16(0x09FFFFFE, 0xBBAA);
    EXPECT_EQ(error_of([&] { mem->write32(0x09FFFFFE, 0x11223344); }), outside("0x0A000000"));
    EXPECT_EQ(error_of([&] { mem->write32_checked(0x09FFFFFE, 0x11223344); }), outside("0x0A000000"));
    EXPECT_EQ(error_of([&] { mem->write16(0x09FFFFFF, 0x1122); }), outside("0x0A000000"));
    EXPECT_EQ(mem->read16(0x09FFFFFE), 0xBBAAu);
    EXPECT_EQ(error_of([&] { mem->write32(0x047FFFFE, 0x11223344); }), outside("0x04800000"));
    EXPECT_EQ(mem->edram()[0x1FFFFE], 0);
}

TEST_F(Memory, UnalignedReadsAreLittleEndian) {
    const std::uint8_t bytes[] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65};
    mem->copy_in(0x08001000, bytes, sizeof bytes);
    // Bytes 1 to 4 are 21 32 43 54, and the lowest address supplies the lowest byte, giving
    // 0x54433221.
    EXPECT_EQ(mem->read32(0x08001001), 0x54433221u);
    EXPECT_EQ(mem->read16(0x08001003), 0x5443u);
    EXPECT_EQ(mem->read32_checked(0x08001001), 0x54433221u);
    mem->write32(0x08001003, 0xA1B2C3D4);
    EXPECT_EQ(mem->read8(0x08001003), 0xD4u);
    EXPECT_EQ(mem->read8(0x08001006), 0xA1u);
}

TEST(GuestMemoryRanges, RangeRuleAndHostPointer) {
    GuestMemory mem(mib32);
    // An empty range may sit right at the end of RAM (0x0A000000, length 0) but not at the end of
    // the EDRAM window (0x04800000, length 0). The lengths of all ones guard against a wrapping
    // sum: 0x08000000 plus that length overflows 64 bits to 0x07FFFFFF, which would look like an
    // end below the limit.
    const struct {
        std::uint32_t addr;
        std::uint64_t len;
        bool valid;
        // Whether host_pointer gives a non-null result. It needs the range to be contiguous in the
        // host array, so the 0x200000 bytes from 0x04000000 qualify but the valid 0x800000 do not.
        bool pointer;
    } cases[] = {
        {0x041FFFFE, 4, true, false}, // over the mirror boundary: valid, but no single host span
        {0x041FFFFC, 4, true, true},
        {0x047FFFFF, 1, true, true},
        {0x047FFFFF, 2, false, false},
        {0x04000000, 0x800000, true, false},
        {0x04000000, 0x200000, true, true},
        {0x04800000, 0, false, false},
        {0x08000000, mib32, true, true},
        {0x08000001, mib32, false, false},
        {0x0A000000, 0, true, true},
        {0x0A000000, 1, false, false},
        {0x09FFFFFF, 1, true, true},
        {0x88000000, 4, true, true},
        {0x07FFFFFF, 2, false, false},
        {0x00000000, 0, false, false},
        {0x08000000, ~std::uint64_t{0}, false, false},
        {0x04000000, ~std::uint64_t{0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.addr << " len " << c.len);
        EXPECT_EQ(mem.is_valid_range(c.addr, c.len), c.valid);
        EXPECT_EQ(mem.host_pointer(c.addr, c.len) != nullptr, c.pointer);
    }
    EXPECT_EQ(mem.host_pointer(0x84600010, 4), mem.edram().data() + 0x10);
    EXPECT_EQ(mem.host_pointer(0x08000010, 4), mem.ram().data() + 0x10);
    // With 64 MiB the end moves to 0x0C000000, so 0x0A000000 becomes ordinary RAM.
    GuestMemory big(mib64);
    EXPECT_TRUE(big.is_valid_range(0x0C000000, 0));
    EXPECT_FALSE(big.is_valid_range(0x0C000000, 1));
    EXPECT_TRUE(big.is_valid_range(0x0A000000, 1));
}

TEST_F(Memory, TranslateAddress) {
    const orvix::GuestLocation e = mem->translate_address(0x44600004, 1);
    EXPECT_EQ(e.region, orvix::MemoryRegion::Edram);
    EXPECT_EQ(e.offset, 4u);
    const orvix::GuestLocation r = mem->translate_address(0x88804000, 4);
    EXPECT_EQ(r.region, orvix::MemoryRegion::Ram);
    EXPECT_EQ(r.offset, 0x804000u);
    // The start of the range is named here, where read32 at the same address would name
    // 0x0A000000.
    EXPECT_EQ(error_of([&] { mem->translate_address(0x09FFFFFE, 4); }), outside("0x09FFFFFE"));
}

// lwl, lwr, swl and swr over the word 0x44332211 (bytes 11 22 33 44) with the register 0xAABBCCDD.
TEST(GuestMemoryUnaligned, WordMergesInRamAndEdram) {
    const struct {
        // k is the byte position within the word. For k = 1, lwl puts bytes 11 22 in the top half
        // of the register (0x2211CCDD) and lwr puts 22 33 44 in its low three bytes (0xAA443322).
        // swl stores the register's top half in bytes 0 and 1 (0x4433AABB), and swr stores its low
        // three bytes from byte 1 on (0xBBCCDD11).
        std::uint32_t k, lwl, lwr, swl, swr;
    } cases[] = {
        {0, 0x11BBCCDD, 0x44332211, 0x443322AA, 0xAABBCCDD},
        {1, 0x2211CCDD, 0xAA443322, 0x4433AABB, 0xBBCCDD11},
        {2, 0x332211DD, 0xAABB4433, 0x44AABBCC, 0xCCDD2211},
        {3, 0x44332211, 0xAABBCC44, 0xAABBCCDD, 0xDD332211},
    };
    GuestMemory mem(mib32);
    const std::uint32_t reg = 0xAABBCCDD;
    // The first RAM word, the last RAM word, an EDRAM word and an EDRAM mirror.
    for (std::uint32_t word : {0x08000000u, 0x09FFFFFCu, 0x04000100u, 0x44600200u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << word << " k " << c.k);
            const std::uint32_t addr = word + c.k;
            mem.write32(word, 0x44332211);
            EXPECT_EQ(mem.load_word_left(addr, reg), c.lwl);
            EXPECT_EQ(mem.load_word_right(addr, reg), c.lwr);
            mem.store_word_left(addr, reg);
            EXPECT_EQ(mem.read32(word), c.swl);
            // swl has just changed the word, so it is restored before swr merges into it.
            mem.write32(word, 0x44332211);
            mem.store_word_right(addr, reg);
            EXPECT_EQ(mem.read32(word), c.swr);
        }
    }
    // The error names the aligned word that holds the address: 0x0A000001 rounds down to
    // 0x0A000000, and 0x07FFFFFF to 0x07FFFFFC.
    EXPECT_EQ(error_of([&] { mem.load_word_left(0x0A000001, reg); }), outside("0x0A000000"));
    EXPECT_EQ(error_of([&] { mem.store_word_right(0x07FFFFFF, reg); }), outside("0x07FFFFFC"));
}

TEST_F(Memory, BlockCopiesFollowTheEdramMirror) {
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6};
    // Window offset 0x5FFFFD is array offset 0x1FFFFD, so 1 2 3 fill the end of EDRAM and 4 5 6
    // continue from offset 0. The copy back starts in a different mirror.
    mem->copy_in(0x045FFFFD, data.data(), data.size());
    EXPECT_EQ(mem->edram()[0x1FFFFD], 1);
    EXPECT_EQ(mem->edram()[0x1FFFFF], 3);
    EXPECT_EQ(mem->edram()[0], 4);
    EXPECT_EQ(mem->edram()[2], 6);
    std::vector<std::uint8_t> back(6, 0xEE);
    mem->copy_out(0x041FFFFD, back.data(), back.size());
    EXPECT_EQ(back, data);
    // These are the last two bytes of the window, so the clearing must stop there and leave offset
    // 0 alone.
    mem->zero(0x047FFFFE, 2);
    EXPECT_EQ(mem->edram()[0x1FFFFE], 0);
    EXPECT_EQ(mem->edram()[0x1FFFFF], 0);
    EXPECT_EQ(mem->edram()[0], 4);
    // The whole window is one valid range: eight MiB through a two-MiB array.
    std::vector<std::uint8_t> window(0x800000, 0x5A);
    mem->copy_in(0x04000000, window.data(), window.size());
    EXPECT_EQ(mem->read8(0x041FFFFF), 0x5Au);
}

TEST_F(Memory, BlockOperationsCheckTheWholeRangeFirst) {
    const std::vector<std::uint8_t> data(8, 0x77);
    std::vector<std::uint8_t> out(8, 0);
    // The first four bytes would fit, yet the error names the start of the range and nothing is
    // copied; the two zero reads below confirm that.
    EXPECT_EQ(error_of([&] { mem->copy_in(0x047FFFFC, data.data(), data.size()); }), outside("0x047FFFFC"));
    EXPECT_EQ(error_of([&] { mem->copy_in(0x09FFFFFC, data.data(), data.size()); }), outside("0x09FFFFFC"));
    EXPECT_EQ(error_of([&] { mem->copy_out(0x89FFFFFC, out.data(), out.size()); }), outside("0x89FFFFFC"));
    EXPECT_EQ(error_of([&] { mem->zero(0x07FFFFFC, 8); }), outside("0x07FFFFFC"));
    // A length of zero does not skip the address check. Below, a null source is accepted with
    // length 0 at a valid address, and an empty clear is accepted right at the end of RAM.
    EXPECT_EQ(error_of([&] { mem->copy_in(0x00000000, data.data(), 0); }), outside("0x00000000"));
    EXPECT_EQ(mem->read32(0x047FFFFC), 0u);
    EXPECT_EQ(mem->read32(0x09FFFFFC), 0u);
    mem->copy_in(0x08000000, nullptr, 0);
    mem->zero(0x0A000000, 0);
    mem->copy_in(0x09FFFFF8, data.data(), data.size());
    mem->copy_out(0x09FFFFF8, out.data(), out.size());
    EXPECT_EQ(out, data);
    // Starts one byte into the word, so its first byte keeps 0x77 and the other seven copied bytes
    // are cleared.
    mem->zero(0x09FFFFF9, 7);
    EXPECT_EQ(mem->read32(0x09FFFFF8), 0x77u);
}

TEST_F(Memory, ReadCString) {
    const char text[] = "abc"; // four bytes with the zero
    mem->copy_in(0x08000100, text, 4);
    mem->copy_in(0x09FFFFFD, "xyz", 3); // runs into the end of RAM
    const struct {
        std::uint32_t addr;
        // The most bytes that may be examined, counting the zero. At 0x09FFFFFD a limit of 3 uses
        // up RAM without finding one, so the string is unterminated; a limit of 4 reaches for
        // 0x0A000000 and raises the access error instead.
        std::uint64_t n;
        const char* want;
        const char* error;
    } cases[] = {
        {0x08000100, 4, "abc", nullptr},
        {0x08000100, 100, "abc", nullptr},
        {0x08000101, 3, "bc", nullptr}, // zero at position n-1
        {0x08000100, 3, nullptr, "Unterminated guest string at 0x08000100"},
        {0x08000100, 0, nullptr, "Unterminated guest string at 0x08000100"},
        {0x08000103, 1, "", nullptr},
        {0x09FFFFFD, 3, nullptr, "Unterminated guest string at 0x09FFFFFD"},
        {0x09FFFFFD, 4, nullptr, "Guest memory access outside PSP RAM/EDRAM at 0x0A000000"},
        {0x00001000, 4, nullptr, "Guest memory access outside PSP RAM/EDRAM at 0x00001000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.addr << " n " << c.n);
        if (c.error == nullptr) {
            EXPECT_EQ(mem->read_c_string(c.addr, c.n), c.want);
        } else {
            EXPECT_EQ(error_of([&] { mem->read_c_string(c.addr, c.n); }), c.error);
        }
    }
    std::vector<char> longer(200, 'q');
    // The zero is the 200th byte, the last one the limit allows, leaving 199 characters.
    longer.back() = '\0';
    mem->copy_in(0x08002000, longer.data(), longer.size());
    EXPECT_EQ(mem->read_c_string(0x08002000, 200), std::string(199, 'q'));
}

TEST_F(Memory, ReadTextField) {
    // The literal is exactly eight bytes: abc, a zero, def and the closing zero.
    mem->copy_in(0x08000100, "abc\0def", 8);
    mem->copy_in(0x09FFFFFD, "xyz", 3); // runs into the end of RAM
    EXPECT_EQ(mem->read_text_field(0x08000100, 8), "abc");
    EXPECT_EQ(mem->read_text_field(0x08000100, 2), "ab"); // a full field needs no zero
    EXPECT_EQ(mem->read_text_field(0x08000104, 3), "def");
    // An empty field gives an empty string, whereas read_c_string with a limit of 0 raises.
    EXPECT_EQ(mem->read_text_field(0x08000100, 0), "");
    EXPECT_EQ(mem->read_text_field(0x09FFFFFD, 3), "xyz");
    EXPECT_EQ(error_of([&] { mem->read_text_field(0x09FFFFFD, 4); }),
              "Guest memory access outside PSP RAM/EDRAM at 0x0A000000");
}
