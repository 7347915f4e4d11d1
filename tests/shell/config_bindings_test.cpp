/*
 * Checks how names and settings text become control bindings, from single names up to whole lines.
 * The lookups for keys, actions and pad buttons come first, then the default table, then the three
 * line parsers, which change a ControlBindings in place, set a message and return whether the key
 * was theirs. Line cases start from a new copy of the defaults, so a refused value shows as a
 * default row left standing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/bindings.h"

using namespace mox;

namespace {

// Copies only the first key_counts entries of the fixed-width row. Codes can remain behind the
// count after an unbind, so comparing the whole row would report keys that are no longer bound.
std::vector<int> key_row(const ControlBindings& b, GameAction action) {
    const auto a = static_cast<std::size_t>(action);
    return std::vector<int>(b.keys[a].begin(), b.keys[a].begin() + b.key_counts[a]);
}

std::vector<int> pad_row(const ControlBindings& b, PadButton button) {
    const auto p = static_cast<std::size_t>(button);
    return std::vector<int>(b.pad_actions[p].begin(), b.pad_actions[p].begin() + b.pad_counts[p]);
}

} // namespace

// Letters start at code 1, digits at 27 and function keys at 37. Leading zeros in a function key
// number do not count, so f0010 is F10 and gives 37 + 10 - 1 = 46. A name for both sides of the
// keyboard, such as shift, fills second as well.
TEST(KeyNames, NamesToCodes) {
    struct Case {
        const char* name;
        int code;
        int second;
    };
    const Case cases[] = {
        {"a", 1, 0},       {"z", 26, 0},          {"0", 27, 0},         {"9", 36, 0},       {"f", 6, 0},
        {"f1", 37, 0},     {"f01", 37, 0},        {"f5", 41, 0},        {"f12", 48, 0},     {"f0010", 46, 0},
        {"shift", 54, 55}, {"ctrl", 56, 57},      {"control", 56, 57},  {"alt", 58, 59},    {"space", 49, 0},
        {"return", 50, 0}, {"esc", 51, 0},        {"lshift", 54, 0},    {"rctrl", 57, 0},   {"ralt", 59, 0},
        {"up", 60, 0},     {"arrowright", 63, 0}, {"numpad0", 64, 0},   {"numpad7", 71, 0}, {"kp7", 71, 0},
        {"num7", 71, 0},   {"numpadplus", 74, 0}, {"kpplus", 74, 0},    {"kpminus", 75, 0}, {"del", 76, 0},
        {"pgdn", 81, 0},   {"equal", 85, 0},      {"lmb", 86, 0},       {"mouse2", 87, 0},  {"mmb", 88, 0},
        {"mouse5", 90, 0}, {"wheelup", 91, 0},    {"wheeldown", 92, 0},
    };
    for (const Case& c : cases) {
        HostKeyCode code = 0;
        // Starts at a value no case expects, so a parser that leaves second untouched fails; a
        // name for one key has to set it to 0.
        HostKeyCode second = 99;
        ASSERT_TRUE(parse_key_name(c.name, code, second)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
    }
    // Chords, bare punctuation and numbers out of range are refused: numpad10 and kp12 fail
    // although numpad7 and kp7 pass. A refusal still has to clear second.
    for (const char* name :
         {"f0", "f13", "fx", "f1x", ".", "=", "numpad10", "kp", "num", "kp12", "ctrl+w", "mouse6", "", "leftshift2"}) {
        HostKeyCode code = 0;
        HostKeyCode second = 99;
        EXPECT_FALSE(parse_key_name(name, code, second)) << name;
        EXPECT_EQ(second, 0) << name;
    }
}

TEST(KeyNames, VirtualKeys) {
    struct Case {
        int code;
        int vk;
    };
    // Expected values are Windows virtual-key codes, with left and right modifiers kept apart: 54
    // gives 0xA0 and 59 gives 0xA5. The wheel codes 91 and 92 have no virtual key and give 0.
    const Case cases[] = {
        {1, 0x41},  {26, 0x5A}, {27, 0x30}, {36, 0x39}, {37, 0x70}, {48, 0x7B}, {49, 0x20}, {50, 0x0D}, {53, 0x08},
        {54, 0xA0}, {59, 0xA5}, {60, 0x26}, {61, 0x28}, {62, 0x25}, {63, 0x27}, {64, 0x60}, {73, 0x69}, {74, 0x6B},
        {75, 0x6D}, {76, 0x2E}, {77, 0x2D}, {80, 0x21}, {81, 0x22}, {82, 0xBC}, {83, 0xBE}, {84, 0xBD}, {85, 0xBB},
        {86, 0x01}, {87, 0x02}, {88, 0x04}, {89, 0x05}, {90, 0x06}, {0, 0},     {91, 0},    {92, 0},    {93, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_key_virtual_key(static_cast<HostKeyCode>(c.code)), c.vk) << c.code;
    }
    std::set<int> seen;
    // insert reports false for a value already in the set, so two codes sharing a virtual key fail
    // here. The loop stops at 90 because both wheel codes give 0.
    for (int code = 1; code <= 90; ++code) {
        EXPECT_TRUE(seen.insert(host_key_virtual_key(static_cast<HostKeyCode>(code))).second) << code;
    }
}

TEST(BindingNames, NormalisedForm) {
    EXPECT_EQ(normalize_binding_name("Left Shift"), "leftshift");
    EXPECT_EQ(normalize_binding_name("left_shift"), "leftshift");
    EXPECT_EQ(normalize_binding_name("LEFT-SHIFT\t"), "leftshift");
    EXPECT_EQ(normalize_binding_name(" -_\t"), "");
    // The literal is split after \xC4 because a hex escape takes in every hex digit that follows,
    // and the C of Ctrl is one.
    EXPECT_EQ(normalize_binding_name("\xC4"
                                     "Ctrl+W"),
              "\xC4"
              "ctrl+w"); // only A-Z change
    // A word can mean different things to the two lookups: start names the action Pause but no pad
    // button, and PadStart is reached through options.
    EXPECT_EQ(find_game_action("start"), GameAction::Pause);
    EXPECT_EQ(find_game_action("back"), GameAction::MoveBack);
    EXPECT_EQ(find_game_action("select"), GameAction::Camera);
    EXPECT_EQ(find_pad_button("options"), PadButton::PadStart);
    EXPECT_EQ(find_pad_button("create"), PadButton::PadBack);
    EXPECT_EQ(find_pad_button("start"), std::nullopt);
}

TEST(DefaultBindings, Table) {
    using A = GameAction;
    using P = PadButton;
    const ControlBindings b = default_control_bindings();
    EXPECT_EQ(key_row(b, A::MoveForward), (std::vector<int>{23}));
    EXPECT_EQ(key_row(b, A::Walk), (std::vector<int>{58}));
    EXPECT_EQ(key_row(b, A::Jump), (std::vector<int>{54, 55}));
    EXPECT_EQ(key_row(b, A::EnterVehicle), (std::vector<int>{6, 50}));
    EXPECT_EQ(key_row(b, A::CenterCamera), (std::vector<int>{8, 88}));
    EXPECT_EQ(key_row(b, A::WeaponPrevious), (std::vector<int>{17, 62, 91}));
    EXPECT_EQ(key_row(b, A::WeaponNext), (std::vector<int>{5, 63, 92}));
    EXPECT_EQ(key_row(b, A::Pause), (std::vector<int>{51}));
    EXPECT_EQ(key_row(b, A::Sprint), key_row(b, A::Handbrake));
    EXPECT_EQ(pad_row(b, P::PadLeftTrigger), (std::vector<int>{1, 10}));
    EXPECT_EQ(pad_row(b, P::PadRightTrigger), (std::vector<int>{0, 9}));
    EXPECT_EQ(pad_row(b, P::PadDpadRight), (std::vector<int>{12}));
    EXPECT_EQ(pad_row(b, P::PadLeftStickClick), (std::vector<int>{14}));
    EXPECT_EQ(pad_row(b, P::PadRightStickClick), (std::vector<int>{}));
    for (std::size_t a = 0; a < game_action_count; ++a) {
        EXPECT_GE(b.key_counts[a], 1) << a;
        for (std::size_t i = b.key_counts[a]; i < max_bindings_per_row; ++i) {
            EXPECT_EQ(b.keys[a][i], 0) << a;
        }
    }
    EXPECT_EQ(b.left_stick, StickMode::Move);
    EXPECT_EQ(b.right_stick, StickMode::Camera);
}

// One key or pad line against the defaults: the row it leaves and the message.
TEST(BindingLines, KeyLines) {
    using A = GameAction;
    struct Case {
        const char* key;
        const char* value;
        A action;
        std::vector<int> row;
        const char* message;
    };
    // A blank value, or a lone None, Unbound or Clear, empties the row. Usable keys replace the
    // row and the message tells what was dropped; without a usable key, as in "none, foo", the old
    // row stays. Repeats go silently: "space, Space, shift, leftshift" gives 49, 54, 55. In "a, b,
    // c, shift" the left shift takes the fourth slot and 55 no longer fits, hence the limit
    // message. Only the first unknown name is quoted, in normalised form.
    const std::vector<Case> cases = {
        {"jump", "", A::Jump, {}, ""},
        {"jump", " , ,", A::Jump, {}, ""},
        {"jump", "Un-Bound", A::Jump, {}, ""},
        {"jump", "CLEAR", A::Jump, {}, ""},
        {"attack", "mouse1, none", A::Attack, {86}, "Attack ignores None beside other keys"},
        {"aim", "none, foo", A::Aim, {87}, "Aim was left unchanged; ignores 'foo'"},
        {"aim",
         "none, F10",
         A::Aim,
         {87},
         "Aim was left unchanged; F10 opens host settings and F11 toggles fullscreen"},
        {"centercamera", "a, b, c, d, e", A::CenterCamera, {1, 2, 3, 4}, "CenterCamera keeps the first 4 keys"},
        {"handbrake", "space, Space, shift, leftshift", A::Handbrake, {49, 54, 55}, ""},
        {"camera", "a, b, c, shift", A::Camera, {1, 2, 3, 54}, "Camera keeps the first 4 keys"},
        {"pause",
         "F10",
         A::Pause,
         {51},
         "Pause was left unchanged; F10 opens host settings and F11 toggles fullscreen"},
        {"up", "F11, up", A::Up, {60}, "Up ignores F10 and F11"},
        {"down", "F12, f01, F 5", A::Down, {48, 37, 41}, ""},
        {"moveleft", "f0, f13, fx", A::MoveLeft, {1}, "MoveLeft was left unchanged; ignores 'f0'"},
        {"moveright", "numpad7, kp7, num7, numpad10", A::MoveRight, {71}, "MoveRight ignores 'numpad10'"},
        {"weaponnext", "numpadplus, kpplus, ., period", A::WeaponNext, {74, 83}, "WeaponNext ignores '.'"},
        {"weaponprev",
         "Ctrl+W",
         A::WeaponPrevious,
         {17, 62, 91},
         "WeaponPrevious was left unchanged; ignores 'ctrl+w'"},
        {"enter", "Foo Bar, x", A::EnterVehicle, {24}, "EnterVehicle ignores 'foobar'"},
        {"enter", "enter", A::EnterVehicle, {50}, ""},
        {"moveforward",
         "F10, Foo Bar, a, b, c, d, e, none",
         A::MoveForward,
         {1, 2, 3, 4},
         "MoveForward ignores F10 and F11 ignores 'foobar' keeps the first 4 keys ignores None beside other keys"},
        {"attack",
         "F11, Foo, Bar",
         A::Attack,
         {86},
         "Attack was left unchanged; F10 opens host settings and F11 toggles fullscreen; ignores 'foo'"},
        {"start", "enter", A::Pause, {50}, ""},
        {"Fire", "q", A::Attack, {17}, ""},
        {"Center Camera", "mouse3", A::CenterCamera, {88}, ""},
    };
    for (const Case& c : cases) {
        ControlBindings b = default_control_bindings();
        // Old text has to be replaced even when there is nothing to report, so cases with an empty
        // message also prove that it is cleared.
        std::string message = "stale";
        // True means the key names an action, not that the value was good: lines that leave the
        // row unchanged return true too.
        EXPECT_TRUE(parse_key_binding(b, c.key, c.value, message)) << c.key << " = " << c.value;
        EXPECT_EQ(key_row(b, c.action), c.row) << c.key << " = " << c.value;
        EXPECT_EQ(message, c.message) << c.key << " = " << c.value;
        const auto a = static_cast<std::size_t>(c.action);
        // Slots past the count must be 0 in a bound row. Cases expecting an empty row are left out
        // because unbinding keeps the old codes in place.
        for (std::size_t i = b.key_counts[a]; i < max_bindings_per_row && !c.row.empty(); ++i) {
            EXPECT_EQ(b.keys[a][i], 0) << c.key << " = " << c.value;
        }
    }
}

TEST(BindingLines, UnbindingKeepsTheCodes) {
    ControlBindings b = default_control_bindings();
    std::string message;
    ASSERT_TRUE(parse_key_binding(b, "weaponnext", "none", message));
    const auto row = static_cast<std::size_t>(GameAction::WeaponNext);
    // Unbinding takes the count to 0 but leaves codes of the default row 5, 63, 92 in their slots,
    // so a reader of keys has to stop at key_counts instead of looking for a 0.
    EXPECT_EQ(b.key_counts[row], 0);
    EXPECT_EQ(b.keys[row][0], 5);
    EXPECT_EQ(b.keys[row][2], 92);
}

TEST(BindingLines, PadLines) {
    using P = PadButton;
    struct Case {
        const char* key;
        const char* value;
        P button;
        std::vector<int> row;
        const char* message;
    };
    // Values here are action names, so the key name space is refused and F10 is just another
    // unknown name. Written order is kept: "fire, jump" gives 8, 6. Three spellings of
    // EnterVehicle collapse into the single entry 7.
    const std::vector<Case> cases = {
        {"l1", "fire, jump", P::PadLeftShoulder, {8, 6}, ""},
        {"options", "space", P::PadStart, {15}, "PadStart was left unchanged; ignores 'space'"},
        {"cross", "sprint, none", P::PadA, {5}, "PadA ignores None beside other actions"},
        {"r2",
         "aim, fire, jump, walk, run",
         P::PadRightTrigger,
         {9, 8, 6, 4},
         "PadRightTrigger keeps the first 4 actions"},
        {"padrightstickclick", "center", P::PadRightStickClick, {10}, ""},
        {"share", ",", P::PadBack, {}, ""},
        {"pad_y", "enter, Enter Vehicle, enterexit", P::PadY, {7}, ""},
        {"triangle", "F10", P::PadY, {7}, "PadY was left unchanged; ignores 'f10'"},
        {"south", "none, bogus", P::PadA, {5}, "PadA was left unchanged; ignores 'bogus'"},
        {"l3", "bogus, jump, other", P::PadLeftStickClick, {6}, "PadLeftStickClick ignores 'bogus'"},
    };
    for (const Case& c : cases) {
        ControlBindings b = default_control_bindings();
        std::string message = "stale";
        EXPECT_TRUE(parse_pad_binding(b, c.key, c.value, message)) << c.key << " = " << c.value;
        EXPECT_EQ(pad_row(b, c.button), c.row) << c.key << " = " << c.value;
        EXPECT_EQ(message, c.message) << c.key << " = " << c.value;
    }
}

TEST(BindingLines, StickLines) {
    struct Case {
        const char* key;
        const char* value;
        StickMode left;
        StickMode right;
        const char* message;
    };
    // A stick takes a single mode, so "move, camera" is refused as a whole instead of using its
    // first part, and both sticks keep their defaults.
    const Case cases[] = {
        {"leftstick", "look", StickMode::Camera, StickMode::Camera, ""},
        {"Left Stick", "Movement", StickMode::Move, StickMode::Camera, ""},
        {"rightstick", "", StickMode::Move, StickMode::None, ""},
        {"rightstick", "Un_bound", StickMode::Move, StickMode::None, ""},
        {"leftstick", "move, camera", StickMode::Move, StickMode::Camera, "LeftStick expects Move, Camera, or None"},
        {"rightstick", "mouse", StickMode::Move, StickMode::Camera, "RightStick expects Move, Camera, or None"},
    };
    for (const Case& c : cases) {
        ControlBindings b = default_control_bindings();
        std::string message = "stale";
        EXPECT_TRUE(parse_stick_mode(b, c.key, c.value, message)) << c.key << " = " << c.value;
        EXPECT_EQ(b.left_stick, c.left) << c.key << " = " << c.value;
        EXPECT_EQ(b.right_stick, c.right) << c.key << " = " << c.value;
        EXPECT_EQ(message, c.message) << c.key << " = " << c.value;
    }
}

TEST(BindingLines, ForeignKeysAreLeftToTheNextParser) {
    ControlBindings b = default_control_bindings();
    const ControlBindings before = b;
    std::string message = "stale";
    // False means the key is not this parser's: l1 is a pad button, not an action. The message
    // must still come back empty, or old text would pass for a complaint about this line.
    EXPECT_FALSE(parse_key_binding(b, "l1", "a", message));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(parse_pad_binding(b, "jump", "fire", message));
    EXPECT_FALSE(parse_stick_mode(b, "jump", "move", message));
    EXPECT_FALSE(parse_key_binding(b, "leftstick", "move", message));
    EXPECT_EQ(b, before);
}
