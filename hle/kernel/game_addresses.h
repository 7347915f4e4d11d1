#pragma once

#include <cstdint>

namespace mox {

// Places in the game's own data that the kernel's diagnostics, the stream-gate nudge and the present step read or
// write. Every access checks the address first: another program has other data there.

// A word that holds the address of the game's stream manager, and the manager's fields.
inline constexpr std::uint32_t stream_manager_slot = 0x08B5D16C;
inline constexpr std::uint32_t stream_manager_free_list = 0xCF4; // list head; points to itself when empty
inline constexpr std::uint32_t stream_manager_queue = 0xCFC;     // list head; points to itself when empty
inline constexpr std::uint32_t stream_manager_busy = 0xD04;

// The stream manager's current message text.
inline constexpr std::uint32_t stream_message_text = 0x08B2C1C8;

// The stream gate: a word the tick line shows, a counter word and three flag bytes.
inline constexpr std::uint32_t stream_gate_word = 0x08B56920;
inline constexpr std::uint32_t stream_gate_counter = 0x08B56950;
inline constexpr std::uint32_t stream_gate_flag_a = 0x08B5691C;
inline constexpr std::uint32_t stream_gate_flag_b = 0x08B5691D;
inline constexpr std::uint32_t stream_gate_busy = 0x08B5691E;

// The game's render size: the width word, then the height word.
inline constexpr std::uint32_t game_render_size = 0x08B5698C;

// The game's frame timestep, a 32-bit float.
inline constexpr std::uint32_t game_timestep = 0x08B5E030;

// The game thread that the kernel's diagnostics follow: the tick line's gate words, the "[hang]" and "[main]" lines.
inline constexpr std::uint32_t traced_thread_uid = 3;

} // namespace mox
