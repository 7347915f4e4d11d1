/*
 * The case table of the scalar instruction programs (diff_scalar, allegrex_scalar). Each case is a small guest
 * function, written in assembly with CASE, and one record of the table scalar_cases; scalar_driver.c runs every case
 * over the operand set its kind names and reports one line per call: the case's name, the operands and the results,
 * as hexadecimal words.
 *
 * A case function takes its operands in a0 and a1 and returns v0 (and v1 for the HILO kinds). Float operands and
 * results travel as bit patterns; the function moves them to and from the FPU itself.
 */
#ifndef SCALAR_CASES_H
#define SCALAR_CASES_H

#define CASE_I1 1       /* v0 = f(a0), a0 over the integer set */
#define CASE_I2 2       /* v0 = f(a0, a1), both over the integer set */
#define CASE_ADD 3      /* as I2, without the pairs whose signed sum overflows */
#define CASE_SUB 4      /* as I2, without the pairs whose signed difference overflows */
#define CASE_HILO 5     /* (v1 = hi, v0 = lo) = f(a0, a1) over the integer set */
#define CASE_DIV 6      /* as HILO, without a divisor of 0 and without 0x80000000 / -1 */
#define CASE_F1 7       /* v0 = f(a0) over the float set; a NaN result reported as "nan" */
#define CASE_F2 8       /* v0 = f(a0, a1) over the float set; a NaN result reported as "nan" */
#define CASE_F1_BITS 9  /* as F1, every result as its bit pattern */
#define CASE_F2_BITS 10 /* as F2, every result as its bit pattern */
#define CASE_CVT 11     /* v0 = f(a0, rounding mode a1) over the convertible floats and the four modes */
#define CASE_CVT_ALL 12 /* as CVT, over the float set and the out-of-range values as well */
#define CASE_FCMP 13    /* v0 = f(a0, a1) over the compare set (NaN included) */
#define CASE_BRANCH 14  /* v0 = f(a0, a1) over the branch set */
#define CASE_MEM 15     /* v0 = f(a0 = a word in the middle of a filled buffer, a1 over the memory set) */

#ifdef __ASSEMBLER__
/* clang-format off */

/* CASE(kind, name, instructions...): the function case_<name>, its instructions, then jr ra; its record goes to
 * the table. */
#define CASE(kind, name, ...)                                                   \
        .pushsection .rodata.scalar_names, "a";                                 \
case_##name##_name: .asciz #name;                                               \
        .popsection;                                                            \
        .pushsection .rodata.scalar_cases, "a";                                 \
        .align 2;                                                               \
        .word kind, case_##name##_name, case_##name;                            \
        .popsection;                                                            \
        .text;                                                                  \
        .align 2;                                                               \
case_##name: __VA_ARGS__;                                                       \
        jr $ra;                                                                 \
        nop

/* The start of the table, before the first CASE, and its end, after the last. */
#define CASE_TABLE_BEGIN                                                        \
        .pushsection .rodata.scalar_cases, "a";                                 \
        .align 2;                                                               \
        .globl scalar_cases;                                                    \
scalar_cases:                                                                   \
        .popsection
#define CASE_TABLE_END                                                          \
        .pushsection .rodata.scalar_cases, "a";                                 \
        .word 0, 0, 0;                                                          \
        .popsection

/* clang-format on */
#else

struct scalar_case {
    unsigned int kind; /* CASE_..., 0 ends the table */
    const char* name;
    void* function;
};

extern const struct scalar_case scalar_cases[];

#endif

#endif
