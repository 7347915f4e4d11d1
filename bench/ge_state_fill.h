#pragma once

// How the GE benchmarks fill guest memory, float registers and matrices.

#include "ge/ge_registers.h"
#include "runtime/guest_memory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace mox::bench {

// bytes of a fixed pseudo-random pattern from address on.
inline void fill_pattern(orvix::GuestMemory& m, std::uint32_t address, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) {
        m.write8(address + i, (i * 73 + 5) & 0xFF);
    }
}

// Matrix words from first on, as the matrix commands load them (the floats' bits).
inline void set_matrix(GeMatrixState& m, std::size_t first, std::initializer_list<float> values) {
    for (const float f : values) {
        m.words[first++] = std::bit_cast<std::uint32_t>(f);
    }
}

// A float register as its command would set it (the float's top 24 bits).
inline void set_float(GeRegisterFile& r, std::size_t reg, float f) {
    r.words[reg] = std::bit_cast<std::uint32_t>(f) >> 8;
}

} // namespace mox::bench
