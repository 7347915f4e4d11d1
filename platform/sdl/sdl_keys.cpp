/*
 * Translates between SDL scancodes and virtual-key codes. A forward table indexed by scancode is
 * filled from the letter, digit, F-key and keypad ranges and the list of named keys, and a reverse
 * table is then derived from it, so a key added to the forward table also works in state queries.
 * Both are built on first use and not changed afterwards. Event translation uses the forward
 * direction, and polling a key's state the reverse.
 */
#include "platform/sdl/sdl_keys.h"

#include "platform/virtual_keys.h"

#include <array>

namespace mox::platform::sdl {

namespace {

struct KeyPair {
    SDL_Scancode scancode;
    std::uint32_t vk;
};

// Keys that are not letters, digits, F-keys or keypad digits.
constexpr KeyPair named_keys[] = {
    {SDL_SCANCODE_BACKSPACE, vk_backspace},
    {SDL_SCANCODE_TAB, vk_tab},
    {SDL_SCANCODE_RETURN, vk_return},
    {SDL_SCANCODE_KP_ENTER, vk_return},
    {SDL_SCANCODE_ESCAPE, vk_escape},
    {SDL_SCANCODE_SPACE, vk_space},
    {SDL_SCANCODE_PAGEUP, vk_prior},
    {SDL_SCANCODE_PAGEDOWN, vk_next},
    {SDL_SCANCODE_END, vk_end},
    {SDL_SCANCODE_HOME, vk_home},
    {SDL_SCANCODE_LEFT, vk_left},
    {SDL_SCANCODE_UP, vk_up},
    {SDL_SCANCODE_RIGHT, vk_right},
    {SDL_SCANCODE_DOWN, vk_down},
    {SDL_SCANCODE_INSERT, vk_insert},
    {SDL_SCANCODE_DELETE, vk_delete},
    {SDL_SCANCODE_KP_PLUS, vk_add},
    {SDL_SCANCODE_KP_MINUS, vk_subtract},
    {SDL_SCANCODE_LSHIFT, vk_left_shift},
    {SDL_SCANCODE_RSHIFT, vk_right_shift},
    {SDL_SCANCODE_LCTRL, vk_left_control},
    {SDL_SCANCODE_RCTRL, vk_right_control},
    {SDL_SCANCODE_LALT, vk_left_menu},
    {SDL_SCANCODE_RALT, vk_right_menu},
    {SDL_SCANCODE_EQUALS, vk_oem_plus},
    {SDL_SCANCODE_COMMA, vk_oem_comma},
    {SDL_SCANCODE_MINUS, vk_oem_minus},
    {SDL_SCANCODE_PERIOD, vk_oem_period},
};

// Listed from 0 so that the index equals the digit; SDL numbers the keypad's 1..9 before its 0, so
// counting up from KP_0 would go wrong.
constexpr SDL_Scancode keypad_digits[10] = {
    SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_4,
    SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9,
};

// Entries not filled here stay 0, which means the scancode has no virtual key. The letter and
// digit codes equal their ASCII characters, so SDL_SCANCODE_A + 2 gets 'C'.
std::array<std::uint32_t, SDL_NUM_SCANCODES> build_table() {
    std::array<std::uint32_t, SDL_NUM_SCANCODES> table{};
    for (int i = 0; i < 26; ++i) {
        table[SDL_SCANCODE_A + i] = 'A' + static_cast<std::uint32_t>(i);
    }
    table[SDL_SCANCODE_0] = '0'; // SDL numbers 1..9 before 0
    for (int i = 0; i < 9; ++i) {
        table[SDL_SCANCODE_1 + i] = '1' + static_cast<std::uint32_t>(i);
    }
    // SDL numbers F1 to F12 consecutively but places F13 elsewhere, so this loop can't simply be
    // made longer.
    for (int i = 0; i < 12; ++i) {
        table[SDL_SCANCODE_F1 + i] = vk_f1 + static_cast<std::uint32_t>(i);
    }
    for (int i = 0; i < 10; ++i) {
        table[keypad_digits[i]] = vk_numpad0 + static_cast<std::uint32_t>(i);
    }
    for (const KeyPair& k : named_keys) {
        table[k.scancode] = k.vk;
    }
    return table;
}

const std::array<std::uint32_t, SDL_NUM_SCANCODES>& table() {
    static const auto t = build_table();
    return t;
}

// Up to two scancodes per virtual key (Return is also the keypad's Enter); SDL_SCANCODE_UNKNOWN marks none.
using ScancodesOfKey = std::array<std::array<SDL_Scancode, 2>, 256>;

// Walks the forward table in scancode order, so the lower scancode of a shared key lands in the
// first slot: Return takes slot 0 and the keypad's Enter slot 1. A third scancode for one key
// would overwrite slot 1.
ScancodesOfKey build_reverse() {
    ScancodesOfKey reverse{};
    for (auto& pair : reverse) {
        pair = {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN};
    }
    const auto& t = table();
    for (std::size_t sc = 0; sc < t.size(); ++sc) {
        // Skips scancodes without a key and codes that would index past the 256 entries.
        if (t[sc] != 0 && t[sc] < reverse.size()) {
            auto& pair = reverse[t[sc]];
            pair[pair[0] == SDL_SCANCODE_UNKNOWN ? 0 : 1] = static_cast<SDL_Scancode>(sc);
        }
    }
    return reverse;
}

const ScancodesOfKey& reverse() {
    static const ScancodesOfKey r = build_reverse();
    return r;
}

} // namespace

std::uint32_t virtual_key_of(SDL_Scancode scancode) {
    const auto index = static_cast<std::size_t>(scancode);
    // The unsigned cast turns a negative scancode into a huge index, so this one comparison
    // rejects both ends of the range.
    return index < table().size() ? table()[index] : 0;
}

bool virtual_key_down(const std::uint8_t* keyboard_state, std::uint32_t vk) {
    if (keyboard_state == nullptr || vk == 0) {
        return false;
    }
    // The forward table holds the sided modifier codes, so an unsided one is split into its two
    // sides before the lookup.
    if (vk == vk_shift) {
        return virtual_key_down(keyboard_state, vk_left_shift) || virtual_key_down(keyboard_state, vk_right_shift);
    }
    if (vk == vk_control) {
        return virtual_key_down(keyboard_state, vk_left_control) || virtual_key_down(keyboard_state, vk_right_control);
    }
    if (vk == vk_menu) {
        return virtual_key_down(keyboard_state, vk_left_menu) || virtual_key_down(keyboard_state, vk_right_menu);
    }
    if (vk >= reverse().size()) {
        return false;
    }
    for (const SDL_Scancode sc : reverse()[vk]) {
        if (sc != SDL_SCANCODE_UNKNOWN && keyboard_state[sc] != 0) {
            return true;
        }
    }
    return false;
}

} // namespace mox::platform::sdl
