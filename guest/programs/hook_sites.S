# Fixture of the host hook sites: one small function per kind of site, each entered with ra = 0 and its inputs in
# registers and guest memory, translated with a site table (tests/translation/hook_sites.sites.in) that places its
# entries at these functions' own instructions. The table of function addresses follows the marker word 0x4B4F4F48;
# its order is the order of the test's index constants.
        .set    noreorder
        .set    noat

        .text
        .globl  main
main:   jr      $ra
        move    $v0, $zero

#define CASE(name) .align 2; name:

# --- Widescreen HUD ---

# 16/9 moved to f0 and stored at a1 + 0xC68.
CASE(w_block)
        lui     $a0, 0x3FE3
        ori     $a0, $a0, 0x8E39
        mtc1    $a0, $f0
        swc1    $f0, 0xC68($a1)
        jr      $ra
        nop

# A call with 16/9 moved to f13 in its delay slot; the callee stores f13 and f12 at a0.
CASE(w_call)
        move    $t9, $ra
        lui     $a2, 0x3FE3
        ori     $a2, $a2, 0x8E39
        jal     store_f13_f12
        mtc1    $a2, $f13
w_call_ret:
        jr      $t9
        nop

store_f13_f12:
        swc1    $f13, 0($a0)
        jr      $ra
        swc1    $f12, 4($a0)

# A call that moves the game's list write position (the word at 0x08B8EBD0) to a1.
CASE(w_latch)
        move    $t9, $ra
w_latch_call:
        jal     move_list_position
        nop
w_latch_ret:
        jr      $t9
        nop

move_list_position:
        lui     $t0, 0x08B9
        jr      $ra
        sw      $a1, -0x1430($t0)

# --- View distance: f12 stored before, in a delay slot, in a block ---

CASE(v_at)
        swc1    $f12, 0x88($a0)
        jr      $ra
        nop

CASE(v_slot)
        move    $t9, $ra
        jal     leaf
        swc1    $f12, 0x84($s0)
v_slot_ret:
        jr      $t9
        nop

CASE(v_block)
        add.s   $f12, $f12, $f14
        swc1    $f12, 0xE0($s0)
        jr      $ra
        nop

leaf:   jr      $ra
        nop

# --- Mouse look ---

# The camera blend: f13 = f20 x f13, f12 = f26 x f12 + f13, stored at s4 + 0xC0.
CASE(m_blend)
        lwc1    $f13, 0xD0($s4)
        mul.s   $f13, $f20, $f13
        mul.s   $f12, $f26, $f12
        add.s   $f12, $f12, $f13
        swc1    $f12, 0xC0($s4)
        jr      $ra
        nop

# The vertical camera input and the frame time loaded, the input stored back.
CASE(m_rate_y)
        lwc1    $f12, 0xC0($s4)
        lwc1    $f15, -0x1FD0($s3)
        swc1    $f12, 0xC0($s4)
        jr      $ra
        nop

CASE(m_scaled)
        swc1    $f14, 0xD0($s1)
        jr      $ra
        nop

CASE(m_stamp)
        move    $t9, $ra
m_stamp_call:
        jal     leaf
        move    $a0, $v0
        jr      $t9
        nop

CASE(m_axes)
        swc1    $f13, 0($a0)
        jr      $ra
        swc1    $f12, 4($a0)

# The stick reading in v0 converted and stored at sp + 0x298.
CASE(m_raw)
        mtc1    $v0, $f26
        cvt.s.w $f26, $f26
        swc1    $f26, 0x298($sp)
        jr      $ra
        nop

# --- Auto-aim ---

CASE(a_set)
        jr      $ra
        nop

CASE(a_disabled)
        jr      $ra
        nop

CASE(a_const)
        swc1    $f12, 0($a0)
        jr      $ra
        swc1    $f13, 4($a0)

# 19.2 into a0 and f15; f15 stored at a1.
CASE(a_scale)
        lui     $a0, 0x4199
        ori     $a0, $a0, 0x999A
        mtc1    $a0, $f15
        jr      $ra
        swc1    $f15, 0($a1)

CASE(a_flag)
        jr      $ra
        nop

# The aim-target place: the result of the call before it is tested; v1 = 1 when the branch falls through.
CASE(a_aim)
        move    $t9, $ra
        jal     return_a3
        nop
a_aim_test:
        beq     $v0, $zero, 1f
        move    $v1, $zero
        li      $v1, 1
1:      jr      $t9
        nop

# The same place with a guest function that leaves through an import call.
CASE(a_aim_import)
        move    $t9, $ra
        jal     return_a3
        nop
a_aim_import_test:
        beq     $v0, $zero, 1f
        move    $v1, $zero
        li      $v1, 1
1:      jr      $t9
        nop

return_a3:
        jr      $ra
        move    $v0, $a3

# The guest functions that the aim-target routine runs (their addresses close the case table, which makes them labels).
# aim_accept runs on the routine's context copy: it keeps a0 and ra at 0x08B80000 and
# 0x08B80004, makes a register call (a chained call, counted toward the time slice) and returns the word at
# 0x08B80008.
aim_accept:
        lui     $t0, 0x08B8
        sw      $a0, 0($t0)
        sw      $ra, 4($t0)
        move    $t2, $ra
        lui     $t1, %hi(leaf)
        addiu   $t1, $t1, %lo(leaf)
        jalr    $t1
        nop
        move    $ra, $t2
        jr      $ra
        lw      $v0, 8($t0)

aim_import:
        j       sceIoClose
        li      $v0, 1

# --- Control scheme: functions that read a button halfword ---

CASE(c_button_b)
        lh      $v0, 38($a0)
        jr      $ra
        nop

CASE(c_button_a)
        lh      $v0, 42($a0)
        jr      $ra
        nop

# --- Camera stick ---

CASE(k_a1)
        jr      $ra
        nop

CASE(k_a1_other)
        jr      $ra
        nop

# v1 = 1 when the branch falls through to the code it skips.
CASE(k_branch)
        beq     $v0, $zero, 1f
        move    $v1, $zero
        li      $v1, 1
1:      jr      $ra
        nop

CASE(k_stick)
        jr      $ra
        nop

# A call whose delay slot sets v1 = 1 and whose callee sets v1 = 2.
CASE(k_skip)
        move    $t9, $ra
k_skip_call:
        jal     set_v1_2
        li      $v1, 1
k_skip_ret:
        jr      $t9
        nop

set_v1_2:
        jr      $ra
        li      $v1, 2

# --- Option value ---

CASE(o_value)
        lw      $t0, 0x10($s0)
        move    $t0, $zero
        jr      $ra
        nop

# --- High frame rate: the wait for the vertical blank, again while a0 != s5 or the word at s2 + 0x6950 is below 2 ---

CASE(h_wait)
        move    $t9, $ra
h_wait_call:
        jal     sceDisplayWaitVblankStart
        nop
h_wait_ret:
        lw      $a0, 0x6920($s3)
        bne     $a0, $s5, h_wait_call
        nop
        lw      $t0, 0x6950($s2)
        sltiu   $t0, $t0, 2
        bne     $t0, $zero, h_wait_call
        nop
        jr      $t9
        nop

        .section .rodata
        .align  2
        .globl  case_table
case_table:
        .word   0x4B4F4F48
        .word   w_block, w_call, w_latch, v_at, v_slot, v_block, m_blend, m_rate_y, m_scaled, m_stamp, m_axes, m_raw
        .word   a_set, a_disabled, a_const, a_scale, a_flag, a_aim, a_aim_import, c_button_b, c_button_a, k_a1
        .word   k_a1_other, k_branch, k_stick, k_skip, o_value, h_wait
        .word   aim_accept, aim_import
