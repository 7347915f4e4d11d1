# Start routine of a PSP program: the first code of .text and the module's entry.
# Runs the static constructors, calls main(0, 0) and returns main's result through ra; the thread that starts the
# module returns to 0, the thread-return address, so the run ends normally.
        .set    noreorder
        .set    noat

        .section .text.start,"ax",@progbits
        .align  2
        .globl  _start
        .type   _start,@function
        .ent    _start
_start:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        sw      $s0, 8($sp)
        sw      $s1, 4($sp)
        lui     $s0, %hi(__init_array_start)
        addiu   $s0, $s0, %lo(__init_array_start)
        lui     $s1, %hi(__init_array_end)
        addiu   $s1, $s1, %lo(__init_array_end)
1:      beq     $s0, $s1, 2f
        nop
        lw      $t9, 0($s0)
        jalr    $t9
        addiu   $s0, $s0, 4
        b       1b
        nop
2:      move    $a0, $zero
        jal     main
        move    $a1, $zero
        lw      $s1, 4($sp)
        lw      $s0, 8($sp)
        lw      $ra, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    _start
        .size   _start, .-_start
