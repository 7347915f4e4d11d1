#pragma once

// Guest memory as translated code reaches it: the inline RAM path with the limits of the unit's HotState, and the
// checked accessors of the Runtime for everything else (EDRAM, the mirrors, faults, the write watch). The lowering
// writes the inline path into the units; host code that works on a unit's view (the hook routines, the game probes)
// takes the same path through the view_ functions.

#include <cstdint>
#include <cstring>

#include "runtime/guest_memory.h"
#include "runtime/hot_state.h"
#include "runtime/runtime.h"

#if defined(__GNUC__)
#define ORVIX_ABI_COLD __attribute__((noinline, cold))
#else
#define ORVIX_ABI_COLD __declspec(noinline)
#endif

namespace orvix::abi {

using u32 = std::uint32_t;

// Offset of a guest address into RAM; addresses below RAM wrap to large values.
inline u32 ram_offset(u32 address) { return (address & 0x1FFFFFFFu) - 0x08000000u; }

// RAM's host base moved down by RAM's guest address: the fast path adds the masked guest address to it, so the
// subtraction of the RAM base is needed only for the limit test, not on the way to the access.
inline std::uint8_t* ram_window(std::uint8_t* ram_data) {
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(ram_data) - 0x08000000u);
}

inline u32 get8(const std::uint8_t* p) { return *p; }
inline u32 get16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline u32 get32(const std::uint8_t* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void put8(std::uint8_t* p, u32 v) { *p = static_cast<std::uint8_t>(v); }
inline void put16(std::uint8_t* p, u32 v) {
    const std::uint16_t h = static_cast<std::uint16_t>(v);
    std::memcpy(p, &h, 2);
}
inline void put32(std::uint8_t* p, u32 v) { std::memcpy(p, &v, 4); }

// The checked paths, kept out of line so that every inline access stays small.
ORVIX_ABI_COLD inline u32 slow_read8(Runtime& rt, u32 a) { return rt.memory.read8(a); }
ORVIX_ABI_COLD inline u32 slow_read16(Runtime& rt, u32 a) { return rt.memory.read16(a); }
ORVIX_ABI_COLD inline u32 slow_read32(Runtime& rt, u32 a) { return rt.memory.read32(a); }
ORVIX_ABI_COLD inline void slow_write8(Runtime& rt, u32 a, u32 v) { rt.memory.write8(a, v); }
ORVIX_ABI_COLD inline void slow_write16(Runtime& rt, u32 a, u32 v) { rt.memory.write16(a, v); }
ORVIX_ABI_COLD inline void slow_write32(Runtime& rt, u32 a, u32 v) { rt.memory.write32(a, v); }
inline u32 load_left(Runtime& rt, u32 a, u32 reg) { return rt.memory.load_word_left(a, reg); }
inline u32 load_right(Runtime& rt, u32 a, u32 reg) { return rt.memory.load_word_right(a, reg); }
inline void store_left(Runtime& rt, u32 a, u32 reg) { rt.memory.store_word_left(a, reg); }
inline void store_right(Runtime& rt, u32 a, u32 reg) { rt.memory.store_word_right(a, reg); }
inline void barrier() { GuestMemory::memory_barrier(); }

// Reads and writes through a unit's view, exactly as a guest load or store of that width.
inline u32 view_read8(const HotState& hot, u32 a) {
    const u32 m = ram_offset(a);
    return m <= hot.ram_limit8 ? get8(hot.ram_data + m) : slow_read8(*hot.runtime, a);
}
inline u32 view_read16(const HotState& hot, u32 a) {
    const u32 m = ram_offset(a);
    return m <= hot.ram_limit16 ? get16(hot.ram_data + m) : slow_read16(*hot.runtime, a);
}
inline u32 view_read32(const HotState& hot, u32 a) {
    const u32 m = ram_offset(a);
    return m <= hot.ram_limit32 ? get32(hot.ram_data + m) : slow_read32(*hot.runtime, a);
}
inline void view_write32(const HotState& hot, u32 a, u32 v) {
    const u32 m = ram_offset(a);
    if (!hot.write_watch && m <= hot.ram_limit32) {
        put32(hot.ram_data + m, v);
    } else {
        slow_write32(*hot.runtime, a, v);
    }
}

} // namespace orvix::abi
