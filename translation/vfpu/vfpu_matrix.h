#pragma once

#include <cstdint>

#include "runtime/allegrex_context.h"

namespace orvix {

// VFPU matrix operations on n x n matrices (n = 1 to 4). Vectors 0 to n - 2 of the result are written in full
// without any prefix; the last vector alone takes the source prefixes and the D prefix, and a lane masked by D
// keeps the value the destination held before. Each call ends with the prefix reset; a lane count outside 1 to 4
// or an unknown op changes nothing.

// vmidt (op 3), vmzero (op 6), vmone (op 7). Never saturates.
void vfpu_matrix_init(AllegrexContext& ctx, std::uint32_t d, std::uint32_t n, std::uint32_t op);
// vmscl: matrix s times the single register t.
void vfpu_matrix_scale(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n);
// vmmov: a move between a column form and a row form of the register number transposes.
void vfpu_matrix_move(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n);

} // namespace orvix
