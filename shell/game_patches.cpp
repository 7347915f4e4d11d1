// The game's menu tables, option value, cursor flag, record probe and HUD list range.
#include "shell/game_patches.h"

#include "runtime/runtime.h"
#include "translation/abi.h"
#include "translation/game_sites.h"

#include <atomic>

namespace mox {

namespace {

// Guest addresses in the game's data.
constexpr std::uint32_t first_menu_table = 0x08B58F14;
constexpr std::uint32_t second_menu_table = 0x08B58FEC;
constexpr std::uint32_t option_value_word = 0x08B59B5C;
constexpr std::uint32_t option_value_flag = 0x08B58DE0;
constexpr std::uint32_t cursor_flag = 0x08B8EE51;
constexpr std::uint32_t list_write_position = 0x08B8EBD0;
constexpr std::uint32_t current_record_index = 0x08B5E054;
constexpr std::uint32_t record_pointer_table = 0x08B89A10;
constexpr std::uint32_t record_pointer_stride = 368;
constexpr std::uint32_t record_flag_offset = 1336;

// An item's four links take 16 of its 24 bytes. The count at 0xD8 and the handler at 0xDC fall in
// the 8 bytes after the eighth item's links, which end at 0xD7, and the ninth item starts at 0xE0.
// Changing the stride or an offset can make these writes overlap.
constexpr std::uint32_t menu_links_offset = 0x20;
constexpr std::uint32_t menu_item_stride = 24;
constexpr std::uint32_t menu_item_count_offset = 0xD8;
constexpr std::uint32_t menu_item_count = 9;
constexpr std::uint32_t menu_handler_offset = 0xDC;
constexpr std::uint32_t menu_handler = 0x08B31C38;
constexpr std::uint32_t max_option_value = 4;
// Clears the top four bits, so 0x48B00000 and 0x08B00000 become the same address. Only the latched
// positions are masked; list addresses compared with them must already have this form.
constexpr std::uint32_t cache_bits_mask = 0x0FFFFFFF;

// Five items over four, each row wrapping left and right; the tables differ in where items 4, 8 and 9 go down/up.
// clang-format off
constexpr MenuLinks first_menu_links{
    -1, 6, 5, 2,   -1, 7, 1, 3,   -1, 8, 2, 4,   -1, 8, 3, 5,   -1, 9, 4, 1,
     1, -1, 9, 7,   2, -1, 6, 8,   4, -1, 7, 9,   5, -1, 8, 6,
};
// Each group of four reads up, down, left, right, with items numbered from 1 and -1 for no link.
// Item 4 goes down to 9 here but to 8 in the first table.
constexpr MenuLinks second_menu_links{
    -1, 6, 5, 2,   -1, 7, 1, 3,   -1, 8, 2, 4,   -1, 9, 3, 5,   -1, 9, 4, 1,
     1, -1, 9, 7,   2, -1, 6, 8,   3, -1, 7, 9,   4, -1, 8, 6,
};
// clang-format on

// The window procedure may ask for the cursor flag on the GE worker, and the GE worker reads the range that the
// main thread commits: both live in atomics.
struct PatchState {
    // Not owned: the runtime must outlive its use here, or be dropped through
    // reset_game_patch_state first.
    std::atomic<orvix::Runtime*> kept_runtime{nullptr};
    // Latched ends wait here until commit_hud_range moves them into the range that readers test; 0
    // means nothing was latched.
    std::atomic<std::uint32_t> latched_hud_start{0};
    std::atomic<std::uint32_t> latched_hud_end{0};
    std::atomic<std::uint32_t> hud_range_start{0};
    std::atomic<std::uint32_t> hud_range_end{0};
    std::atomic<std::uint32_t> current_list_address{0};
};

PatchState& patches() {
    static PatchState s;
    return s;
}

// Records the game's current list write position. With no runtime kept, the old latch stays
// unchanged.
void latch(std::atomic<std::uint32_t>& into) {
    if (orvix::Runtime* rt = patches().kept_runtime.load(std::memory_order_acquire)) {
        into.store(rt->memory.read32_checked(list_write_position) & cache_bits_mask, std::memory_order_relaxed);
    }
}

} // namespace

// The release store pairs with the acquire loads, so a thread that sees the pointer also sees what
// was written before it was published.
void keep_guest_context(orvix::Runtime& rt) { patches().kept_runtime.store(&rt, std::memory_order_release); }

void install_game_tables(orvix::Runtime& rt) {
    // Without the game's sites the addresses below may not hold menu tables, so guest memory is
    // left untouched.
    if (!orvix::game_sites_found()) {
        return;
    }
    write_menu_table(rt, first_menu_table, first_menu_links);
    write_menu_table(rt, second_menu_table, second_menu_links);
}

void write_menu_table(orvix::Runtime& rt, std::uint32_t base, const MenuLinks& links) {
    // The flat index splits into item and direction: i = 6 is item 1, direction 2, written at base
    // + 0x20 + 24 + 8 = base + 0x40. A link of -1 is stored as 0xFFFFFFFF.
    for (std::uint32_t i = 0; i < links.size(); ++i) {
        const std::uint32_t item = i / 4, direction = i % 4;
        rt.memory.write32_checked(base + menu_links_offset + menu_item_stride * item + 4 * direction,
                                  static_cast<std::uint32_t>(links[i]));
    }
    rt.memory.write32_checked(base + menu_item_count_offset, menu_item_count);
    rt.memory.write32_checked(base + menu_handler_offset, menu_handler);
}

void set_guest_option_value(orvix::Runtime& rt, std::uint32_t value) {
    // Values 0 to 4 are accepted. A larger one changes neither the word nor its flag.
    if (value > max_option_value) {
        return;
    }
    rt.memory.write32_checked(option_value_word, value);
    rt.memory.write8_checked(option_value_flag, 1);
}

// Answers false until keep_guest_context has supplied a runtime.
bool guest_flag_set() {
    orvix::Runtime* rt = patches().kept_runtime.load(std::memory_order_acquire);
    return rt != nullptr && rt->memory.read8_checked(cursor_flag) != 0;
}

void latch_hud_range_start() { latch(patches().latched_hud_start); }

void latch_hud_range_end() { latch(patches().latched_hud_end); }

// Call after both latches. Exchanging them with 0 uses each position once, so a commit with no new
// latches produces the empty range 0 to 0.
void commit_hud_range() {
    PatchState& s = patches();
    s.hud_range_start.store(s.latched_hud_start.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    s.hud_range_end.store(s.latched_hud_end.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
}

void set_current_list_address(std::uint32_t address) {
    patches().current_list_address.store(address, std::memory_order_relaxed);
}

// The start is included and the end is not: for 0x1000 to 0x2000, 0x1000 matches and 0x2000 does
// not. An empty range matches no address.
bool current_list_in_hud_range() {
    const PatchState& s = patches();
    const std::uint32_t address = s.current_list_address.load(std::memory_order_relaxed);
    return s.hud_range_start.load(std::memory_order_relaxed) <= address &&
           address < s.hud_range_end.load(std::memory_order_relaxed);
}

bool probe_indexed_record_flag(orvix::HotState& hot) {
    // The index is one byte and is scaled by the 368-byte stride: index 2 reads the pointer 736
    // bytes into the table.
    const std::uint32_t index = orvix::abi::view_read8(hot, current_record_index);
    const std::uint32_t record = orvix::abi::view_read32(hot, record_pointer_table + index * record_pointer_stride);
    // A null record counts as flag not set; otherwise the read would land at guest address 1336.
    if (record == 0) {
        return false;
    }
    return orvix::abi::view_read8(hot, record + record_flag_offset) != 0;
}

// Also drops the kept runtime, so latching does nothing and the cursor flag reads as clear until
// keep_guest_context is called again.
void reset_game_patch_state() {
    PatchState& s = patches();
    s.kept_runtime.store(nullptr);
    s.latched_hud_start.store(0);
    s.latched_hud_end.store(0);
    s.hud_range_start.store(0);
    s.hud_range_end.store(0);
    s.current_list_address.store(0);
}

} // namespace mox
