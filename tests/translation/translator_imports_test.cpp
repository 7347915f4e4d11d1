// The translator's reading of the import table: slots numbered densely module by module in entry order, rising with
// the stub address inside a module; imported variables and malformed entries are errors that name the entry.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/error.h"
#include "runtime/guest_memory.h"
#include "translation/translator/program_image.h"

namespace {

using orvix::GuestMemory;
using orvix::translator::read_import_stubs;

// Guest addresses of the entries, the module names and the NID lists, 4 KB apart so that what a
// test writes in one area does not reach the next.
constexpr std::uint32_t table = 0x08900000;
constexpr std::uint32_t names = 0x08901000;
constexpr std::uint32_t nids = 0x08902000;

// Host-side values of one entry; put_entry fixes the guest layout, so the order and padding here
// do not matter.
struct Entry {
    std::uint32_t name;
    // Counted in 32-bit words: 5 is an entry of 20 bytes, 6 one of 24.
    std::uint8_t length = 5;
    std::uint8_t variables = 0;
    std::uint16_t functions;
    std::uint32_t nid_table;
    std::uint32_t stubs;
};

// Writes the 20 bytes of a five-word entry whatever e.length says; the further words of a longer
// entry keep what memory held.
void put_entry(GuestMemory& m, std::uint32_t at, const Entry& e) {
    m.write32(at, e.name);
    m.write32(at + 4, 0x40010000); // version 0, attributes 0x4001
    m.write8(at + 8, e.length);
    m.write8(at + 9, e.variables);
    m.write16(at + 10, e.functions);
    m.write32(at + 12, e.nid_table);
    m.write32(at + 16, e.stubs);
}

void put_name(GuestMemory& m, std::uint32_t at, const char* text) { m.copy_in(at, text, std::strlen(text) + 1); }

// Returns the message of the error, or an empty string when the table is accepted, so that a
// missing error shows up as a text mismatch in the caller.
std::string error_of(const GuestMemory& m, std::uint32_t end) {
    try {
        read_import_stubs(m, table, end);
    } catch (const orvix::Error& e) {
        return e.what();
    }
    return "";
}

TEST(TranslatorImports, SlotsModuleByModuleInEntryOrder) {
    GuestMemory m(0x2000000);
    put_name(m, names, "IoFileMgrForUser");
    put_name(m, names + 32, "InterruptManager");
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The two lists use different number ranges, so a NID taken from the wrong module's list
        // is noticed. The second list has a third NID that its entry, with two functions, must not
        // turn into an import.
        m.write32(nids + 4 * i, 0x1000 + i);
        m.write32(nids + 64 + 4 * i, 0x2000 + i);
    }
    // The first module's stubs lie above the second's, as in the game's executable.
    put_entry(m, table, Entry{names, 5, 0, 3, nids, 0x08B0BD6C});
    put_entry(m, table + 20, Entry{names + 32, 5, 0, 2, nids + 64, 0x08B0B6B4});
    const auto stubs = read_import_stubs(m, table, table + 40);
    ASSERT_EQ(stubs.size(), 5u);
    EXPECT_EQ(stubs[0].module, "IoFileMgrForUser");
    EXPECT_EQ(stubs[0].slot, 0u);
    EXPECT_EQ(stubs[0].nid, 0x1000u);
    EXPECT_EQ(stubs[0].stub, 0x08B0BD6Cu);
    // Stubs are 8 bytes apart: 0x08B0BD6C + 2 * 8.
    EXPECT_EQ(stubs[2].stub, 0x08B0BD7Cu);
    EXPECT_EQ(stubs[3].module, "InterruptManager");
    // The slot count runs on from the first module's three, although this stub has the lower
    // address.
    EXPECT_EQ(stubs[3].slot, 3u);
    EXPECT_EQ(stubs[3].stub, 0x08B0B6B4u);
    EXPECT_EQ(stubs[4].nid, 0x2001u);
    EXPECT_EQ(stubs[4].slot, 4u);
}

TEST(TranslatorImports, LongerEntriesAreSteppedOverByTheirLength) {
    GuestMemory m(0x2000000);
    put_name(m, names, "sceCtrl");
    m.write32(nids, 0x6A2774F3);
    put_entry(m, table, Entry{names, 6, 0, 1, nids, 0x08B00000});
    // The first entry takes 24 bytes; a fixed step of 20 would read this one four bytes too early.
    put_entry(m, table + 24, Entry{names, 5, 0, 1, nids, 0x08B00008});
    const auto stubs = read_import_stubs(m, table, table + 44);
    ASSERT_EQ(stubs.size(), 2u);
    EXPECT_EQ(stubs[1].stub, 0x08B00008u);
}

TEST(TranslatorImports, ErrorsNameTheEntry) {
    GuestMemory m(0x2000000);
    put_name(m, names, "sceNet");
    // Entry 0 stays valid throughout, so each error about an entry must name entry 1, at
    // 0x08900000 + 20.
    put_entry(m, table, Entry{names, 5, 0, 1, nids, 0x08B00000});

    put_entry(m, table + 20, Entry{names, 5, 2, 1, nids, 0x08B00008});
    EXPECT_EQ(error_of(m, table + 40),
              "The import entry 1 at 0x08900014 (sceNet) imports 2 variables; imported variables are not supported");

    put_entry(m, table + 20, Entry{names, 3, 0, 1, nids, 0x08B00008});
    EXPECT_EQ(error_of(m, table + 40), "Malformed import entry 1 at 0x08900014: entry length of 3 words");

    put_entry(m, table + 20, Entry{0x12345678, 5, 0, 1, nids, 0x08B00008});
    EXPECT_EQ(error_of(m, table + 40),
              "Malformed import entry 1 at 0x08900014: module name pointer 0x12345678 does not reach a name");

    put_entry(m, table + 20, Entry{names, 5, 0, 4, 0x0C000000, 0x08B00008});
    EXPECT_EQ(error_of(m, table + 40), "Malformed import entry 1 at 0x08900014 (sceNet): NID table 0x0C000000 or "
                                       "stubs 0x08B00008 outside guest memory");

    // Ten bytes remain for entry 1. It still holds the NID table outside memory from the case
    // above, so this also pins that the length is checked first.
    EXPECT_EQ(error_of(m, table + 30), "Malformed import entry 1 at 0x08900014: the entry runs past the import table");

    // Valid taken alone; the clash is with entry 0's stub.
    put_entry(m, table + 20, Entry{names, 5, 0, 1, nids, 0x08B00000});
    EXPECT_EQ(error_of(m, table + 40), "Malformed import table: two imports share the stub 0x08B00000");

    EXPECT_EQ(error_of(m, table - 4), "Malformed import table: stub_end 0x088FFFFC lies below stub_top 0x08900000");
}

} // namespace
