# A guest routine with VFPU code, for the orvix-vfpu-as test: the assembler must accept the rewritten source and
# place the VFPU words between the ordinary instructions.
    .set noreorder
    .text
    .globl vfpu_kernel
vfpu_kernel:
    lv.q C000, 0(a0)            # load a quad
    vpfxs [-x, |y|, 1, 1/3]
    vadd.q C010, C000, C000
done: sv.q C010, 16(a0)
    jr $ra
    nop
