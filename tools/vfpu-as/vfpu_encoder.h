#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

// A small assembler for VFPU instructions, so that test programs can carry VFPU code as .word directives (the
// toolchain's assembler knows no VFPU instruction). One instruction per call, in the usual notation:
//   vadd.q C000, C010, C020      vdot.q S000, C100, R200     vmidt.q M000      vmmov.q E000, M000
//   vcmp.q LT, C000, C010        vcst.s S000, VFPU_PI        vrot.q C000, S010, 4
//   vpfxs [-x, |y|, 1, 1/3]      vpfxd [0:1, m, -1:1, -]     vpfxt 0xE4
//   viim.s S000, -1              vfim.s S123, 1.0
//   lv.q C010, 16(a0)            sv.q C730, -16(a1), wb      lv.s S123, 0x20(s0)
//   mfv a0, S010                 mtvc zero, $131             vmfvc S000, $131        vmtvc $128, S010
//   bvt 4, 3                     vnop
// Registers are named <kind><matrix><column><row>: S single, C column vector, R row vector, M matrix, E transposed
// matrix (a plain number is taken as a raw register number). vmmul takes the assembler form: the bit 5 of its vs
// operand is flipped. Branch offsets are in words. Throws Error naming the line and the problem.
std::uint32_t vfpu_assemble(std::string_view line);

// The register number of a register name for an operand of `lanes` lanes (a matrix of that side when matrix is
// set); throws Error when the name does not fit.
std::uint32_t vfpu_register_number(std::string_view name, unsigned lanes, bool matrix);

// Rewrites an assembly source: every line whose instruction (after an optional "label:") is a VFPU instruction
// becomes a .word directive carrying the instruction as a comment; every other line is kept as it is. A trailing
// "#" or "//" comment of a VFPU line is dropped. Throws Error naming the line number.
std::string vfpu_assemble_source(std::string_view source);

} // namespace orvix
