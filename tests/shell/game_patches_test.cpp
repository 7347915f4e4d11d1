// The game's patches and probes in a 32 MiB guest: the two menu tables among the game's own bytes, the option value,
// the cursor flag, the HUD list range and the record probe on both memory paths.
#include "base/error.h"
#include "runtime/runtime.h"
#include "shell/game_patches.h"
#include "translation/game_sites.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace mox {
namespace {

constexpr std::uint32_t ram_size = 0x2000000;
// A non-zero pattern marks bytes that a patch must leave alone; zero could be mistaken for
// untouched fresh memory.
constexpr std::uint8_t filler = 0xA5;

// The patch state is global, so it is reset on both sides of each test. The destructor body runs
// before rt_ is destroyed, so the reset comes while the kept runtime still exists.
class GamePatches : public ::testing::Test {
protected:
    GamePatches() { reset_game_patch_state(); }
    ~GamePatches() override { reset_game_patch_state(); }

    std::uint32_t word(std::uint32_t address) { return rt_.memory.read32_checked(address); }
    // The end address is exclusive.
    void fill(std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t a = from; a < to; ++a) {
            rt_.memory.write8_checked(a, filler);
        }
    }
    // With all three limits at 0 no address passes the bounds test of the fast path, so accesses
    // take the checked one. The view points into rt_ and sees later writes to its memory.
    orvix::HotState view(bool fast) {
        const orvix::GuestMemory& m = rt_.memory;
        return orvix::HotState{
            &rt_, rt_.memory.ram_data, fast ? m.ram_limit8 : 0, fast ? m.ram_limit16 : 0, fast ? m.ram_limit32 : 0,
            false};
    }

    orvix::Runtime rt_{ram_size};
};

TEST_F(GamePatches, MenuTablesAreWrittenWordByWordAmongTheGamesBytes) {
    // The links of the nine items (up, down, left, right) as the game's menus need them.
    const std::int32_t first[9][4] = {{-1, 6, 5, 2}, {-1, 7, 1, 3}, {-1, 8, 2, 4}, {-1, 8, 3, 5}, {-1, 9, 4, 1},
                                      {1, -1, 9, 7}, {2, -1, 6, 8}, {4, -1, 7, 9}, {5, -1, 8, 6}};
    const std::int32_t second[9][4] = {{-1, 6, 5, 2}, {-1, 7, 1, 3}, {-1, 8, 2, 4}, {-1, 9, 3, 5}, {-1, 9, 4, 1},
                                       {1, -1, 9, 7}, {2, -1, 6, 8}, {3, -1, 7, 9}, {4, -1, 8, 6}};
    // Holds every word the patch should write, keyed by address. Addresses missing from the map
    // must still contain the filler.
    std::map<std::uint32_t, std::uint32_t> expected;
    const auto table = [&](std::uint32_t base, const std::int32_t(&links)[9][4]) {
        for (std::uint32_t k = 0; k < 9; ++k) {
            for (std::uint32_t d = 0; d < 4; ++d) {
                // Items are 24 bytes apart but have only 16 bytes of links, which leaves 8 bytes
                // of the game's own data after each. A link of -1 is stored as 0xFFFFFFFF.
                expected[base + 0x20 + 24 * k + 4 * d] = static_cast<std::uint32_t>(links[k][d]);
            }
        }
        // The two closing words fall between the links of the eighth and ninth items. For the
        // first table, 0x08B58F14 + 0xD8 is 0x08B58FEC, the very base of the second, whose own
        // links begin 0x20 further on.
        expected[base + 0xD8] = 9;
        expected[base + 0xDC] = 0x08B31C38;
    };
    table(0x08B58F14, first);
    table(0x08B58FEC, second);

    const std::uint32_t from = 0x08B58E00, to = 0x08B59200;
    fill(from, to);
    // The installer writes only while this global flag is set. It is cleared straight after the
    // call so that later tests start without it.
    orvix::set_game_sites_found(true);
    install_game_tables(rt_);
    orvix::set_game_sites_found(false);
    for (std::uint32_t a = from; a < to; a += 4) {
        const auto it = expected.find(a);
        const std::uint32_t want = it != expected.end() ? it->second : 0xA5A5A5A5u;
        EXPECT_EQ(word(a), want) << std::hex << a;
    }
    EXPECT_EQ(word(0x08B58F34), 0xFFFFFFFFu);
    EXPECT_EQ(word(0x08B58F40), 2u);
    EXPECT_EQ(word(0x08B58FEC), 9u);
    EXPECT_EQ(word(0x08B58FF0), 0x08B31C38u);
    // The 8-byte gap after the first item's links, checked byte by byte.
    for (std::uint32_t a = 0x08B58F44; a <= 0x08B58F4B; ++a) {
        EXPECT_EQ(rt_.memory.read8_checked(a), filler) << std::hex << a;
    }
    EXPECT_EQ(word(0x08B590C4), 9u);
    EXPECT_EQ(word(0x08B590C8), 0x08B31C38u);
}

TEST_F(GamePatches, MenuTablesAreNotWrittenForAnotherProgram) {
    fill(0x08B58E00, 0x08B59200);
    install_game_tables(rt_); // no registration table recorded the game
    for (std::uint32_t a = 0x08B58E00; a < 0x08B59200; a += 4) {
        EXPECT_EQ(word(a), 0xA5A5A5A5u) << std::hex << a;
    }
}

TEST_F(GamePatches, OptionValuesUpTo4AreWrittenWithTheirFlag) {
    struct Case {
        std::uint32_t value;
        bool written;
    };
    for (const Case c : {Case{5, false}, Case{0xFFFFFFFF, false}, Case{4, true}, Case{0, true}}) {
        // Both places get fresh markers on each pass, so a value written by one case cannot pass
        // for the result of the next.
        rt_.memory.write32_checked(0x08B59B5C, 0x11111111);
        rt_.memory.write8_checked(0x08B58DE0, 0x22);
        set_guest_option_value(rt_, c.value);
        EXPECT_EQ(word(0x08B59B5C), c.written ? c.value : 0x11111111u) << c.value;
        EXPECT_EQ(rt_.memory.read8_checked(0x08B58DE0), c.written ? 1u : 0x22u) << c.value;
    }
}

// The memory already holds 7 when the first call returns false, so that result comes from the lack
// of a kept runtime. Later calls read the byte anew each time.
TEST_F(GamePatches, TheCursorFlagIsReadOnlyOnceARuntimeIsKept) {
    rt_.memory.write8_checked(0x08B8EE51, 7);
    EXPECT_FALSE(guest_flag_set());
    keep_guest_context(rt_);
    EXPECT_TRUE(guest_flag_set());
    rt_.memory.write8_checked(0x08B8EE51, 0);
    EXPECT_FALSE(guest_flag_set());
}

TEST_F(GamePatches, TheLatchedRangeBecomesActiveAtTheCommit) {
    keep_guest_context(rt_);
    // The start is written with bit 0x40000000 set, yet the active range begins at 0x08A00000. The
    // current list address gets no such treatment: 0x48A00000 counts as outside. The end is
    // exclusive.
    rt_.memory.write32_checked(0x08B8EBD0, 0x48A00000);
    latch_hud_range_start();
    rt_.memory.write32_checked(0x08B8EBD0, 0x08A10000);
    latch_hud_range_end();
    set_current_list_address(0x08A00000);
    EXPECT_FALSE(current_list_in_hud_range()); // not committed yet

    commit_hud_range();
    struct Case {
        std::uint32_t address;
        bool inside;
    };
    for (const Case c : {Case{0x08A00000, true}, Case{0x08A0FFFC, true}, Case{0x08A10000, false},
                         Case{0x089FFFFC, false}, Case{0x48A00000, false}}) {
        set_current_list_address(c.address);
        EXPECT_EQ(current_list_in_hud_range(), c.inside) << std::hex << c.address;
    }

    commit_hud_range(); // the latches were cleared: an empty range
    commit_hud_range();
    // Address 0 is included because a cleared range runs from 0 to 0, and an inclusive comparison
    // would let it in.
    for (const std::uint32_t address : {0u, 0x08A00000u}) {
        set_current_list_address(address);
        EXPECT_FALSE(current_list_in_hud_range()) << std::hex << address;
    }
}

TEST_F(GamePatches, TheRecordProbeOnBothMemoryPaths) {
    constexpr std::uint32_t index_address = 0x08B5E054;
    constexpr std::uint32_t table = 0x08B89A10;
    constexpr std::uint32_t record = 0x09000000;
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast path" : "checked path");
        orvix::HotState hot = view(fast);
        rt_.memory.write8_checked(index_address, 3);
        // Table entries are 368 bytes apart, so index 3 selects 0x08B89A10 + 1104 = 0x08B89E60.
        rt_.memory.write32_checked(table + 3 * 368, 0); // a null record pointer: its flag is never read
        EXPECT_FALSE(probe_indexed_record_flag(hot));

        rt_.memory.write32_checked(table + 3 * 368, record);
        rt_.memory.write8_checked(record + 1336, 0);
        EXPECT_FALSE(probe_indexed_record_flag(hot));
        // Only the top bit is set, which shows that the flag is tested against zero and not
        // against 1.
        rt_.memory.write8_checked(record + 1336, 0x80);
        EXPECT_TRUE(probe_indexed_record_flag(hot));

        // 255 is the largest index a byte can hold; read as a signed value it would be -1 and
        // select the entry before the table. The bad pointer there must raise an error on both
        // paths.
        rt_.memory.write8_checked(index_address, 255);
        rt_.memory.write32_checked(table + 255 * 368, 0x00001000); // outside guest memory
        EXPECT_THROW(probe_indexed_record_flag(hot), orvix::Error);
    }
}

} // namespace
} // namespace mox
