/* Integer and float kernels whose results a translated run and a qemu-mipsel run must agree on. */
#include "diff_report.h"

typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long s64;

/* ---- CRC32, table driven ---- */
static u32 crc_table[256];

static void crc_init(void) {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        crc_table[i] = c;
    }
}

static u32 crc32(const unsigned char* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    while (n--) {
        c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

/* ---- sort through a comparison callback ---- */
typedef int (*compare_fn)(const void*, const void*);

static int compare_up(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return x < y ? -1 : x > y;
}

static int compare_down(const void* a, const void* b) { return compare_up(b, a); }

static void sort_ints(int* v, int n, compare_fn cmp) {
    /* shell sort */
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            int t = v[i];
            int j = i;
            while (j >= gap && cmp(&v[j - gap], &t) > 0) {
                v[j] = v[j - gap];
                j -= gap;
            }
            v[j] = t;
        }
    }
}

static u32 lcg_state = 12345;
static u32 lcg(void) {
    lcg_state = lcg_state * 1103515245u + 12345u;
    return lcg_state >> 8;
}

/* ---- a switch that becomes a jump table ---- */
static int __attribute__((noinline)) state_step(int state, u32 input) {
    switch (state) {
    case 0: return input & 1 ? 3 : 1;
    case 1: return (input >> 3) % 7;
    case 2: return state + (input & 3);
    case 3: return 9 - (input & 1);
    case 4: return (input * 3) % 10;
    case 5: return 0;
    case 6: return input % 5 + 2;
    case 7: return 8;
    case 8: return (input ^ 0x55) % 10;
    case 9: return 4;
    default: return 0;
    }
}

/* ---- deep recursion ---- */
static int __attribute__((noinline)) depth_sum(int n) { return n == 0 ? 0 : n + depth_sum(n - 1) * 1; }
static u32 __attribute__((noinline)) ackermann(u32 m, u32 n) {
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

/* ---- function pointers and callbacks ---- */
static u32 op_add(u32 a, u32 b) { return a + b; }
static u32 op_xor(u32 a, u32 b) { return a ^ b; }
static u32 op_mul(u32 a, u32 b) { return a * b; }
static u32 op_rot(u32 a, u32 b) { return (a << (b & 31)) | (a >> ((32 - (b & 31)) & 31)); }
static u32 (*const ops[4])(u32, u32) = {op_add, op_xor, op_mul, op_rot};

static u32 __attribute__((noinline)) fold(const u32* v, int n, u32 (*op)(u32, u32), u32 acc) {
    for (int i = 0; i < n; ++i)
        acc = op(acc, v[i]);
    return acc;
}

/* Values made before two nested loops that call through a pointer and used after them: they reach the context on
   the way into the loops rather than at every call, and must still be there when the calls come back. The inner
   loop is entered at its test. */
static u32 __attribute__((noinline)) nested_calls(u32 (*op)(u32, u32), u32 seed, int rows) {
    const u32 a = seed * 3u + 1u, b = seed ^ 0x5A5A5A5Au, c = seed << 7, d = seed >> 3;
    u32 acc = d;
    for (int i = 0; i < rows; ++i) {
        const u32 row = (u32)i * a + c;
        for (int j = i; j < rows + (int)(row & 3u); ++j)
            acc = op(acc + row, (u32)j ^ b);
        acc ^= row >> 5;
    }
    return acc ^ a ^ (b << 1) ^ (c >> 2) ^ d;
}

/* A loop whose call sits on a rarely taken side that the compiler places after the loop and jumps back from:
   values kept across it must reach the context before the call however the write-backs are placed. */
static u32 __attribute__((noinline)) rare_calls(u32 (*op)(u32, u32), const u32* v, int n) {
    const u32 k = v[0] * 5u + 3u, m = v[1] ^ 0x3C3C3C3Cu;
    u32 acc = m;
    for (int i = 0; i < n; ++i) {
        const u32 x = v[i & 15] + (u32)i * k;
        if (__builtin_expect((x & 7u) == 0u, 0))
            acc = op(acc, x ^ m);
        acc += x >> 3;
    }
    return acc ^ k ^ (m << 2);
}

/* A function that calls through a pointer on some of its calls only, and values its caller keeps across it in
   registers the function never touches: its return loads the ones the call wrote back and keeps the ones still only
   in host locals. */
static u32 __attribute__((noinline)) apply_some(u32 (*op)(u32, u32), u32 x, int n) {
    u32 r = x;
    for (int i = 0; i < n; ++i)
        r = op(r, (u32)i);
    return r;
}

static u32 __attribute__((noinline)) kept_across_calls(u32 (*op)(u32, u32), const u32* v) {
    const u32 a = v[0] * 3u + 1u, b = v[1] ^ 0x0F0F0F0Fu, c = v[2] << 3, d = v[3] >> 1, e = v[4] + 7u, f = v[5] * v[6];
    u32 acc = v[7];
    for (int k = 0; k < 6; ++k) {
        acc += apply_some(op, acc ^ a, k % 3);
        acc ^= b + (c >> k) + (d & (u32)k);
    }
    return acc ^ a ^ b ^ c ^ d ^ e ^ f;
}

/* A loop that calls through a pointer, left by its test or by a break: the values made before it and read only
   after it are loaded on each way out rather than at every call. */
static u32 __attribute__((noinline)) early_exit_calls(u32 (*op)(u32, u32), const u32* v, int n) {
    const u32 a = v[0] + 11u, b = v[1] * 7u, c = v[2] ^ 0x55AA55AAu;
    u32 acc = v[3];
    int i = 0;
    for (; i < n; ++i) {
        acc = op(acc, v[i & 15]);
        if ((acc & 31u) == 7u)
            break;
    }
    return acc ^ a ^ (b << 1) ^ (c >> 3) ^ (u32)i;
}

/* A leaf placed before its caller and called in a loop that also calls through a pointer: the leaf's return keeps
   the caller's registers in their locals, the loop's ways out load what was written back. */
static u32 __attribute__((noinline)) mix_leaf(u32 x, u32 k) { return (x ^ k) * 2654435761u; }

static u32 __attribute__((noinline)) leaf_and_pointer_calls(u32 (*op)(u32, u32), const u32* v, int n) {
    const u32 a = v[0] | 1u, b = v[1] + 3u, c = v[2] >> 2;
    u32 acc = v[3];
    for (int i = 0; i < n; ++i) {
        acc = mix_leaf(acc, a);
        if (i & 1)
            acc = op(acc, b);
    }
    return acc ^ a ^ b ^ c;
}

/* ---- 64-bit arithmetic through the runtime helpers ---- */
static volatile u64 big_values[6] = {
    0x123456789ABCDEFull, 0xFFFFFFFFFFFFFFFFull, 1000000007ull, 0x8000000000000000ull, 77ull, 0x00000001FFFFFFFFull};

/* ---- unaligned access ---- */
struct __attribute__((packed)) packed_record {
    unsigned char tag;
    u32 word;
    unsigned short half;
    u32 second;
};
static struct packed_record records[4];

/* ---- float kernels ---- */
static float mat_a[16], mat_b[16], mat_c[16];

static void __attribute__((noinline)) matmul4(float* c, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            c[i * 4 + j] = s;
        }
}

static volatile float float_inputs[8] = {1.5f, -2.25f, 3.0e9f, 0.1f, -0.0f, 1234.5678f, -7.75f, 65536.0f};

static u32 bg_data[4] = {3, 5, 7, 11};
static volatile u32 bg_counter;
static void background_loop(void) {
    for (;;) {
        bg_counter = fold(bg_data, 4, ops[bg_counter & 3], bg_counter + 1);
    }
}
DIFF_BACKGROUND(background_loop);

int main(void) {
    crc_init();
    static unsigned char bytes[1000];
    for (int i = 0; i < 1000; ++i)
        bytes[i] = (unsigned char)(i * 7 + (i >> 3));
    report("crc32", crc32(bytes, sizeof bytes));
    report("crc32_odd", crc32(bytes + 3, 501));

    static int values[300];
    for (int i = 0; i < 300; ++i)
        values[i] = (int)(lcg() % 20000) - 10000;
    sort_ints(values, 300, compare_up);
    u32 h = 0;
    for (int i = 0; i < 300; ++i)
        h = h * 31 + (u32)values[i];
    report("sort_up", h);
    report("sort_first", (u32)values[0]);
    sort_ints(values, 300, compare_down);
    report("sort_down_first", (u32)values[0]);

    int state = 0;
    u32 trace = 0;
    for (int i = 0; i < 500; ++i) {
        state = state_step(state, lcg());
        trace = trace * 11 + (u32)state;
    }
    report("state_machine", trace);

    report("depth_sum", (u32)depth_sum(3000));
    report("ackermann", ackermann(2, 9));

    u32 data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = lcg();
    for (int k = 0; k < 4; ++k)
        report("fold", fold(data, 16, ops[k], 7));
    for (int k = 0; k < 4; ++k)
        report("nested_calls", nested_calls(ops[k], data[k], 5 + k));
    for (int k = 0; k < 4; ++k)
        report("rare_calls", rare_calls(ops[k], data, 40 + 9 * k));
    for (int k = 0; k < 4; ++k)
        report("kept_across_calls", kept_across_calls(ops[k], data + k));
    for (int k = 0; k < 4; ++k)
        for (int n = 0; n < 40; n += 13)
            report("early_exit_calls", early_exit_calls(ops[k], data, n));
    for (int k = 0; k < 4; ++k)
        report("leaf_and_pointer_calls", leaf_and_pointer_calls(ops[k], data + k, 9 + k));

    for (int i = 0; i < 6; ++i) {
        u64 a = big_values[i], b = big_values[(i + 1) % 6];
        report64("u64_mul", a * b);
        report64("u64_div", b ? a / b : 0);
        report64("u64_mod", b ? a % b : 0);
        report64("s64_div", b ? (u64)((s64)a / (s64)(b | 1)) : 0);
        report64("s64_mod", (u64)((s64)a % (s64)(b | 1)));
        report64("u64_shl", a << (i * 11 % 64));
        report64("u64_shr", a >> (i * 13 % 64));
        report64("s64_sar", (u64)((s64)a >> (i * 7 % 64)));
    }

    for (int i = 0; i < 4; ++i) {
        records[i].tag = (unsigned char)i;
        records[i].word = 0x11223344u * (u32)(i + 1);
        records[i].half = (unsigned short)(0xBEEF + i);
        records[i].second = data[i];
    }
    u32 uh = 0;
    for (int i = 0; i < 4; ++i)
        uh = uh * 33 + records[i].word + records[i].half + records[i].second;
    report("unaligned", uh);
    const unsigned char* raw = (const unsigned char*)records;
    u32 rh = 0;
    for (u32 i = 0; i < sizeof records; ++i)
        rh = rh * 3 + raw[i];
    report("unaligned_bytes", rh);

    for (int i = 0; i < 16; ++i) {
        mat_a[i] = (float)(i + 1) * 0.25f;
        mat_b[i] = (float)(16 - i) * 0.5f - 1.0f;
    }
    matmul4(mat_c, mat_a, mat_b);
    for (int i = 0; i < 16; i += 5)
        report("matmul", float_bits(mat_c[i]));
    for (int i = 0; i < 8; ++i) {
        float x = float_inputs[i];
        report("f_sqrt_abs", float_bits(__builtin_sqrtf(x < 0 ? -x : x)));
        report("f_div", float_bits(x / 3.0f));
        int t = (x > -2.0e9f && x < 2.0e9f) ? (int)x : 0;
        report("f_trunc", (u32)t);
        report("f_from_int", float_bits((float)(t * 3 - 1)));
        report("f_cmp", (x < 1.0f) | ((x <= 1.5f) << 1) | ((x == 1.5f) << 2));
        unsigned int u = (x >= 0.0f && x < 4.0e9f) ? (unsigned int)x : 0;
        report("f_to_unsigned", u);
    }
    return diff_finish();
}
