/* The CPU-bound workload of the translation benchmark: the same C runs translated, built natively and under
 * qemu-mipsel. Each kernel reports a checksum, so the three runs can be checked against each other. */
#include "diff_report.h"

typedef unsigned int u32;
typedef unsigned long long u64;

#ifndef WORKLOAD_SCALE
#define WORKLOAD_SCALE 1
#endif
/* Bit mask of the kernels to run: 1 CRC32, 2 sort, 4 matrix multiply, 8 state machine, 16 64-bit arithmetic,
 * 32 a bytecode interpreter walking a linked list. */
#ifndef WORKLOAD_KERNELS
#define WORKLOAD_KERNELS 63
#endif

static u32 crc_table[256];
static unsigned char buffer[65536];
static int numbers[20000];
static float ma[32 * 32], mb[32 * 32], mc[32 * 32];

static u32 rng = 2463534242u;
static u32 next_random(void) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

static u32 crc32(const unsigned char* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    while (n--)
        c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

typedef int (*compare_fn)(const void*, const void*);
static int compare_ints(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

/* noipa: without it the compilers propagate the constant callback into a clone and inline it, and the sort
 * would call nothing through the pointer. */
static void __attribute__((noipa)) sort_with(int* v, int n, compare_fn cmp) {
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i) {
            int t = v[i], j = i;
            while (j >= gap && cmp(&v[j - gap], &t) > 0) {
                v[j] = v[j - gap];
                j -= gap;
            }
            v[j] = t;
        }
}

static void __attribute__((noinline)) matmul(float* c, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float s = 0.0f;
            for (int k = 0; k < n; ++k)
                s += a[i * n + k] * b[k * n + j];
            c[i * n + j] = s;
        }
}

static int __attribute__((noinline)) machine(int state, u32 in) {
    switch (state) {
    case 0: return in & 1 ? 5 : 1;
    case 1: return (in >> 2) % 9;
    case 2: return 7 - (in & 3);
    case 3: return (in * 5) % 11;
    case 4: return 2;
    case 5: return (in ^ 0x3C) % 10;
    case 6: return in % 3 + 8;
    case 7: return 0;
    case 8: return (in >> 5) % 7 + 1;
    case 9: return 10;
    case 10: return in % 11;
    default: return 0;
    }
}

/* A small stack-bytecode interpreter of the kind game scripts run, over a linked list in shuffled order: a switch
 * through a jump table, short data-dependent branches and pointer chasing. */
struct node {
    struct node* next;
    int value;
    int tag;
};
static struct node nodes[4096];

enum { OP_END, OP_LOAD, OP_TAG, OP_PUSH, OP_ADD, OP_MUL, OP_XOR, OP_SHR, OP_STORE, OP_ACC, OP_JZ, OP_DUP, OP_NEXT };

static const signed char script[] = {
    OP_LOAD, OP_PUSH, 3,      OP_MUL,   OP_TAG, OP_XOR,  OP_DUP, OP_ACC, OP_TAG, OP_JZ, 6,       OP_LOAD, OP_PUSH,
    7,       OP_ADD,  OP_SHR, OP_STORE, OP_TAG, OP_PUSH, -1,     OP_ADD, OP_JZ,  2,     OP_LOAD, OP_ACC,  OP_NEXT,
};

static u32 __attribute__((noinline)) interpret(const signed char* code, struct node* head, int rounds) {
    int stack[16];
    int sp = 0;
    u32 acc = 0;
    struct node* n = head;
    const signed char* pc = code;
    for (;;) {
        switch (*pc++) {
        case OP_LOAD: stack[sp++] = n->value; break;
        case OP_TAG: stack[sp++] = n->tag; break;
        case OP_PUSH: stack[sp++] = *pc++; break;
        case OP_ADD:
            --sp;
            stack[sp - 1] += stack[sp];
            break;
        case OP_MUL:
            --sp;
            stack[sp - 1] *= stack[sp];
            break;
        case OP_XOR:
            --sp;
            stack[sp - 1] ^= stack[sp];
            break;
        case OP_SHR: stack[sp - 1] = (int)((u32)stack[sp - 1] >> 3); break;
        case OP_STORE: n->value = stack[--sp]; break;
        case OP_ACC: acc = acc * 31u + (u32)stack[--sp]; break;
        case OP_DUP:
            stack[sp] = stack[sp - 1];
            ++sp;
            break;
        case OP_JZ: {
            const int skip = *pc++;
            if (stack[--sp] == 0)
                pc += skip;
            break;
        }
        case OP_NEXT:
            sp = 0;
            pc = code;
            n = n->next;
            if (n == 0) {
                if (--rounds == 0)
                    return acc;
                n = head;
            }
            break;
        default: return acc;
        }
    }
}

int main(void) {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
    for (u32 i = 0; i < sizeof buffer; ++i)
        buffer[i] = (unsigned char)next_random();

    u32 crc = 0;
    for (int r = 0; r < ((WORKLOAD_KERNELS & 1) ? 40 : 0) * WORKLOAD_SCALE; ++r)
        crc = crc * 31u + crc32(buffer + (r & 15), sizeof buffer - 16);
    report("crc", crc);

    u32 sorted = 0;
    for (int r = 0; r < ((WORKLOAD_KERNELS & 2) ? 3 : 0) * WORKLOAD_SCALE; ++r) {
        for (int i = 0; i < 20000; ++i)
            numbers[i] = (int)(next_random() % 1000000) - 500000;
        sort_with(numbers, 20000, compare_ints);
        sorted = sorted * 31 + (u32)numbers[r] + (u32)numbers[19999 - r];
    }
    report("sort", sorted);

    for (int i = 0; i < 32 * 32; ++i) {
        ma[i] = (float)(next_random() % 1000) * 0.001f;
        mb[i] = (float)(next_random() % 1000) * 0.002f - 1.0f;
    }
    u32 mat = 0;
    for (int r = 0; r < ((WORKLOAD_KERNELS & 4) ? 60 : 0) * WORKLOAD_SCALE; ++r) {
        matmul(mc, ma, mb, 32);
        mat ^= float_bits(mc[r % (32 * 32)]);
        ma[r % (32 * 32)] = mc[(r * 7) % (32 * 32)] * 0.01f;
    }
    report("matmul", mat);

    int state = 0;
    u32 trace = 0;
    for (int i = 0; i < ((WORKLOAD_KERNELS & 8) ? 3000000 : 0) * WORKLOAD_SCALE; ++i) {
        state = machine(state, next_random());
        trace = trace * 13 + (u32)state;
    }
    report("machine", trace);

    /* 64-bit multiply, add, shift and compare inline; a division through the runtime helper now and then. */
    u64 acc = 0x0123456789ABCDEFull;
    for (int i = 0; i < ((WORKLOAD_KERNELS & 16) ? 2000000 : 0) * WORKLOAD_SCALE; ++i) {
        const u64 x = ((u64)next_random() << 32) | next_random();
        acc = acc * 6364136223846793005ull + x;
        acc ^= (acc >> 29) + (x << 7);
        if (acc < x)
            acc += 0x9E3779B97F4A7C15ull;
        if ((i & 255) == 0)
            acc += x / ((acc >> 40) | 1) + x % 1000003ull;
    }
    report64("u64", acc);

    /* The list in a shuffled order; tags zero for about a third of the nodes. */
    unsigned short order[4096];
    for (int i = 0; i < 4096; ++i)
        order[i] = (unsigned short)i;
    for (int i = 4095; i > 0; --i) {
        const int j = (int)(next_random() % (u32)(i + 1));
        const unsigned short t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (int i = 0; i < 4096; ++i) {
        struct node* n = &nodes[order[i]];
        n->next = i + 1 < 4096 ? &nodes[order[i + 1]] : 0;
        n->value = (int)(next_random() % 100000u);
        n->tag = (int)(next_random() % 3u);
    }
    const int rounds = ((WORKLOAD_KERNELS & 32) ? 40 : 0) * WORKLOAD_SCALE;
    report("interp", rounds != 0 ? interpret(script, &nodes[order[0]], rounds) : 0);
    return diff_finish();
}
