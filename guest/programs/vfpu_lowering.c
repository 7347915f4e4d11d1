/* VFPU code translated and run end to end: quads loaded and stored at aligned addresses, prefix sequences (folded,
 * at a label, and carried from one routine into another), matrix transforms and products, branches on the VFPU
 * condition and the functions whose method is fixed. Each result is reported as its bit pattern. */
#include "diff_report.h"

typedef unsigned int u32;

u32 vfpu_quads(const float* src, float* dst);
void vfpu_prefixes(const float* in, float* out);
void vfpu_set_source_prefix(void);
void vfpu_use_prefix(const float* in, float* out);
void vfpu_matrices(const float* in, float* out);
u32 vfpu_branches(const float* a, const float* b, u32* out);
void vfpu_functions(float* out);
void vfpu_psp_values(const float* in, float* out);

static float src[48] __attribute__((aligned(16)));
static float dst[48] __attribute__((aligned(16)));

/* A matrix by rows, a vector, the lanes -NaN, -infinity, -0.0, 3.0, and the operands of vcrsp.t (the NaN and the
 * infinities are set in main). */
static union {
    float f[36];
    u32 u[36];
} psp_in __attribute__((aligned(16))) = {{
    /* clang-format off */
    1, -2, 3, -4,
    5, -6, 7, -8,
    9, -10, 11, -12,
    13, -14, 15, -16,
    -13, -2111, 33, 40,
    0, 0, 0, 3,
    1, 2, 3, 0,
    5, 6, -7, 0,
    -0.1f, 1000, 0, 0,
    /* clang-format on */
}};
static float psp_out[48] __attribute__((aligned(16)));

static void report_words(const char* name, const float* v, int n) {
    char label[32];
    int len = 0;
    while (name[len] && len < 24) {
        label[len] = name[len];
        ++len;
    }
    label[len] = '.';
    label[len + 2] = 0;
    for (int i = 0; i < n; ++i) {
        label[len + 1] = (char)(i < 10 ? '0' + i : 'a' + i - 10);
        report(label, float_bits(v[i]));
    }
}

int main(void) {
    for (int i = 0; i < 48; ++i) {
        src[i] = (float)(i + 1) * 0.5f;
        dst[i] = -1.0f;
    }
    report("quads.mfv", vfpu_quads(src, dst));
    report_words("quads", dst, 18);

    static const float prefix_in[8] __attribute__((aligned(16))) = {1.0f, -2.0f, 3.0f, -4.0f, 0.5f, 0.25f, 2.0f, 8.0f};
    float out[40] __attribute__((aligned(16)));
    vfpu_prefixes(prefix_in, out);
    report_words("prefixes", out, 16);

    vfpu_set_source_prefix();
    vfpu_use_prefix(prefix_in, out);
    report_words("carried", out, 8);

    /* Two matrices by columns, and the product the guest FPU computes in the same order. */
    float mats[32] __attribute__((aligned(16)));
    for (int i = 0; i < 32; ++i) {
        mats[i] = (float)((i * 7) % 11) - 4.5f;
    }
    vfpu_matrices(mats, out);
    report_words("matrices", out, 36);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float acc = mats[0 * 4 + r] * mats[16 + c * 4 + 0];
            for (int k = 1; k < 4; ++k) {
                acc = acc + mats[k * 4 + r] * mats[16 + c * 4 + k];
            }
            report("product.ref", float_bits(acc));
            report("product.vfpu", float_bits(out[8 + c * 4 + r]));
        }
    }

    static const float a[4] __attribute__((aligned(16))) = {1.0f, 5.0f, -1.0f, 2.0f};
    static const float b[4] __attribute__((aligned(16))) = {2.0f, 4.0f, 0.0f, 2.0f};
    u32 cc[2];
    report("branches", vfpu_branches(a, b, cc));
    report("branches.cc", cc[0]);
    report("branches.loop", cc[1]);

    vfpu_functions(out);
    report_words("functions", out, 19);

    psp_in.u[20] = 0xFFC00000;
    psp_in.u[21] = 0xFF800000;
    psp_in.u[22] = 0x80000000;
    psp_in.u[34] = 0x7F800000;
    vfpu_psp_values(psp_in.f, psp_out);
    report_words("tfm", psp_out, 20);
    report_words("sat", psp_out + 20, 16);
    report_words("crsp", psp_out + 36, 12);
    return diff_finish();
}
