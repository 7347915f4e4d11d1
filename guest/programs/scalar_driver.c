/* Runs every case of the program's scalar case table (scalar_cases.h) over the operands of its kind and reports one
 * line per call: name, operands, results. The operand sets hold the values that tell right from nearly right: 0, 1,
 * -1, the sign boundaries of bytes, halfwords and words, shift amounts around 31; for floats the signed zeros,
 * halves, denormals, the largest finite values, the infinities, NaNs and the edges of the 32-bit integer range. */
#define DIFF_OUT_SIZE (768 * 1024)
#include "diff_report.h"
#include "scalar_cases.h"

typedef unsigned int u32;
typedef unsigned long long u64;

typedef u32 (*case_fn)(u32, u32);
typedef u64 (*case_wide_fn)(u32, u32);

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static const u32 int_values[] = {
    0,          1,          2,          0x7F,       0x80,       0xFF, 0x7FFF, 0x8000, 0xFFFF,     0x7FFFFFFF,
    0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFF8000, 0xFFFFFF80, 31,   32,     33,     0x12345678,
};

/* Floats by bit pattern. */
static const u32 float_values[] = {
    0x00000000, 0x80000000, /* +0, -0 */
    0x3F800000, 0xBF800000, 0x3F000000, 0xBF000000,
    0x3FC00000, 0xBFC00000, 0x40200000, 0xC0200000, /* 1, -1, .5, -.5, 1.5, -1.5, 2.5, -2.5 */
    0x3EAAAAAB,                                     /* 1/3 */
    0x00000001, 0x807FFFFF, 0x00800000,             /* denormals, the smallest normal */
    0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, /* largest finite, infinities */
    0x7FC00000, 0xFFC00001,                         /* NaNs */
    0x4EFFFFFF, 0x4F000000, 0xCF000000, 0xCF000001, /* 2147483520, 2^31, -2^31, below -2^31 */
    0x4F32D05E, 0xCF32D05E, 0x4B800001,             /* 3e9, -3e9, 2^24 + 2 */
};

/* Floats whose conversion to a word stays in range in every rounding mode. */
static const u32 convertible_values[] = {
    0x00000000, 0x80000000, 0x3F000000, 0xBF000000, 0x3FC00000, 0xBFC00000, 0x40200000, 0xC0200000,
    0x3EAAAAAB, 0x3EFFFFFF, 0x3F800000, 0xBF800000, 0x00000001, 0x80000001, 0x4E6E6B28, 0xCF000000,
    0x4EFFFFFF, 0xCEFFFFFF, 0x4AFFFFFF, 0xCAFFFFFF, 0x3F7FFFFF, 0x40400000,
};

/* Out of range, infinite and NaN. */
static const u32 unconvertible_values[] = {0x4F000000, 0xCF000001, 0x4F32D05E, 0xCF32D05E, 0x7F7FFFFF, 0xFF7FFFFF,
                                           0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001, 0x7F800001, 0x4F800000};

static const u32 compare_values[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3FC00000, 0x7F800000,
                                     0xFF800000, 0x7FC00000, 0x7F800001, 0x00000001, 0x7F7FFFFF};

static const u32 branch_values[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x8000};

static const u32 memory_values[] = {0, 0xFFFFFFFF, 0x80000000, 0x7FFF8000, 0x12345678, 0x000000FF, 0x00008080};

/* The buffer of the memory cases: the case gets the address of word 4; the bytes around it hold the sign boundaries
 * of bytes and halfwords. */
static unsigned char buffer[32] __attribute__((aligned(4)));
static const unsigned char buffer_fill[32] = {
    0x11, 0x22, 0x33, 0x44, 0x7F, 0x80, 0xFF, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0xFE, 0x55, 0xAA,
    0x80, 0x00, 0x7F, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x80, 0xFF, 0x7F,
};

static void put_word(u32 v) {
    diff_put(' ');
    diff_hex(v);
}

static void put_name(const char* name) {
    while (*name) {
        diff_put(*name++);
    }
}

static int is_nan(u32 v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x007FFFFFu) != 0; }

/* A float result; with canonical set, any NaN reads "nan". */
static void put_float(u32 v, int canonical) {
    if (canonical && is_nan(v)) {
        diff_put(' ');
        put_name("nan");
    } else {
        put_word(v);
    }
}

static void line2(const char* name, u32 a, u32 b, u32 r) {
    put_name(name);
    put_word(a);
    put_word(b);
    put_word(r);
    diff_put('\n');
}

static int add_overflows(u32 a, u32 b) { return (int)(((a ^ (a + b)) & (b ^ (a + b))) >> 31); }
static int sub_overflows(u32 a, u32 b) { return (int)(((a ^ b) & (a ^ (a - b))) >> 31); }

static u32 hash_buffer(void) {
    u32 h = 2166136261u;
    for (u32 i = 0; i < sizeof buffer; ++i) {
        h = (h ^ buffer[i]) * 16777619u;
    }
    return h;
}

static void run_pairs(const struct scalar_case* c, const u32* values, u32 n, int skip) {
    const case_fn f = (case_fn)c->function;
    for (u32 i = 0; i < n; ++i) {
        for (u32 j = 0; j < n; ++j) {
            const u32 a = values[i], b = values[j];
            if ((skip == CASE_ADD && add_overflows(a, b)) || (skip == CASE_SUB && sub_overflows(a, b))) {
                continue;
            }
            line2(c->name, a, b, f(a, b));
        }
    }
}

static void run_wide(const struct scalar_case* c, int divide) {
    const case_wide_fn f = (case_wide_fn)c->function;
    for (u32 i = 0; i < COUNT(int_values); ++i) {
        for (u32 j = 0; j < COUNT(int_values); ++j) {
            const u32 a = int_values[i], b = int_values[j];
            if (divide && (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu))) {
                continue;
            }
            const u64 r = f(a, b);
            put_name(c->name);
            put_word(a);
            put_word(b);
            put_word((u32)(r >> 32));
            put_word((u32)r);
            diff_put('\n');
        }
    }
}

static void run_floats(const struct scalar_case* c, int binary, int canonical) {
    const case_fn f = (case_fn)c->function;
    for (u32 i = 0; i < COUNT(float_values); ++i) {
        for (u32 j = 0; j < (binary ? COUNT(float_values) : 1); ++j) {
            const u32 a = float_values[i], b = binary ? float_values[j] : 0;
            put_name(c->name);
            put_word(a);
            if (binary) {
                put_word(b);
            }
            put_float(f(a, b), canonical);
            diff_put('\n');
        }
    }
}

static void run_conversions(const struct scalar_case* c, const u32* values, u32 n) {
    const case_fn f = (case_fn)c->function;
    for (u32 i = 0; i < n; ++i) {
        for (u32 mode = 0; mode < 4; ++mode) {
            line2(c->name, values[i], mode, f(values[i], mode));
        }
    }
}

static void run_memory(const struct scalar_case* c) {
    const case_fn f = (case_fn)c->function;
    for (u32 i = 0; i < COUNT(memory_values); ++i) {
        for (u32 k = 0; k < sizeof buffer; ++k) {
            buffer[k] = buffer_fill[k];
        }
        const u32 v = f((u32)(buffer + 16), memory_values[i]);
        put_name(c->name);
        put_word(memory_values[i]);
        put_word(v);
        put_word(hash_buffer());
        diff_put('\n');
    }
}

static void run_case(const struct scalar_case* c) {
    const case_fn f = (case_fn)c->function;
    switch (c->kind) {
    case CASE_I1:
        for (u32 i = 0; i < COUNT(int_values); ++i) {
            put_name(c->name);
            put_word(int_values[i]);
            put_word(f(int_values[i], 0));
            diff_put('\n');
        }
        break;
    case CASE_I2:
    case CASE_ADD:
    case CASE_SUB: run_pairs(c, int_values, COUNT(int_values), (int)c->kind); break;
    case CASE_HILO: run_wide(c, 0); break;
    case CASE_DIV: run_wide(c, 1); break;
    case CASE_F1: run_floats(c, 0, 1); break;
    case CASE_F2: run_floats(c, 1, 1); break;
    case CASE_F1_BITS: run_floats(c, 0, 0); break;
    case CASE_F2_BITS: run_floats(c, 1, 0); break;
    case CASE_CVT: run_conversions(c, convertible_values, COUNT(convertible_values)); break;
    case CASE_CVT_ALL:
        run_conversions(c, convertible_values, COUNT(convertible_values));
        run_conversions(c, float_values, COUNT(float_values));
        run_conversions(c, unconvertible_values, COUNT(unconvertible_values));
        break;
    case CASE_FCMP: run_pairs(c, compare_values, COUNT(compare_values), 0); break;
    case CASE_BRANCH: run_pairs(c, branch_values, COUNT(branch_values), 0); break;
    case CASE_MEM: run_memory(c); break;
    default:
        put_name("unknown case kind ");
        put_name(c->name);
        diff_put('\n');
        break;
    }
}

static volatile u32 background_sink;

static u32 __attribute__((noinline)) background_step(u32 x) { return x * 1103515245u + 12345u; }
static u32 (*volatile background_call)(u32) = background_step;

/* The second guest thread of the slice test: it calls through a pointer, so that its slices end. */
static void background_loop(void) {
    u32 x = 1;
    for (;;) {
        x = background_call(x);
        background_sink = x;
    }
}
DIFF_BACKGROUND(background_loop);

int main(void) {
    u32 cases = 0;
    for (const struct scalar_case* c = scalar_cases; c->kind != 0; ++c) {
        run_case(c);
        ++cases;
    }
    report("cases", cases);
    if (diff_len == sizeof diff_out) {
        diff_len = 0; /* the buffer filled up: lines are missing, so report nothing */
    }
    return diff_finish();
}
