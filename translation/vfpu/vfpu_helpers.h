#pragma once

#include <cstdint>

#include "runtime/allegrex_context.h"

namespace orvix {

// VFPU operations that translated code calls instead of lowering inline. Each is one complete guest instruction:
// it reads its operands, applies the prefixes in effect (some rewrite a prefix word first), writes the result
// through the D prefix and resets the prefixes. A call with a lane count outside 1 to 4 or an unknown sub-operation
// returns at once and changes nothing, prefixes included (vfpu_rotate refuses nothing).
// Arguments: destination register number first, then the sources, the lane count, then the sub-operation.

// T prefix bits 0-15 that turn the second operand of vavg into 1/n for n = 1 to 4 (index n).
inline constexpr std::uint32_t vfpu_average_divisors[5] = {0, 0xF000, 0xF0FF, 0xFF55, 0xFFAA};

// vcrsp.t (n = 3), vqmul.q (n = 4), and the same instruction with n = 2 or 1.
void vfpu_cross_or_quat_product(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t,
                                std::uint32_t n);
// vocp: 1 - s.
void vfpu_complement(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n);
// vfad (average false) and vavg (average true): one result lane.
void vfpu_funnel_add_or_average(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n, bool average);
// vmin (maximum false) and vmax (maximum true).
void vfpu_min_max(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                  bool maximum);
// vrot with its 5-bit code: bits 1..0 the cosine lane, bits 3..2 the sine lane, bit 4 negates the sine.
void vfpu_rotate(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t imm);
// vhdp: one result lane.
void vfpu_homogeneous_dot_product(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t,
                                  std::uint32_t n);
// vscmp (op 5), vsge (op 6), vslt (op 7).
void vfpu_compare_set(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                      std::uint32_t op);

} // namespace orvix
