#pragma once

#include <cstdint>

namespace mox::platform {

// Virtual-key codes in the Windows numbering, the program's key codes on every host. Letters and digits are their
// upper-case ASCII codes ('A' is 0x41, '0' is 0x30).
inline constexpr std::uint32_t vk_left_button = 0x01;
inline constexpr std::uint32_t vk_right_button = 0x02;
inline constexpr std::uint32_t vk_middle_button = 0x04;
inline constexpr std::uint32_t vk_x_button1 = 0x05;
inline constexpr std::uint32_t vk_x_button2 = 0x06;
inline constexpr std::uint32_t vk_backspace = 0x08;
inline constexpr std::uint32_t vk_tab = 0x09;
inline constexpr std::uint32_t vk_return = 0x0D;
inline constexpr std::uint32_t vk_shift = 0x10;
inline constexpr std::uint32_t vk_control = 0x11;
inline constexpr std::uint32_t vk_menu = 0x12; // Alt
inline constexpr std::uint32_t vk_escape = 0x1B;
inline constexpr std::uint32_t vk_space = 0x20;
inline constexpr std::uint32_t vk_prior = 0x21; // Page Up
inline constexpr std::uint32_t vk_next = 0x22;  // Page Down
inline constexpr std::uint32_t vk_end = 0x23;
inline constexpr std::uint32_t vk_home = 0x24;
inline constexpr std::uint32_t vk_left = 0x25;
inline constexpr std::uint32_t vk_up = 0x26;
inline constexpr std::uint32_t vk_right = 0x27;
inline constexpr std::uint32_t vk_down = 0x28;
inline constexpr std::uint32_t vk_insert = 0x2D;
inline constexpr std::uint32_t vk_delete = 0x2E;
inline constexpr std::uint32_t vk_numpad0 = 0x60; // to vk_numpad0 + 9
inline constexpr std::uint32_t vk_add = 0x6B;
inline constexpr std::uint32_t vk_subtract = 0x6D;
inline constexpr std::uint32_t vk_f1 = 0x70; // to vk_f1 + 11
inline constexpr std::uint32_t vk_f10 = 0x79;
inline constexpr std::uint32_t vk_f11 = 0x7A;
inline constexpr std::uint32_t vk_left_shift = 0xA0;
inline constexpr std::uint32_t vk_right_shift = 0xA1;
inline constexpr std::uint32_t vk_left_control = 0xA2;
inline constexpr std::uint32_t vk_right_control = 0xA3;
inline constexpr std::uint32_t vk_left_menu = 0xA4;
inline constexpr std::uint32_t vk_right_menu = 0xA5;
inline constexpr std::uint32_t vk_oem_plus = 0xBB;
inline constexpr std::uint32_t vk_oem_comma = 0xBC;
inline constexpr std::uint32_t vk_oem_minus = 0xBD;
inline constexpr std::uint32_t vk_oem_period = 0xBE;

// The system command of the window menu's keyboard access (Alt, F10).
inline constexpr std::uint32_t sc_keymenu = 0xF100;

} // namespace mox::platform
