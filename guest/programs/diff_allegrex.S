# Fixture of the translator's table tests: small functions, one per case, each entered with ra = 0 and its inputs
# in a0, a1, v0 (integer) or f12, f14 (float); results in v0, hi, lo, f0 or fcr31. Allegrex-only and faulting
# instructions are written as words. The table of function addresses follows the marker word 0x4D4F5854; the
# functions' order there is the order of the test's index constants.
        .set    noreorder
        .set    noat

        .text
        .globl  main
main:   jr      $ra
        move    $v0, $zero

#define CASE(name) .align 2; name:
#define RET jr $ra; nop

CASE(f_max)     .word 0x0085102C; RET
CASE(f_min)     .word 0x0085102D; RET
CASE(f_clz)     .word 0x00801016; RET
CASE(f_clo)     .word 0x00801017; RET
CASE(f_bitrev)  .word 0x7C051520; RET
CASE(f_wsbh)    .word 0x7C0510A0; RET
CASE(f_wsbw)    .word 0x7C0510E0; RET
CASE(f_seb)     .word 0x7C051420; RET
CASE(f_seh)     .word 0x7C051620; RET
CASE(f_ext)     .word 0x7C823900; RET          # ext v0, a0, 4, 8
CASE(f_ins)     .word 0x7C829A04; RET          # ins v0, a0, 8, 12
CASE(f_rotr)    .word 0x00251202; RET          # rotr v0, a1, 8
CASE(f_rotrv)   .word 0x00851046; RET          # rotrv v0, a1, a0
CASE(f_srav)    .word 0x00851007; RET          # srav v0, a1, a0
CASE(f_div)     .word 0x0085001A; RET
CASE(f_divu)    .word 0x0085001B; RET
CASE(f_mult)    .word 0x00850018; RET
CASE(f_multu)   .word 0x00850019; RET
CASE(f_add)     .word 0x00851020; RET          # add v0, a0, a1 (traps on overflow)
CASE(f_sub)     .word 0x00851022; RET          # sub v0, a0, a1
CASE(f_mul_s)   .word 0x460E6002; RET          # mul.s f0, f12, f14
CASE(f_add_s)   .word 0x460E6000; RET
CASE(f_trunc)   .word 0x4600600D; RET          # trunc.w.s f0, f12
CASE(f_floor)   .word 0x4600600F; RET
CASE(f_ceil)    .word 0x4600600E; RET
CASE(f_cvt_s_w) .word 0x46806020; RET
CASE(f_c_eq)    .word 0x460E6032; RET          # c.eq.s f12, f14
CASE(f_c_lt)    .word 0x460E603C; RET
CASE(f_c_le)    .word 0x460E603E; RET
CASE(f_ctc1)    .word 0x44C4F800; .word 0x4442F800; RET   # ctc1 a0, $31; cfc1 v0, $31
CASE(f_sqrt)    .word 0x46006004; RET
CASE(f_neg)     .word 0x46006007; RET
CASE(f_abs)     .word 0x46006005; RET
# Faults, each at its function's first word.
CASE(x_syscall) .word 0x00004C4C; RET
CASE(x_madd)    .word 0x0000001C; RET
CASE(x_break)   .word 0x0000000D; RET
CASE(x_regimm)  .word 0x04840000; RET
CASE(x_special3) .word 0x7C00003B; RET
CASE(x_cop1)    .word 0x44200000; RET
CASE(x_cop1s)   .word 0x46000008; RET
CASE(x_cfc1)    .word 0x44420000; RET
CASE(x_cop2)    .word 0x48200000; RET
CASE(x_lvlq)    .word 0xD4000000; RET
CASE(x_vfpu0)   .word 0x61000000; RET
CASE(x_vfpu1)   .word 0x65800000; RET
CASE(x_vfpu3)   .word 0x6E000000; RET
CASE(x_vfpu4)   .word 0xD2A00000; RET
CASE(x_addi)    .word 0x20420001; RET
CASE(x_delay)   j f_max; b f_min; nop; RET     # control flow in the delay slot of j
# A register jump through a table of three cases, chosen by a0; the test rewrites the table to reach other places.
CASE(c_table)   lui $t0, %hi(jump_table); addiu $t0, $t0, %lo(jump_table); sll $a0, $a0, 2; addu $t0, $t0, $a0
                lw $t1, 0($t0); jr $t1; nop
table_one:      li $v0, 11; RET
                li $v0, 12; RET
table_two:      li $v0, 22; RET
CASE(c_table_other) li $v0, 23; RET           # a label between the cases that is none of them
                li $v0, 24; RET
table_three:    li $v0, 33; RET
# Memory accesses at a0 plus an offset, for addresses at RAM's ends, in its mirrors, in EDRAM and outside.
CASE(m_lw)      lw $v0, -4($a0); RET
CASE(m_lbu)     lbu $v0, 3($a0); RET
CASE(m_lh)      lh $v0, 2($a0); RET
CASE(m_sw)      sw $a1, -4($a0); RET
CASE(m_sb)      sb $a1, 3($a0); RET
CASE(m_sh)      sh $a1, 2($a0); RET
CASE(m_lb)      lb $v0, 3($a0); RET
CASE(h_fault)   mult $a0, $a1; lw $v0, 0($a2); mult $a1, $a1; RET  # the load may fault while hi holds the product
# Control flow.
CASE(c_jal_ra)  move $t9, $ra; jal c_leaf; move $v0, $ra; jr $t9; nop
CASE(c_leaf)    RET
CASE(c_bne_old) bne $a1, $a2, 1f; li $a2, 0x70; li $v0, 1; RET
1:              li $v0, 2; RET
CASE(c_likely)  beql $a0, $a1, 1f; li $v0, 9; RET
1:              RET
CASE(c_loop)    lui $t0, %hi(c_loop); addiu $t0, $t0, %lo(c_loop); addiu $a0, $a0, 1; jr $t0; nop
CASE(c_outside) .word 0x0A400000; nop          # j 0x09000000: no unit holds it
CASE(c_tail_import) j sceIoClose; li $a0, 3
CASE(c_far)     move $t9, $ra; jal far_unit_end; li $a0, 5; jr $t9; nop

        .section .rodata
        .align  2
        .globl  case_table
case_table:
        .word   0x4D4F5854
        .word   f_max, f_min, f_clz, f_clo, f_bitrev, f_wsbh, f_wsbw, f_seb, f_seh, f_ext, f_ins, f_rotr, f_rotrv
        .word   f_srav, f_div, f_divu, f_mult, f_multu, f_add, f_sub, f_mul_s, f_add_s, f_trunc, f_floor, f_ceil
        .word   f_cvt_s_w, f_c_eq, f_c_lt, f_c_le, f_ctc1, f_sqrt, f_neg, f_abs
        .word   x_syscall, x_madd, x_break, x_regimm, x_special3, x_cop1, x_cop1s, x_cfc1, x_cop2, x_lvlq
        .word   x_vfpu0, x_vfpu1, x_vfpu3, x_vfpu4, x_addi, x_delay
        .word   c_jal_ra, c_leaf, c_bne_old, c_likely, c_loop, c_outside, c_tail_import, c_far
        .word   m_lw, m_lbu, m_lh, m_sw, m_sb, m_sh, h_fault, c_table, c_table_other, m_lb
jump_table:
        .word   table_one, table_two, table_three

# A call whose delay slot is the next unit's first word: far_unit_end's jal sits in a unit's last word.
        .text
        .balign 0x4000
        .space  0x3FF0
far_unit_end:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        nop
        jal     c_add_one               # in this unit's last word
        addiu   $a0, $a0, 1             # delay slot: the next unit's first word
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        addiu   $v0, $v0, 100
c_add_one:
        jr      $ra
        addiu   $v0, $a0, 1000
