// Names of actions, pad inputs and host keys, and the virtual key behind each key code.
#include "shell/bindings.h"

#include <initializer_list>

namespace mox {
namespace {

// One table row: a number and every spelling that stands for it. The initializer_list only refers
// to its strings; their array lives as long as the table because the rows are initialised in
// place. A copied row would still refer to the table's array.
struct NamedValue {
    std::uint8_t value;
    std::initializer_list<std::string_view> names;
};

// Indexed by the GameAction number, so a new or moved enumerator needs the same change here, in
// action_names and in game_action_count.
const char* const action_display_names[game_action_count] = {
    "MoveForward", "MoveBack",     "MoveLeft", "MoveRight", "Walk",         "Sprint",
    "Jump",        "EnterVehicle", "Attack",   "Aim",       "CenterCamera", "WeaponPrevious",
    "WeaponNext",  "Up",           "Down",     "Pause",     "Camera",       "Handbrake",
};

// Indexed by the PadButton number, in the enum's order.
const char* const pad_display_names[pad_button_count] = {
    "PadA",
    "PadB",
    "PadX",
    "PadY",
    "PadLeftShoulder",
    "PadRightShoulder",
    "PadLeftTrigger",
    "PadRightTrigger",
    "PadStart",
    "PadBack",
    "PadDpadUp",
    "PadDpadDown",
    "PadDpadLeft",
    "PadDpadRight",
    "PadLeftStickClick",
    "PadRightStickClick",
};

// Spellings must be in normalised form, lowercase without blanks, hyphens or underscores, because
// the lookup compares exactly. Each row starts with the normalised display name, so a name that is
// shown can also be read back. Words such as "up" and "enter" are key names as well; the separate
// tables keep the two meanings apart.
const NamedValue action_names[] = {
    {0, {"moveforward", "forward"}},
    {1, {"moveback", "backward", "back"}},
    {2, {"moveleft"}},
    {3, {"moveright"}},
    {4, {"walk"}},
    {5, {"sprint", "run"}},
    {6, {"jump"}},
    {7, {"entervehicle", "enterexit", "enter"}},
    {8, {"attack", "fire"}},
    {9, {"aim", "target"}},
    {10, {"centercamera", "center"}},
    {11, {"weaponprevious", "weaponprev", "previousweapon", "prevweapon"}},
    {12, {"weaponnext", "nextweapon"}},
    {13, {"up", "dpadup"}},
    {14, {"down", "dpaddown"}},
    {15, {"pause", "start"}},
    {16, {"camera", "select", "changecamera"}},
    {17, {"handbrake"}},
};

// The numbers are PadButton values. "start" alone is not listed here; it is a spelling of the
// action Pause.
const NamedValue pad_names[] = {
    {0, {"pada", "cross", "south"}},
    {1, {"padb", "circle", "east"}},
    {2, {"padx", "square", "west"}},
    {3, {"pady", "triangle", "north"}},
    {4, {"padleftshoulder", "lb", "l1"}},
    {5, {"padrightshoulder", "rb", "r1"}},
    {6, {"padlefttrigger", "lt", "l2"}},
    {7, {"padrighttrigger", "rt", "r2"}},
    {8, {"padstart", "options"}},
    {9, {"padback", "share", "create"}},
    {10, {"paddpadup"}},
    {11, {"paddpaddown"}},
    {12, {"paddpadleft"}},
    {13, {"paddpadright"}},
    {14, {"padleftstickclick", "l3"}},
    {15, {"padrightstickclick", "r3"}},
};

// Named keys (codes 49-63 and 74-92); letters, digits, F-keys and the keypad digits are matched by rule.
const NamedValue key_names[] = {
    {49, {"space"}},
    {50, {"enter", "return"}},
    {51, {"escape", "esc"}},
    {52, {"tab"}},
    {53, {"backspace"}},
    {54, {"leftshift", "lshift"}},
    {55, {"rightshift", "rshift"}},
    {56, {"leftctrl", "lctrl", "leftcontrol"}},
    {57, {"rightctrl", "rctrl", "rightcontrol"}},
    {58, {"leftalt", "lalt"}},
    {59, {"rightalt", "ralt"}},
    {60, {"up", "arrowup"}},
    {61, {"down", "arrowdown"}},
    {62, {"left", "arrowleft"}},
    {63, {"right", "arrowright"}},
    {74, {"numpadplus", "kpplus"}},
    {75, {"numpadminus", "kpminus"}},
    {76, {"delete", "del"}},
    {77, {"insert", "ins"}},
    {78, {"home"}},
    {79, {"end"}},
    {80, {"pageup", "pgup"}},
    {81, {"pagedown", "pgdn"}},
    {82, {"comma"}},
    {83, {"period"}},
    {84, {"minus"}},
    {85, {"equals", "equal"}},
    {86, {"mouseleft", "leftmouse", "mouse1", "lmb"}},
    {87, {"mouseright", "rightmouse", "mouse2", "rmb"}},
    {88, {"mousemiddle", "middlemouse", "mouse3", "mmb"}},
    {89, {"mouse4"}},
    {90, {"mouse5"}},
    {91, {"wheelup"}},
    {92, {"wheeldown"}},
};

// Virtual keys of codes 49..90, indexed by code - 49; the keypad digits 64..73 inside the range follow their rule.
const std::uint8_t named_virtual_keys[] = {
    0x20, 0x0D, 0x1B, 0x09, 0x08, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x26, 0x28, 0x25, 0x27, // 49..63
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,                               // 64..73
    0x6B, 0x6D, 0x2E, 0x2D, 0x24, 0x23, 0x21, 0x22, 0xBC, 0xBE, 0xBD, 0xBB,                   // 74..85
    0x01, 0x02, 0x04, 0x05, 0x06,                                                             // 86..90
};
// 42 entries, one for each code from 49 to 90. This catches a missing or extra entry, but not two
// that changed places.
static_assert(sizeof(named_virtual_keys) == 90 - 49 + 1);

// Searches in table order and returns the first match, so a spelling entered twice would give the
// earlier row. The array reference lets one template serve tables of different lengths.
template <std::size_t N>
std::optional<std::uint8_t> find_name(const NamedValue (&table)[N], std::string_view name) {
    for (const NamedValue& entry : table) {
        for (std::string_view candidate : entry.names) {
            if (candidate == name) {
                return entry.value;
            }
        }
    }
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "prefix" followed by exactly one digit.
std::optional<int> prefixed_digit(std::string_view name, std::string_view prefix) {
    // The exact length keeps "numpad10" out, and also ensures that back() has a character to read.
    // "numpadplus" fails here and is found in key_names later.
    if (name.size() == prefix.size() + 1 && name.substr(0, prefix.size()) == prefix && is_digit(name.back())) {
        return name.back() - '0';
    }
    return std::nullopt;
}

} // namespace

const char* game_action_name(GameAction action) {
    const auto index = static_cast<std::size_t>(action);
    // The range test covers numbers cast to the enum that have no enumerator, which would
    // otherwise read past the table.
    return index < game_action_count ? action_display_names[index] : "Unknown";
}

const char* pad_button_name(PadButton button) {
    const auto index = static_cast<std::size_t>(button);
    return index < pad_button_count ? pad_display_names[index] : "Unknown";
}

// "Left-Shift", "left_shift" and "LEFT SHIFT" all become "leftshift". A lone "-" becomes empty, so
// that key has to be written "minus". Other bytes pass through unchanged.
std::string normalize_binding_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '-' || c == '_') {
            continue;
        }
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

std::optional<GameAction> find_game_action(std::string_view normalized) {
    if (auto value = find_name(action_names, normalized)) {
        return static_cast<GameAction>(*value);
    }
    return std::nullopt;
}

std::optional<PadButton> find_pad_button(std::string_view normalized) {
    if (auto value = find_name(pad_names, normalized)) {
        return static_cast<PadButton>(*value);
    }
    return std::nullopt;
}

// Tries single characters, bare modifiers, F-keys, keypad digits and then the name table. second
// is reset in every case, while code is written only on success.
bool parse_key_name(std::string_view name, HostKeyCode& code, HostKeyCode& second) {
    second = host_key::none;
    // A single character is settled here, so "f" is the letter (code 6) and never reaches the
    // F-key rule with no digits after it.
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') {
            // Letters take codes 1..26: "w" is 'w' - 'a' + 1 = 23.
            code = static_cast<HostKeyCode>(c - 'a' + 1);
            return true;
        }
        if (is_digit(c)) {
            // Digits take 27..36 in numeric order, so "0" is 27 and "1" is 28.
            code = static_cast<HostKeyCode>(27 + (c - '0'));
            return true;
        }
        return false;
    }
    // A modifier without a side stands for both keys, left first; the order decides which one
    // survives when a row has a single place left.
    if (name == "alt") {
        code = 58;
        second = 59;
        return true;
    }
    if (name == "ctrl" || name == "control") {
        code = 56;
        second = 57;
        return true;
    }
    if (name == "shift") {
        code = 54;
        second = 55;
        return true;
    }
    if (name.starts_with('f')) {
        bool all_digits = true;
        unsigned value = 0;
        for (char c : name.substr(1)) {
            if (!is_digit(c)) {
                all_digits = false;
                break;
            }
            // Without the stop, a long digit string could wrap round to a valid number. Here the
            // value never exceeds 1009, so "f999999" stays out of range, while "f01" still reads
            // as F1.
            value = value > 100 ? value : value * 10 + static_cast<unsigned>(c - '0'); // saturates past 12
        }
        // F1..F12 become 37..48; "f0" and "f13" fall through and end as unknown names.
        if (all_digits && value >= 1 && value <= 12) {
            code = static_cast<HostKeyCode>(36 + value);
            return true;
        }
    }
    // "numpad5", "kp5" and "num5" all give 64 + 5 = 69. The prefix order does not matter, as the
    // whole length must fit.
    for (std::string_view prefix : {"numpad", "kp", "num"}) {
        if (auto digit = prefixed_digit(name, prefix)) {
            code = static_cast<HostKeyCode>(64 + *digit);
            return true;
        }
    }
    if (auto value = find_name(key_names, name)) {
        code = *value;
        return true;
    }
    return false;
}

// Each run of codes maps by a fixed offset: "a" 1 to 0x41, "0" 27 to 0x30, F1 37 to 0x70, keypad 0
// 64 to 0x60. Codes without such a rule come from named_virtual_keys.
std::uint8_t host_key_virtual_key(HostKeyCode code) {
    if (code >= 1 && code <= 26) {
        return static_cast<std::uint8_t>(code + 0x40);
    }
    if (code >= 27 && code <= 36) {
        return static_cast<std::uint8_t>(code + 21);
    }
    if (code >= 37 && code <= 48) {
        return static_cast<std::uint8_t>(code + 75);
    }
    if (code >= 64 && code <= 73) {
        return static_cast<std::uint8_t>(code + 32);
    }
    // This range also spans the keypad codes 64..73, which have already returned; the table still
    // holds them so that code - 49 stays a plain index.
    if (code >= 49 && code <= 90) {
        return named_virtual_keys[code - 49];
    }
    return 0;
}

} // namespace mox
