# The standard MIPS instructions of the translation (MIPS II, and movz and movn of MIPS32), one case each (scalar_cases.h), run translated and under
# qemu-mipsel over the operands of scalar_driver.c: the two reports must agree bit for bit. What MIPS leaves
# unpredictable or qemu does differently from the Allegrex (division by zero, 0x80000000 / -1, overflow traps, NaN
# bit patterns, out-of-range conversions, fcr31 beyond the rounding mode) is left to allegrex_scalar.S.
#
# Branch cases report the path taken: 1 for the delay slot, 0x10 for the fall-through, 0x100 for the target, 0x1000
# when the link register held the return address.
#include "scalar_cases.h"

        .set    noreorder
        .set    noat
        .text
        CASE_TABLE_BEGIN

# Arithmetic and logic; add and sub run only where they do not trap.
CASE(CASE_I2, addu, addu $v0, $a0, $a1)
CASE(CASE_ADD, add, add $v0, $a0, $a1)
CASE(CASE_I1, add_zero, add $v0, $zero, $a0)
CASE(CASE_I2, subu, subu $v0, $a0, $a1)
CASE(CASE_SUB, sub, sub $v0, $a0, $a1)
CASE(CASE_I1, sub_zero, sub $v0, $a0, $zero)
CASE(CASE_I1, negu, subu $v0, $zero, $a0)
CASE(CASE_I2, and, and $v0, $a0, $a1)
CASE(CASE_I2, or, or $v0, $a0, $a1)
CASE(CASE_I2, xor, xor $v0, $a0, $a1)
CASE(CASE_I2, nor, nor $v0, $a0, $a1)
CASE(CASE_I1, not, nor $v0, $a0, $zero)
CASE(CASE_I2, slt, slt $v0, $a0, $a1)
CASE(CASE_I2, sltu, sltu $v0, $a0, $a1)
CASE(CASE_I2, movz, li $v0, 0x5A5A5A5A; .set push; .set mips32; movz $v0, $a0, $a1; .set pop)
CASE(CASE_I2, movn, li $v0, 0x5A5A5A5A; .set push; .set mips32; movn $v0, $a0, $a1; .set pop)
CASE(CASE_I2, r0_dest, addu $zero, $a0, $a1; or $zero, $a0, $a1; add $v0, $zero, $a1)

# Immediates, sign-extended (addiu, slti, sltiu) or zero-extended (andi, ori, xori).
CASE(CASE_I1, addiu_0, addiu $v0, $a0, 0)
CASE(CASE_I1, addiu_1, addiu $v0, $a0, 1)
CASE(CASE_I1, addiu_m1, addiu $v0, $a0, -1)
CASE(CASE_I1, addiu_7fff, addiu $v0, $a0, 0x7FFF)
CASE(CASE_I1, addiu_m8000, addiu $v0, $a0, -0x8000)
CASE(CASE_I1, slti_0, slti $v0, $a0, 0)
CASE(CASE_I1, slti_1, slti $v0, $a0, 1)
CASE(CASE_I1, slti_m1, slti $v0, $a0, -1)
CASE(CASE_I1, slti_7fff, slti $v0, $a0, 0x7FFF)
CASE(CASE_I1, slti_m8000, slti $v0, $a0, -0x8000)
CASE(CASE_I1, sltiu_0, sltiu $v0, $a0, 0)
CASE(CASE_I1, sltiu_1, sltiu $v0, $a0, 1)
CASE(CASE_I1, sltiu_m1, sltiu $v0, $a0, -1)
CASE(CASE_I1, sltiu_7fff, sltiu $v0, $a0, 0x7FFF)
CASE(CASE_I1, sltiu_m8000, sltiu $v0, $a0, -0x8000)
CASE(CASE_I1, andi_ffff, andi $v0, $a0, 0xFFFF)
CASE(CASE_I1, andi_8000, andi $v0, $a0, 0x8000)
CASE(CASE_I1, andi_7f, andi $v0, $a0, 0x7F)
CASE(CASE_I1, ori_ffff, ori $v0, $a0, 0xFFFF)
CASE(CASE_I1, ori_8000, ori $v0, $a0, 0x8000)
CASE(CASE_I1, ori_0, ori $v0, $a0, 0)
CASE(CASE_I1, xori_ffff, xori $v0, $a0, 0xFFFF)
CASE(CASE_I1, xori_8000, xori $v0, $a0, 0x8000)
CASE(CASE_I1, xori_7fff, xori $v0, $a0, 0x7FFF)
CASE(CASE_I1, lui_8000, lui $v0, 0x8000; addu $v0, $v0, $a0)
CASE(CASE_I1, lui_ffff, lui $v0, 0xFFFF; addu $v0, $v0, $a0)
CASE(CASE_I1, lui_7fff, lui $v0, 0x7FFF; addu $v0, $v0, $a0)
CASE(CASE_I1, lui_1, lui $v0, 1; or $v0, $v0, $a0)

# Shifts by 0, 1 and 31, and by registers (their low five bits).
CASE(CASE_I1, sll_0, sll $v0, $a0, 0)
CASE(CASE_I1, sll_1, sll $v0, $a0, 1)
CASE(CASE_I1, sll_31, sll $v0, $a0, 31)
CASE(CASE_I1, srl_0, srl $v0, $a0, 0)
CASE(CASE_I1, srl_1, srl $v0, $a0, 1)
CASE(CASE_I1, srl_31, srl $v0, $a0, 31)
CASE(CASE_I1, sra_0, sra $v0, $a0, 0)
CASE(CASE_I1, sra_1, sra $v0, $a0, 1)
CASE(CASE_I1, sra_31, sra $v0, $a0, 31)
CASE(CASE_I2, sllv, sllv $v0, $a0, $a1)
CASE(CASE_I2, srlv, srlv $v0, $a0, $a1)
CASE(CASE_I2, srav, srav $v0, $a0, $a1)
CASE(CASE_I1, sync, sync; move $v0, $a0)

# Multiply and divide: hi and lo.
CASE(CASE_HILO, mult, mult $a0, $a1; mflo $v0; mfhi $v1)
CASE(CASE_HILO, multu, multu $a0, $a1; mflo $v0; mfhi $v1)
CASE(CASE_DIV, div, div $zero, $a0, $a1; mflo $v0; mfhi $v1)
CASE(CASE_DIV, divu, divu $zero, $a0, $a1; mflo $v0; mfhi $v1)
CASE(CASE_HILO, mthi_mtlo, mthi $a0; mtlo $a1; mfhi $v1; mflo $v0)
CASE(CASE_HILO, mthi_keeps_lo, multu $a0, $a1; mthi $a0; mflo $v0; mfhi $v1)
CASE(CASE_HILO, mtlo_keeps_hi, mult $a0, $a1; mtlo $a1; mfhi $v1; mflo $v0)
# Products whose hi is written again before anything reads it: the low half alone.
CASE(CASE_HILO, mult_low_half, mult $a0, $a1; mflo $t0; multu $a1, $a0; mfhi $v1; mflo $v0; xor $v0, $v0, $t0)
CASE(CASE_HILO, multu_low_half, multu $a0, $a1; mflo $v0; mthi $a1; mfhi $v1)

# Loads and stores around a word-aligned a0, with negative offsets; every byte offset of lwl, lwr, swl and swr.
CASE(CASE_MEM, lb_m1, lb $v0, -1($a0))
CASE(CASE_MEM, lb_0, lb $v0, 0($a0))
CASE(CASE_MEM, lb_1, lb $v0, 1($a0))
CASE(CASE_MEM, lb_2, lb $v0, 2($a0))
CASE(CASE_MEM, lb_m7, lb $v0, -7($a0))
CASE(CASE_MEM, lbu_m1, lbu $v0, -1($a0))
CASE(CASE_MEM, lbu_0, lbu $v0, 0($a0))
CASE(CASE_MEM, lbu_1, lbu $v0, 1($a0))
CASE(CASE_MEM, lbu_m10, lbu $v0, -10($a0))
CASE(CASE_MEM, lh_m2, lh $v0, -2($a0))
CASE(CASE_MEM, lh_0, lh $v0, 0($a0))
CASE(CASE_MEM, lh_2, lh $v0, 2($a0))
CASE(CASE_MEM, lh_m8, lh $v0, -8($a0))
CASE(CASE_MEM, lh_m12, lh $v0, -12($a0))
CASE(CASE_MEM, lhu_m2, lhu $v0, -2($a0))
CASE(CASE_MEM, lhu_0, lhu $v0, 0($a0))
CASE(CASE_MEM, lhu_m8, lhu $v0, -8($a0))
CASE(CASE_MEM, lhu_m12, lhu $v0, -12($a0))
CASE(CASE_MEM, lw_m4, lw $v0, -4($a0))
CASE(CASE_MEM, lw_0, lw $v0, 0($a0))
CASE(CASE_MEM, lw_4, lw $v0, 4($a0))
CASE(CASE_MEM, lw_zero, lw $zero, 0($a0); add $v0, $zero, $zero)
CASE(CASE_MEM, lwl_0, move $v0, $a1; lwl $v0, 0($a0))
CASE(CASE_MEM, lwl_1, move $v0, $a1; lwl $v0, 1($a0))
CASE(CASE_MEM, lwl_2, move $v0, $a1; lwl $v0, 2($a0))
CASE(CASE_MEM, lwl_3, move $v0, $a1; lwl $v0, 3($a0))
CASE(CASE_MEM, lwl_m1, move $v0, $a1; lwl $v0, -1($a0))
CASE(CASE_MEM, lwr_0, move $v0, $a1; lwr $v0, 0($a0))
CASE(CASE_MEM, lwr_1, move $v0, $a1; lwr $v0, 1($a0))
CASE(CASE_MEM, lwr_2, move $v0, $a1; lwr $v0, 2($a0))
CASE(CASE_MEM, lwr_3, move $v0, $a1; lwr $v0, 3($a0))
CASE(CASE_MEM, lwr_m3, move $v0, $a1; lwr $v0, -3($a0))
CASE(CASE_MEM, ulw_1, move $v0, $a1; lwl $v0, 4($a0); lwr $v0, 1($a0))
CASE(CASE_MEM, ulw_m2, move $v0, $a1; lwl $v0, 1($a0); lwr $v0, -2($a0))
CASE(CASE_MEM, sb_m1, sb $a1, -1($a0); move $v0, $zero)
CASE(CASE_MEM, sb_0, sb $a1, 0($a0); move $v0, $zero)
CASE(CASE_MEM, sb_3, sb $a1, 3($a0); move $v0, $zero)
CASE(CASE_MEM, sh_m2, sh $a1, -2($a0); move $v0, $zero)
CASE(CASE_MEM, sh_0, sh $a1, 0($a0); move $v0, $zero)
CASE(CASE_MEM, sh_2, sh $a1, 2($a0); move $v0, $zero)
CASE(CASE_MEM, sw_m4, sw $a1, -4($a0); move $v0, $zero)
CASE(CASE_MEM, sw_0, sw $a1, 0($a0); move $v0, $zero)
CASE(CASE_MEM, sw_4, sw $a1, 4($a0); lbu $v0, 5($a0))
CASE(CASE_MEM, swl_0, swl $a1, 0($a0); move $v0, $zero)
CASE(CASE_MEM, swl_1, swl $a1, 1($a0); move $v0, $zero)
CASE(CASE_MEM, swl_2, swl $a1, 2($a0); move $v0, $zero)
CASE(CASE_MEM, swl_3, swl $a1, 3($a0); move $v0, $zero)
CASE(CASE_MEM, swl_m1, swl $a1, -1($a0); move $v0, $zero)
CASE(CASE_MEM, swr_0, swr $a1, 0($a0); move $v0, $zero)
CASE(CASE_MEM, swr_1, swr $a1, 1($a0); move $v0, $zero)
CASE(CASE_MEM, swr_2, swr $a1, 2($a0); move $v0, $zero)
CASE(CASE_MEM, swr_3, swr $a1, 3($a0); move $v0, $zero)
CASE(CASE_MEM, swr_m3, swr $a1, -3($a0); move $v0, $zero)
CASE(CASE_MEM, usw_1, swl $a1, 4($a0); swr $a1, 1($a0); lw $v0, 4($a0))
CASE(CASE_MEM, usw_m2, swl $a1, 1($a0); swr $a1, -2($a0); lw $v0, -4($a0))
CASE(CASE_MEM, lwc1_m4, lwc1 $f2, -4($a0); mfc1 $v0, $f2)
CASE(CASE_MEM, swc1_4, mtc1 $a1, $f2; swc1 $f2, 4($a0); lw $v0, 4($a0))

# FPU moves and arithmetic (rounding to nearest).
CASE(CASE_F2, add_s, mtc1 $a0, $f12; mtc1 $a1, $f14; add.s $f0, $f12, $f14; mfc1 $v0, $f0)
CASE(CASE_F2, sub_s, mtc1 $a0, $f12; mtc1 $a1, $f14; sub.s $f0, $f12, $f14; mfc1 $v0, $f0)
CASE(CASE_F2, mul_s, mtc1 $a0, $f12; mtc1 $a1, $f14; mul.s $f0, $f12, $f14; mfc1 $v0, $f0)
CASE(CASE_F2, div_s, mtc1 $a0, $f12; mtc1 $a1, $f14; div.s $f2, $f12, $f14; mfc1 $v0, $f2)
CASE(CASE_F1, sqrt_s, mtc1 $a0, $f12; sqrt.s $f0, $f12; mfc1 $v0, $f0)
CASE(CASE_F1, abs_s, mtc1 $a0, $f12; abs.s $f0, $f12; mfc1 $v0, $f0)
CASE(CASE_F1, neg_s, mtc1 $a0, $f12; neg.s $f0, $f12; mfc1 $v0, $f0)
CASE(CASE_F1, mov_s, mtc1 $a0, $f12; mov.s $f4, $f12; mfc1 $v0, $f4)
CASE(CASE_I1, cvt_s_w, mtc1 $a0, $f12; cvt.s.w $f0, $f12; mfc1 $v0, $f0)

# Conversions to a word in every rounding mode of fcr31 (only cvt.w.s follows it).
CASE(CASE_CVT, cvt_w_s, ctc1 $a1, $31; mtc1 $a0, $f12; cvt.w.s $f0, $f12; mfc1 $v0, $f0; ctc1 $zero, $31)
CASE(CASE_CVT, round_w_s, ctc1 $a1, $31; mtc1 $a0, $f12; round.w.s $f0, $f12; mfc1 $v0, $f0; ctc1 $zero, $31)
CASE(CASE_CVT, trunc_w_s, ctc1 $a1, $31; mtc1 $a0, $f12; trunc.w.s $f0, $f12; mfc1 $v0, $f0; ctc1 $zero, $31)
CASE(CASE_CVT, ceil_w_s, ctc1 $a1, $31; mtc1 $a0, $f12; ceil.w.s $f0, $f12; mfc1 $v0, $f0; ctc1 $zero, $31)
CASE(CASE_CVT, floor_w_s, ctc1 $a1, $31; mtc1 $a0, $f12; floor.w.s $f0, $f12; mfc1 $v0, $f0; ctc1 $zero, $31)

# Compares with every condition, read through bc1t (1 when the condition holds).
#define COMPARE(cond) CASE(CASE_FCMP, c_##cond##_s, mtc1 $a0, $f12; mtc1 $a1, $f14; c.cond.s $f12, $f14;              \
                           bc1t 1f; li $v0, 1; li $v0, 0; 1:)
COMPARE(f)
COMPARE(un)
COMPARE(eq)
COMPARE(ueq)
COMPARE(olt)
COMPARE(ult)
COMPARE(ole)
COMPARE(ule)
COMPARE(sf)
COMPARE(ngle)
COMPARE(seq)
COMPARE(ngl)
COMPARE(lt)
COMPARE(nge)
COMPARE(le)
COMPARE(ngt)

# Branches taken and not taken: the delay slot runs, or for the likely forms only when taken.
#define BRANCH(name, ...) CASE(CASE_BRANCH, name, li $v0, 0; __VA_ARGS__, 1f; ori $v0, $v0, 1; ori $v0, $v0, 0x10;      \
                               1: ori $v0, $v0, 0x100)
BRANCH(beq, beq $a0, $a1)
BRANCH(bne, bne $a0, $a1)
BRANCH(blez, blez $a0)
BRANCH(bgtz, bgtz $a0)
BRANCH(bltz, bltz $a0)
BRANCH(bgez, bgez $a0)
BRANCH(beql, beql $a0, $a1)
BRANCH(bnel, bnel $a0, $a1)
BRANCH(blezl, blezl $a0)
BRANCH(bgtzl, bgtzl $a0)
BRANCH(bltzl, bltzl $a0)
BRANCH(bgezl, bgezl $a0)
BRANCH(b, beq $zero, $zero)
#define FPU_BRANCH(insn) CASE(CASE_BRANCH, insn, mtc1 $a0, $f12; mtc1 $a1, $f14; c.lt.s $f12, $f14; li $v0, 0;       \
                              insn 1f; ori $v0, $v0, 1; ori $v0, $v0, 0x10; 1: ori $v0, $v0, 0x100)
FPU_BRANCH(bc1f)
FPU_BRANCH(bc1t)
FPU_BRANCH(bc1fl)
FPU_BRANCH(bc1tl)

# A delay slot that overwrites a register of the condition: the branch tests the old value.
CASE(CASE_BRANCH, beq_slot, li $v0, 0; beq $a0, $a1, 1f; move $a1, $a0; ori $v0, $v0, 0x10; 1: ori $v0, $v0, 0x100)
CASE(CASE_BRANCH, bnel_slot, li $v0, 0; bnel $a0, $a1, 1f; move $a1, $a0; ori $v0, $v0, 0x10;
     1: ori $v0, $v0, 0x100; xor $v0, $v0, $a1)

# Backward branches closing loops.
CASE(CASE_I1, loop_bgtz, andi $a0, $a0, 7; li $v0, 0; 1: addiu $v0, $v0, 3; addiu $a0, $a0, -1; bgtz $a0, 1b; nop)
CASE(CASE_I1, loop_bne, andi $t0, $a0, 7; li $v0, 0; 1: addiu $v0, $v0, 5; bne $t0, $zero, 1b; addiu $t0, $t0, -1)

# The and-link branches write ra = the address after the delay slot, taken or not.
#define LINK(name, insn) CASE(CASE_BRANCH, name, move $t9, $ra; move $ra, $zero; li $v0, 0; insn $a0, 1f;             \
                              ori $v0, $v0, 1; 2: ori $v0, $v0, 0x10; b 3f; nop; 1: ori $v0, $v0, 0x100;              \
                              3: la $t0, 2b; xor $t0, $t0, $ra; sltiu $t0, $t0, 1; sll $t0, $t0, 12; or $v0, $v0, $t0;  \
                              move $ra, $t9)
LINK(bltzal, bltzal)
LINK(bgezal, bgezal)
LINK(bltzall, bltzall)
LINK(bgezall, bgezall)

# Jumps and calls: jal and jalr write the link before their delay slot runs, which sees it.
CASE(CASE_BRANCH, j, li $v0, 0; j 1f; ori $v0, $v0, 1; ori $v0, $v0, 0x10; 1: ori $v0, $v0, 0x100)
CASE(CASE_BRANCH, jr, li $v0, 0; la $t1, 1f; jr $t1; ori $v0, $v0, 1; ori $v0, $v0, 0x10; 1: ori $v0, $v0, 0x100)
#define CALLED(link) la $t0, 2b; xor $t1, $t0, link; xor $t0, $t0, $v1; or $t0, $t0, $t1; sltiu $t0, $t0, 1;           \
                     sll $t0, $t0, 12; jr link; addu $v0, $a0, $t0
CASE(CASE_BRANCH, jal, move $t9, $ra; jal 1f; move $v1, $ra; 2: b 3f; addu $v0, $v0, $a1; 1: CALLED($ra);
     3: move $ra, $t9)
CASE(CASE_BRANCH, jalr, move $t9, $ra; la $t2, 1f; jalr $t2; move $v1, $ra; 2: b 3f; addu $v0, $v0, $a1;
     1: CALLED($ra); 3: move $ra, $t9)
CASE(CASE_BRANCH, jalr_t3, la $t2, 1f; jalr $t3, $t2; move $v1, $t3; 2: b 3f; addu $v0, $v0, $a1; 1: CALLED($t3); 3:)

# Registers across calls and register jumps: a callee that changes registers the caller keeps (t4, t5) and reads
# after the call; a conditional write and a branch-likely's delay slot before a call; hi and lo across a call; a
# register jump through the label table with registers written before it and read after; one of hi and lo written
# after a call, the other read.
CASE(CASE_I2, flow_call_changes, move $t9, $ra; move $t4, $a0; la $t2, flow_add_t5; jalr $t2; addu $t5, $a1, $t4;
     addu $v0, $t4, $t5; move $ra, $t9)
CASE(CASE_I2, flow_movn_call, move $t9, $ra; li $t6, 0x1234; .set push; .set mips32; movn $t6, $a0, $a1; .set pop;
     la $t2, flow_a1_to_v1; jalr $t2; nop; addu $v0, $t6, $v1; move $ra, $t9)
CASE(CASE_I2, flow_likely_call, move $t9, $ra; li $t7, 5; bnel $a0, $a1, 1f; addiu $t7, $t7, 3; 1: la $t2, flow_a1_to_v1;
     jalr $t2; nop; addu $v0, $t7, $v1; move $ra, $t9)
CASE(CASE_I2, flow_hilo_call, move $t9, $ra; mult $a0, $a1; la $t2, flow_a1_to_v1; jalr $t2; nop; mflo $v0; mfhi $t0;
     xor $v0, $v0, $t0; addu $v0, $v0, $v1; move $ra, $t9)
CASE(CASE_I2, flow_hi_after_call, move $t9, $ra; multu $a0, $a1; la $t2, flow_a1_to_v1; jalr $t2; nop; mtlo $v1;
     mfhi $t0; mflo $v0; xor $v0, $v0, $t0; move $ra, $t9)
CASE(CASE_I2, flow_lo_after_call, move $t9, $ra; mult $a0, $a1; la $t2, flow_a1_to_v1; jalr $t2; nop; mthi $v1;
     mflo $t0; mfhi $v0; subu $v0, $v0, $t0; move $ra, $t9)
CASE(CASE_I2, flow_jr_table, la $t1, 1f; li $t8, 9; addu $t8, $t8, $a0; jr $t1; addu $t8, $t8, $a1; nop; 1:
     subu $v0, $t8, $a1)

        CASE_TABLE_END

# Callees of the flow cases: t4 += t5, then t5 <<= 1 in the delay slot of the return; v1 = a1.
flow_add_t5:
        addu    $t4, $t4, $t5
        jr      $ra
        sll     $t5, $t5, 1
flow_a1_to_v1:
        jr      $ra
        move    $v1, $a1
