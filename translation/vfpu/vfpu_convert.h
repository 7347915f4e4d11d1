#pragma once

#include <cstdint>

#include "runtime/allegrex_context.h"

namespace orvix {

// VFPU conversions whose result has a different lane count than the source. Each is one guest instruction: S
// applied, the result written through the D prefix (saturation, if asked for, treats integer patterns as floats),
// then the prefix reset. A lane count outside 1 to 4 or an unknown op changes nothing.

// vuc2i (op 0), vc2i (op 1): the four bytes of lane 0 to four integer lanes; vus2i (op 2), vs2i (op 3): the
// halfwords of lane 0 (and lane 1 when n >= 2) to 2 or 4 integer lanes.
void vfpu_unpack_integers(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t op);
// vh2f: the halves of lane 0 (and lane 1 when n != 1), low half first, to 2 or 4 floats.
void vfpu_half_to_float(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n);
// vf2h: pairs of floats to half-precision words, lane 2k in the low half: 1 word for n <= 2, else 2.
void vfpu_float_to_half(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n);

// The conversions of one value, as bit patterns. Half subnormals convert exactly; a NaN keeps its mantissa
// unshifted (half to float) or its low nine bits (float to half); float to half rounds half up in magnitude.
std::uint32_t vfpu_half_bits_to_float_bits(std::uint32_t half);
std::uint32_t vfpu_float_bits_to_half_bits(std::uint32_t bits);

} // namespace orvix
