#pragma once

// The draw-state key: the GE registers that decide how a primitive looks, condensed into one flat record.

#include "ge/ge_registers.h"

#include <cstdint>

namespace mox {

// The mip level a constant-mode draw samples: with mipmaps, a maximum level above 0 and level mode 1 (constant), the
// level bias / 16 (+ 0.5 unless mip filtering is linear), floored and clamped to 0..maximum level; otherwise 0.
std::uint32_t constant_level(bool mipmapped, std::uint32_t max_level, std::uint32_t level_mode, std::int32_t level_bias,
                             bool mip_linear);

// constant_level of the texture the registers describe.
std::uint32_t constant_level(const GeRegisterFile& registers);

} // namespace mox
