# The Allegrex-only scalar instructions of the translation, and the MIPS cases whose results the Allegrex fixes where
# MIPS or qemu-mipsel differ (division by zero, NaN bit patterns, out-of-range conversions, fcr31, unaligned
# accesses), one case each (scalar_cases.h). The test recomputes every reported line from the rules of the
# instructions. The instructions that the assembler does not know are words with fixed registers: v0 from a0 and a1.
#include "scalar_cases.h"

        .set    noreorder
        .set    noat
        .text
        CASE_TABLE_BEGIN

#define R2(...) .set push; .set mips32r2; __VA_ARGS__; .set pop

CASE(CASE_I1, clz, .word 0x00801016)            # clz v0, a0
CASE(CASE_I1, clo, .word 0x00801017)            # clo v0, a0
CASE(CASE_I2, max, .word 0x0085102C)            # max v0, a0, a1
CASE(CASE_I2, min, .word 0x0085102D)            # min v0, a0, a1
CASE(CASE_I1, bitrev, .word 0x7C041520)         # bitrev v0, a0
CASE(CASE_I1, wsbw, .word 0x7C0410E0)           # wsbw v0, a0
CASE(CASE_I1, wsbh, R2(wsbh $v0, $a0))
CASE(CASE_I1, seb, R2(seb $v0, $a0))
CASE(CASE_I1, seh, R2(seh $v0, $a0))
CASE(CASE_I1, rotr_0, R2(rotr $v0, $a0, 0))
CASE(CASE_I1, rotr_1, R2(rotr $v0, $a0, 1))
CASE(CASE_I1, rotr_8, R2(rotr $v0, $a0, 8))
CASE(CASE_I1, rotr_31, R2(rotr $v0, $a0, 31))
CASE(CASE_I2, rotrv, R2(rotrv $v0, $a0, $a1))
CASE(CASE_I1, ext_0_1, R2(ext $v0, $a0, 0, 1))
CASE(CASE_I1, ext_4_8, R2(ext $v0, $a0, 4, 8))
CASE(CASE_I1, ext_0_32, R2(ext $v0, $a0, 0, 32))
CASE(CASE_I1, ext_31_1, R2(ext $v0, $a0, 31, 1))
CASE(CASE_I1, ext_16_16, R2(ext $v0, $a0, 16, 16))
CASE(CASE_I1, ext_3_29, R2(ext $v0, $a0, 3, 29))
CASE(CASE_I2, ins_0_1, move $v0, $a1; R2(ins $v0, $a0, 0, 1))
CASE(CASE_I2, ins_8_12, move $v0, $a1; R2(ins $v0, $a0, 8, 12))
CASE(CASE_I2, ins_0_32, move $v0, $a1; R2(ins $v0, $a0, 0, 32))
CASE(CASE_I2, ins_31_1, move $v0, $a1; R2(ins $v0, $a0, 31, 1))
CASE(CASE_I2, ins_16_16, move $v0, $a1; R2(ins $v0, $a0, 16, 16))
CASE(CASE_I2, ins_5_11, move $v0, $a1; R2(ins $v0, $a0, 5, 11))

# Divide with every divisor, 0 and 0x80000000 / -1 among them.
CASE(CASE_HILO, div, div $zero, $a0, $a1; mflo $v0; mfhi $v1)
CASE(CASE_HILO, divu, divu $zero, $a0, $a1; mflo $v0; mfhi $v1)

# FPU results as bit patterns: NaNs, the zero-times-infinity rule of mul.s, abs and neg of NaN.
CASE(CASE_F2_BITS, add_s, mtc1 $a0, $f12; mtc1 $a1, $f14; add.s $f0, $f12, $f14; mfc1 $v0, $f0)
CASE(CASE_F2_BITS, sub_s, mtc1 $a0, $f12; mtc1 $a1, $f14; sub.s $f0, $f12, $f14; mfc1 $v0, $f0)
CASE(CASE_F2_BITS, mul_s, mtc1 $a0, $f12; mtc1 $a1, $f14; mul.s $f0, $f12, $f14; mfc1 $v0, $f0)
CASE(CASE_F2_BITS, div_s, mtc1 $a0, $f12; mtc1 $a1, $f14; div.s $f0, $f12, $f14; mfc1 $v0, $f0)
CASE(CASE_F1_BITS, sqrt_s, mtc1 $a0, $f12; sqrt.s $f0, $f12; mfc1 $v0, $f0)
CASE(CASE_F1_BITS, abs_s, mtc1 $a0, $f12; abs.s $f0, $f12; mfc1 $v0, $f0)
CASE(CASE_F1_BITS, neg_s, mtc1 $a0, $f12; neg.s $f0, $f12; mfc1 $v0, $f0)
CASE(CASE_F1_BITS, mov_s, mtc1 $a0, $f12; mov.s $f0, $f12; mfc1 $v0, $f0)

# Conversions over every value in every rounding mode; the arithmetic and cvt.s.w ignore the mode.
#define MODED(...) ctc1 $a1, $31; mtc1 $a0, $f12; __VA_ARGS__; mfc1 $v0, $f0; ctc1 $zero, $31
CASE(CASE_CVT_ALL, cvt_w_s, MODED(cvt.w.s $f0, $f12))
CASE(CASE_CVT_ALL, round_w_s, MODED(round.w.s $f0, $f12))
CASE(CASE_CVT_ALL, trunc_w_s, MODED(trunc.w.s $f0, $f12))
CASE(CASE_CVT_ALL, ceil_w_s, MODED(ceil.w.s $f0, $f12))
CASE(CASE_CVT_ALL, floor_w_s, MODED(floor.w.s $f0, $f12))
CASE(CASE_CVT_ALL, cvt_s_w, MODED(cvt.s.w $f0, $f12))
CASE(CASE_CVT_ALL, add_third, MODED(lui $t0, 0x3EAA; ori $t0, $t0, 0xAAAB; mtc1 $t0, $f14; add.s $f0, $f12, $f14))

# The control word: what ctc1 keeps, what a compare replaces, and a write to another control register.
CASE(CASE_I1, ctc1, ctc1 $a0, $31; cfc1 $v0, $31; ctc1 $zero, $31)
CASE(CASE_I2, ctc1_other, ctc1 $a0, $31; ctc1 $a1, $25; cfc1 $v0, $31; ctc1 $zero, $31)
CASE(CASE_I2, c_eq_keeps, ctc1 $a1, $31; mtc1 $a0, $f12; c.eq.s $f12, $f12; cfc1 $v0, $31; ctc1 $zero, $31)

# Memory: cache does nothing; loads and stores check no alignment.
CASE(CASE_MEM, cache, R2(cache 0x14, 0($a0)); move $v0, $a1)
CASE(CASE_MEM, lh_odd, lh $v0, 1($a0))
CASE(CASE_MEM, lhu_odd, lhu $v0, -3($a0))
CASE(CASE_MEM, lw_odd, lw $v0, 2($a0))
CASE(CASE_MEM, sh_odd, sh $a1, -1($a0); move $v0, $zero)
CASE(CASE_MEM, sw_odd, sw $a1, 3($a0); move $v0, $zero)

        CASE_TABLE_END
