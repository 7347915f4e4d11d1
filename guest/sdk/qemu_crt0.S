# Start routine and PSP stand-ins for reference runs of a guest program under qemu-mipsel (Linux o32 system calls).
# The program's output file is standard output: sceIoOpen gives descriptor 1, sceIoWrite writes to it, sceIoClose
# does nothing. Time comes from the monotonic clock; sceKernelExitGame and the end of main exit the process.
        .set    noreorder
        .set    noat

        .text
        .align  2
        .globl  _start
        .type   _start,@function
_start:
        addiu   $sp, $sp, -16
        la      $s0, __init_array_start
        la      $s1, __init_array_end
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
        move    $a0, $v0
        li      $v0, 4246               # exit_group
        syscall
        .size   _start, .-_start

        .globl  sceIoOpen
        .type   sceIoOpen,@function
sceIoOpen:
        jr      $ra
        li      $v0, 1
        .size   sceIoOpen, .-sceIoOpen

        .globl  sceIoClose
        .type   sceIoClose,@function
sceIoClose:
        jr      $ra
        move    $v0, $zero
        .size   sceIoClose, .-sceIoClose

        .globl  sceIoWrite
        .type   sceIoWrite,@function
sceIoWrite:                             # a0 fd, a1 data, a2 size
        li      $v0, 4004               # write
        syscall
        beq     $a3, $zero, 1f          # a3 is set on failure, v0 then holds errno
        nop
        subu    $v0, $zero, $v0
1:      jr      $ra
        nop
        .size   sceIoWrite, .-sceIoWrite

        .globl  sceKernelExitGame
        .type   sceKernelExitGame,@function
sceKernelExitGame:
        move    $a0, $zero
        li      $v0, 4246               # exit_group
        syscall
        .size   sceKernelExitGame, .-sceKernelExitGame

# Microseconds of the monotonic clock, as a 64-bit value in v0 (low) and v1 (high).
        .globl  sceKernelGetSystemTimeWide
        .type   sceKernelGetSystemTimeWide,@function
sceKernelGetSystemTimeWide:
        addiu   $sp, $sp, -16
        li      $a0, 1                  # CLOCK_MONOTONIC
        move    $a1, $sp
        li      $v0, 4263               # clock_gettime
        syscall
        lw      $t0, 0($sp)             # seconds
        lw      $t1, 4($sp)             # nanoseconds
        li      $t2, 1000000
        multu   $t0, $t2
        mflo    $v0
        mfhi    $v1
        li      $t2, 1000
        divu    $t1, $t2
        mflo    $t1
        addu    $v0, $v0, $t1
        sltu    $t3, $v0, $t1
        addu    $v1, $v1, $t3
        jr      $ra
        addiu   $sp, $sp, 16
        .size   sceKernelGetSystemTimeWide, .-sceKernelGetSystemTimeWide

        .globl  sceKernelGetSystemTimeLow
        .type   sceKernelGetSystemTimeLow,@function
sceKernelGetSystemTimeLow:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     sceKernelGetSystemTimeWide
        nop
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8
        .size   sceKernelGetSystemTimeLow, .-sceKernelGetSystemTimeLow
