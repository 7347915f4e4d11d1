# VFPU routines of the vfpu_lowering guest program. orvix-vfpu-as turns the VFPU lines into .word directives.
# Branch offsets of the VFPU branches are in words, counted from the delay slot (2 skips one instruction after it).
    .set noreorder
    .set noat
    .text

# vfpu_quads(a0 = 48 source words, a1 = 48 destination words); returns src[1] through lv.s and mfv.
    .globl vfpu_quads
vfpu_quads:
    vmzero.q M100
    lv.q C000, 0($a0)
    lv.q C010, 16($a0)
    sv.q C010, 0($a1)
    sv.q C000, 16($a1), wb
    lv.q R100, 32($a0)
    sv.q C100, 32($a1)
    sv.q R100, 48($a1)
    lv.s S001, 4($a0)
    sv.s S001, 64($a1)
    lui $t0, 0x4120
    mtv $t0, S002
    sv.s S002, 68($a1)
    mfv $v0, S001
    jr $ra
    nop

# vfpu_prefixes(a0 = 8 input words, a1 = 16 output words)
    .globl vfpu_prefixes
vfpu_prefixes:
    lv.q C000, 0($a0)
    lv.q C010, 16($a0)
    vpfxs [-x, |y|, 1, 1/3]
    vadd.q C020, C000, C010
    sv.q C020, 0($a1)
    vone.q C030
    vpfxt [y, x, w, z]
    vpfxd [0:1, m, -1:1, -]
    vmul.q C030, C000, C010
    sv.q C030, 16($a1)
    vpfxs [w, z, y, x]
    beq $zero, $zero, prefix_at_label
    nop
prefix_at_label:
    vmov.q C100, C000
    sv.q C100, 32($a1)
    vmov.q C110, C000
    sv.q C110, 48($a1)
    jr $ra
    nop

# vfpu_set_source_prefix(): leaves S = [|x|, -y, 1/2, 0] for the next operation, which runs in another routine.
    .globl vfpu_set_source_prefix
vfpu_set_source_prefix:
    jr $ra
    vpfxs [|x|, -y, 1/2, 0]

# vfpu_use_prefix(a0 = 4 input words, a1 = 8 output words): a vadd with whatever prefixes are in effect, then a vmax.
    .globl vfpu_use_prefix
vfpu_use_prefix:
    lv.q C000, 0($a0)
    vadd.q C020, C000, C000
    sv.q C020, 0($a1)
    vpfxt [-x, -y, -z, -w]
    vmax.q C030, C000, C000
    sv.q C030, 16($a1)
    jr $ra
    nop

# vfpu_matrices(a0 = 32 input words: two 4x4 matrices by columns, a1 = 40 output words)
    .globl vfpu_matrices
vfpu_matrices:
    vmidt.q M000
    viim.s S003, 5
    viim.s S013, 6
    viim.s S023, 7
    viim.s S100, 1
    viim.s S101, 2
    viim.s S102, 3
    vhtfm4.q C200, M000, C100
    sv.q C200, 0($a1)
    vzero.q C210
    vpfxd [0:1, -, -, -]
    vtfm3.t C210, M000, C100
    sv.q C210, 16($a1)
    lv.q C100, 0($a0)
    lv.q C110, 16($a0)
    lv.q C120, 32($a0)
    lv.q C130, 48($a0)
    lv.q C200, 64($a0)
    lv.q C210, 80($a0)
    lv.q C220, 96($a0)
    lv.q C230, 112($a0)
    vmmul.q M300, M100, M200
    sv.q C300, 32($a1)
    sv.q C310, 48($a1)
    sv.q C320, 64($a1)
    sv.q C330, 80($a1)
    vtfm4.q C000, M100, C200
    sv.q C000, 96($a1)
    vmmov.q M300, E100
    sv.q C300, 112($a1)
    sv.q C310, 128($a1)
    jr $ra
    nop

# vfpu_psp_values(a0 = 36 input words, a1 = 48 output words): the transforms of a matrix loaded by rows (neutral and
# with prefixes on the last lane), D saturation of a NaN (the prefix folded, read at a label, and on the last vector
# of a matrix move), and vcrsp.t with an infinite lane 2.
    .globl vfpu_psp_values
vfpu_psp_values:
    lv.q R700, 0($a0)
    lv.q R701, 16($a0)
    lv.q R702, 32($a0)
    lv.q R703, 48($a0)
    lv.q R600, 64($a0)
    vzero.q R100
    vtfm3.t R100, M700, R600
    sv.q R100, 0($a1)
    vtfm4.q R100, M700, R600
    sv.q R100, 16($a1)
    vzero.q R100
    vhtfm3.t R100, M700, R600
    sv.q R100, 32($a1)
    vhtfm4.q R100, M700, R600
    sv.q R100, 48($a1)
    vpfxs [-x, y, z, w]
    vpfxt [x, y, z, 1]
    vtfm4.q R100, M700, R600
    sv.q R100, 64($a1)
    lv.q R000, 80($a0)
    vpfxd [0:1, 0:1, 0:1, 0:1]
    vmov.q R200, R000
    sv.q R200, 80($a1)
    vpfxd [-1:1, -1:1, -1:1, -1:1]
    vmov.q R200, R000
    sv.q R200, 96($a1)
    vpfxd [0:1, 0:1, 0:1, 0:1]
    beq $zero, $zero, psp_saturate_at_label
    nop
psp_saturate_at_label:
    vmov.q R200, R000
    sv.q R200, 112($a1)
    lv.q C330, 80($a0)
    vpfxd [-1:1, -1:1, -1:1, -1:1]
    vmmov.q M500, M300
    sv.q C530, 128($a1)
    lv.q C100, 96($a0)
    lv.q C110, 112($a0)
    lv.q C120, 128($a0)
    vcrsp.t C000, C100, C120
    sv.q C000, 144($a1)
    vcrsp.t C000, C110, C120
    sv.q C000, 160($a1)
    vcrsp.t C000, C120, C120
    sv.q C000, 176($a1)
    jr $ra
    nop

# vfpu_branches(a0 = 4 words a, a1 = 4 words b, a2 = 2 output words): vcmp.q LT of a and b, then the CC bits tested
# by every branch form; returns the outcome bits.
    .globl vfpu_branches
vfpu_branches:
    lv.q C000, 0($a0)
    lv.q C010, 0($a1)
    vcmp.q LT, C000, C010
    mfvc $t0, $131
    sw $t0, 0($a2)
    move $v0, $zero
    bvt 0, 2
    nop
    ori $v0, $v0, 0x1
    bvf 1, 2
    nop
    ori $v0, $v0, 0x2
    bvt 4, 2
    nop
    ori $v0, $v0, 0x4
    bvt 5, 2
    nop
    ori $v0, $v0, 0x8
    bvtl 2, 2
    ori $v0, $v0, 0x10
    ori $v0, $v0, 0x20
    bvfl 3, 2
    ori $v0, $v0, 0x40
    ori $v0, $v0, 0x80
    vcmp.q TR
    bvf 5, 3
    vcmp.q FL
    ori $v0, $v0, 0x100
    nop
    bvt 4, 2
    nop
    ori $v0, $v0, 0x200
    # A loop on CC: S000 = 0, add 1 until it is no longer below 5; t1 counts the passes.
    vzero.s S000
    viim.s S001, 5
    vone.s S002
    move $t1, $zero
vfpu_loop:
    vadd.s S000, S000, S002
    vcmp.s LT, S000, S001
    bvtl 0, -3
    addiu $t1, $t1, 1
    sw $t1, 4($a2)
    jr $ra
    nop

# vfpu_functions(a0 = 19 output words)
    .globl vfpu_functions
vfpu_functions:
    vone.q C000
    viim.s S010, 1
    viim.s S011, 2
    viim.s S012, 3
    viim.s S013, 4
    vdot.q S020, C010, C000
    sv.s S020, 0($a0)
    viim.s S030, 2
    vzero.q C100
    vpfxt [x, -x, x, x]
    vscl.t C100, C010, S030
    sv.q C100, 16($a0)
    lui $t0, 0x0008
    mtv $t0, S200
    vi2f.s S201, S200, 19
    sv.s S201, 32($a0)
    lui $t0, 0xFF80
    mtv $t0, S200
    vi2f.s S201, S200, 23
    sv.s S201, 36($a0)
    viim.s S200, -3
    vf2iz.s S201, S200, 4
    sv.s S201, 40($a0)
    lui $t0, 0x8000
    mtv $t0, S200
    vsqrt.s S201, S200
    sv.s S201, 44($a0)
    vrsq.s S201, S200
    sv.s S201, 48($a0)
    vone.s S200
    vsin.s S201, S200
    sv.s S201, 52($a0)
    vasin.s S201, S200
    sv.s S201, 56($a0)
    vcos.s S201, S200
    sv.s S201, 60($a0)
    vcst.s S201, VFPU_PI
    sv.s S201, 64($a0)
    vfim.s S201, 1.0
    sv.s S201, 68($a0)
    vhdp.q S201, C010, C010
    sv.s S201, 72($a0)
    jr $ra
    nop
