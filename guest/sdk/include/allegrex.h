/*
 * Allegrex instructions that C cannot express, for guest programs that exercise them.
 *
 * seb, seh, wsbh, ext, ins and rotr share their encodings with MIPS32r2, so the assembler writes them. clz, clo,
 * max, min, bitrev and wsbw have Allegrex encodings of their own (clz/clo/max/min in SPECIAL, bitrev and wsbw in
 * the SPECIAL3 byte-shuffle group): they are emitted as words with fixed registers, source in a0 (a1 for the
 * second), result in v0.
 */
#ifndef PSP_ALLEGREX_H
#define PSP_ALLEGREX_H

#define ALLEGREX_R2(insn) ".set push\n\t.set mips32r2\n\t" insn "\n\t.set pop"

static inline int allegrex_seb(unsigned int x) {
    int r;
    __asm__(ALLEGREX_R2("seb %0, %1") : "=r"(r) : "r"(x));
    return r;
}

static inline int allegrex_seh(unsigned int x) {
    int r;
    __asm__(ALLEGREX_R2("seh %0, %1") : "=r"(r) : "r"(x));
    return r;
}

static inline unsigned int allegrex_wsbh(unsigned int x) {
    unsigned int r;
    __asm__(ALLEGREX_R2("wsbh %0, %1") : "=r"(r) : "r"(x));
    return r;
}

static inline unsigned int allegrex_rotrv(unsigned int x, unsigned int n) {
    unsigned int r;
    __asm__(ALLEGREX_R2("rotrv %0, %1, %2") : "=r"(r) : "r"(x), "r"(n));
    return r;
}

/* The position, size and shift must be constants. */
#define allegrex_ext(x, pos, size)                                                                                     \
    __extension__({                                                                                                    \
        unsigned int ext_r_;                                                                                           \
        __asm__(ALLEGREX_R2("ext %0, %1, %2, %3") : "=r"(ext_r_) : "r"((unsigned int)(x)), "i"(pos), "i"(size));       \
        ext_r_;                                                                                                        \
    })

#define allegrex_ins(target, x, pos, size)                                                                             \
    __extension__({                                                                                                    \
        unsigned int ins_r_ = (target);                                                                                \
        __asm__(ALLEGREX_R2("ins %0, %1, %2, %3") : "+r"(ins_r_) : "r"((unsigned int)(x)), "i"(pos), "i"(size));       \
        ins_r_;                                                                                                        \
    })

#define allegrex_rotr(x, shift)                                                                                        \
    __extension__({                                                                                                    \
        unsigned int rotr_r_;                                                                                          \
        __asm__(ALLEGREX_R2("rotr %0, %1, %2") : "=r"(rotr_r_) : "r"((unsigned int)(x)), "i"(shift));                  \
        rotr_r_;                                                                                                       \
    })

#define ALLEGREX_WORD1(word, x)                                                                                        \
    register unsigned int in_a0_ __asm__("$4") = (x);                                                                  \
    register unsigned int out_v0_ __asm__("$2");                                                                       \
    __asm__(".word " #word : "=r"(out_v0_) : "r"(in_a0_));                                                             \
    return out_v0_

#define ALLEGREX_WORD2(word, x, y)                                                                                     \
    register unsigned int in_a0_ __asm__("$4") = (x);                                                                  \
    register unsigned int in_a1_ __asm__("$5") = (y);                                                                  \
    register unsigned int out_v0_ __asm__("$2");                                                                       \
    __asm__(".word " #word : "=r"(out_v0_) : "r"(in_a0_), "r"(in_a1_));                                                \
    return out_v0_

/* clz v0, a0 */
static inline unsigned int allegrex_clz(unsigned int x) { ALLEGREX_WORD1(0x00801016, x); }
/* clo v0, a0 */
static inline unsigned int allegrex_clo(unsigned int x) { ALLEGREX_WORD1(0x00801017, x); }
/* bitrev v0, a0 */
static inline unsigned int allegrex_bitrev(unsigned int x) { ALLEGREX_WORD1(0x7C041520, x); }
/* wsbw v0, a0 */
static inline unsigned int allegrex_wsbw(unsigned int x) { ALLEGREX_WORD1(0x7C0410E0, x); }
/* max v0, a0, a1 (signed) */
static inline int allegrex_max(int x, int y) { ALLEGREX_WORD2(0x0085102C, (unsigned int)x, (unsigned int)y); }
/* min v0, a0, a1 (signed) */
static inline int allegrex_min(int x, int y) { ALLEGREX_WORD2(0x0085102D, (unsigned int)x, (unsigned int)y); }

#undef ALLEGREX_WORD1
#undef ALLEGREX_WORD2

#endif
