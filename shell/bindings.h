#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mox {

// The 18 things a player can do; an action is bound to up to four host keys and triggered by pad inputs.
// clang-format off
enum class GameAction : std::uint8_t {
    MoveForward, MoveBack, MoveLeft, MoveRight, Walk, Sprint, Jump, EnterVehicle, Attack, Aim, CenterCamera,
    WeaponPrevious, WeaponNext, Up, Down, Pause, Camera, Handbrake,
};
// clang-format on
inline constexpr std::size_t game_action_count = 18;

// Pad inputs in the XInput layout of pad 0.
// clang-format off
enum class PadButton : std::uint8_t {
    PadA, PadB, PadX, PadY, PadLeftShoulder, PadRightShoulder, PadLeftTrigger, PadRightTrigger, PadStart, PadBack,
    PadDpadUp, PadDpadDown, PadDpadLeft, PadDpadRight, PadLeftStickClick, PadRightStickClick,
};
// clang-format on
inline constexpr std::size_t pad_button_count = 16;

enum class StickMode : std::uint8_t { Move = 0, Camera = 1, None = 2 };

// The program's own key codes, 1..92 (0 = no key): letters, digits, F1-F12, named keys, numeric keypad, mouse
// buttons and wheel directions. host_key_virtual_key gives the Windows virtual key, the key code on both hosts.
using HostKeyCode = std::uint8_t;
namespace host_key {
inline constexpr HostKeyCode none = 0;
inline constexpr HostKeyCode f1 = 37;
inline constexpr HostKeyCode f10 = 46;
inline constexpr HostKeyCode f11 = 47;
inline constexpr HostKeyCode space = 49;
inline constexpr HostKeyCode mouse_left = 86;
inline constexpr HostKeyCode mouse_x2 = 90;
inline constexpr HostKeyCode wheel_up = 91;
inline constexpr HostKeyCode wheel_down = 92;
inline constexpr HostKeyCode last = 92;
} // namespace host_key

inline constexpr std::size_t max_bindings_per_row = 4;

// Key and pad bindings and stick roles. Readers look only at the first *_counts entries of a row; a row never
// holds the same value twice.
struct ControlBindings {
    std::array<std::array<std::uint8_t, max_bindings_per_row>, game_action_count> keys{};
    std::array<std::uint8_t, game_action_count> key_counts{};
    std::array<std::array<std::uint8_t, max_bindings_per_row>, pad_button_count> pad_actions{};
    std::array<std::uint8_t, pad_button_count> pad_counts{};
    StickMode left_stick = StickMode::Move;
    StickMode right_stick = StickMode::Move;

    bool operator==(const ControlBindings&) const = default;
};

// The bindings a fresh configuration starts with.
ControlBindings default_control_bindings();

// Display names: the enumerator's name ("MoveForward", "PadA").
const char* game_action_name(GameAction action);
const char* pad_button_name(PadButton button);

// Normalised form of a binding name: blanks, tabs, hyphens and underscores dropped, A-Z lowercased.
std::string normalize_binding_name(std::string_view text);

// Lookups of a normalised name among the accepted action and pad-input names.
std::optional<GameAction> find_game_action(std::string_view normalized);
std::optional<PadButton> find_pad_button(std::string_view normalized);

// A normalised key name to its code; "shift", "ctrl", "control" and "alt" also give the right-hand key as second
// (second is 0 otherwise). False when the name is no key name.
bool parse_key_name(std::string_view normalized, HostKeyCode& code, HostKeyCode& second);

// The Windows virtual key a binding test reads for a code; 0 for the wheel directions and for codes out of range.
std::uint8_t host_key_virtual_key(HostKeyCode code);

// The line parsers of the [Controls] section. Each empties message, returns false (changing nothing) when the
// normalised key is not one of its names, and otherwise returns true; a non-empty message then tells what was
// refused or dropped while the usable part of the line still applied.
bool parse_key_binding(ControlBindings& bindings, std::string_view key, std::string_view value, std::string& message);
bool parse_pad_binding(ControlBindings& bindings, std::string_view key, std::string_view value, std::string& message);
bool parse_stick_mode(ControlBindings& bindings, std::string_view key, std::string_view value, std::string& message);

} // namespace mox
