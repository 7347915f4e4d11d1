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

static float src[48] __attribute__((aligned(16)));
static float dst[48] __attribute__((aligned(16)));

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
    return diff_finish();
}
