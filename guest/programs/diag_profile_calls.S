# Calls through a register, so that each one takes the runtime's chained-call path (and the PC profile's hook when
# it is installed): the function in a0 twice from profile_site_a and once from profile_site_b, with s4, s5 and s6 set
# to 0x44, 0x55 and 0x66. The labels name the return addresses.
        .set    noreorder
        .set    noat

        .text
        .align  2
        .globl  profile_calls
        .type   profile_calls,@function
        .ent    profile_calls
profile_calls:
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s0, 24($sp)
        sw      $s1, 20($sp)
        sw      $s4, 16($sp)
        sw      $s5, 12($sp)
        sw      $s6, 8($sp)
        move    $s0, $a0
        li      $s4, 0x44
        li      $s5, 0x55
        li      $s6, 0x66
        li      $s1, 2
1:      jalr    $s0
        nop
        .globl  profile_site_a
profile_site_a:
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop
        jalr    $s0
        nop
        .globl  profile_site_b
profile_site_b:
        lw      $s6, 8($sp)
        lw      $s5, 12($sp)
        lw      $s4, 16($sp)
        lw      $s1, 20($sp)
        lw      $s0, 24($sp)
        lw      $ra, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        .end    profile_calls
        .size   profile_calls, .-profile_calls

# The function called: counts its calls.
        .globl  profiled_leaf
        .type   profiled_leaf,@function
        .ent    profiled_leaf
profiled_leaf:
        lui     $t0, %hi(profiled_calls)
        lw      $t1, %lo(profiled_calls)($t0)
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, %lo(profiled_calls)($t0)
        .end    profiled_leaf
        .size   profiled_leaf, .-profiled_leaf

        .bss
        .align  2
        .globl  profiled_calls
profiled_calls:
        .space  4
