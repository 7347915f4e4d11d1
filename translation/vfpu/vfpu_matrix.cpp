#include "translation/vfpu/vfpu_matrix.h"

#include "translation/vfpu/vfpu_prefix.h"

namespace orvix {

namespace {

struct Matrix {
    std::uint32_t v[4][4] = {}; // vector k, lane i; lanes at and beyond n are zero
};

Matrix read_matrix(const AllegrexContext& ctx, std::uint32_t r, unsigned n) {
    Matrix m;
    for (unsigned k = 0; k < n; ++k)
        vfpu_read_vector(ctx, vfpu_matrix_vector(r, k), n, m.v[k]);
    return m;
}

void write_matrix(AllegrexContext& ctx, std::uint32_t r, unsigned n, const Matrix& m) {
    for (unsigned k = 0; k < n; ++k) {
        const VfpuLanes& lanes = vfpu_matrix_lanes(r, n, k);
        for (unsigned i = 0; i < n; ++i)
            vfpu_set_bits(ctx, lanes.element[i], m.v[k][i]);
    }
}

// The D prefix on the last vector: a masked lane takes the old value, the others saturate when asked to.
void dest_on_last_vector(std::uint32_t d, unsigned n, const std::uint32_t old[4], std::uint32_t last[4],
                         bool saturate) {
    for (unsigned i = 0; i < n; ++i) {
        if ((d >> (8 + i)) & 1) {
            last[i] = old[i];
            continue;
        }
        if (saturate)
            last[i] = vfpu_sat_bits(last[i], (d >> (2 * i)) & 3);
    }
}

constexpr bool lanes_valid(std::uint32_t n) { return n >= 1 && n <= 4; }

} // namespace

void vfpu_matrix_init(AllegrexContext& ctx, std::uint32_t d, std::uint32_t n, std::uint32_t op) {
    if (!lanes_valid(n) || (op != 3 && op != 6 && op != 7))
        return;
    std::uint32_t old[4];
    vfpu_read_vector(ctx, vfpu_matrix_vector(d, n - 1), n, old);
    const std::uint32_t one = vfpu_bits(1.0f);
    Matrix m;
    for (unsigned k = 0; k < n; ++k)
        for (unsigned i = 0; i < n; ++i)
            m.v[k][i] = (op == 7 || (op == 3 && i == k)) ? one : 0;
    // The last vector reads constants through S: the fill's 0 or 1, with abs selecting 3 or 1/3 instead.
    const std::uint32_t s_word = ctx.vfpu_ctrl[vfpu_ctrl_s];
    for (unsigned i = 0; i < n; ++i) {
        const unsigned c = (op == 7 || (op == 3 && i == n - 1)) ? 1 : 0;
        const unsigned a = (s_word >> (8 + i)) & 1;
        std::uint32_t bits = vfpu_prefix_constant_bits[c + 4 * a];
        if ((s_word >> (16 + i)) & 1)
            bits ^= 0x80000000;
        m.v[n - 1][i] = bits;
    }
    dest_on_last_vector(ctx.vfpu_ctrl[vfpu_ctrl_d], n, old, m.v[n - 1], false);
    write_matrix(ctx, d, n, m);
    vfpu_reset_prefixes(ctx);
}

void vfpu_matrix_scale(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) {
    if (!lanes_valid(n))
        return;
    const Matrix a = read_matrix(ctx, s, n);
    std::uint32_t old[4];
    vfpu_read_vector(ctx, vfpu_matrix_vector(d, n - 1), n, old);
    const std::uint32_t scale_bits = vfpu_get_bits(ctx, vfpu_vector_lanes(t, 1).element[0]);
    const float scale = vfpu_float(scale_bits);
    Matrix m;
    for (unsigned k = 0; k < n; ++k)
        for (unsigned i = 0; i < n; ++i)
            m.v[k][i] = vfpu_bits(vfpu_float(a.v[k][i]) * scale);
    // The last vector again through the prefixes: every lane of the second operand reads the scale (kept in lane
    // 0 and in lane r, the row field of t) through T's abs, constant and negate fields.
    const unsigned r = (t >> 5) & 3;
    std::uint32_t scale_lanes[4] = {scale_bits, 0, 0, 0};
    scale_lanes[r] = scale_bits;
    const std::uint32_t t_rewritten = (ctx.vfpu_ctrl[vfpu_ctrl_t] & 0xFFFFFF00) | (r * 0x55);
    std::uint32_t sp[4], tp[4];
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], a.v[n - 1], 4, sp);
    vfpu_prefix_vector(t_rewritten, scale_lanes, 4, tp);
    for (unsigned i = 0; i < n; ++i)
        m.v[n - 1][i] = vfpu_bits(vfpu_float(sp[i]) * vfpu_float(tp[i]));
    dest_on_last_vector(ctx.vfpu_ctrl[vfpu_ctrl_d], n, old, m.v[n - 1], true);
    write_matrix(ctx, d, n, m);
    vfpu_reset_prefixes(ctx);
}

void vfpu_matrix_move(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n) {
    if (!lanes_valid(n))
        return;
    Matrix a = read_matrix(ctx, s, n);
    std::uint32_t old[4];
    vfpu_read_vector(ctx, vfpu_matrix_vector(d, n - 1), n, old);
    std::uint32_t sp[4];
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], a.v[n - 1], 4, sp);
    for (unsigned i = 0; i < n; ++i)
        a.v[n - 1][i] = sp[i];
    dest_on_last_vector(ctx.vfpu_ctrl[vfpu_ctrl_d], n, old, a.v[n - 1], true);
    write_matrix(ctx, d, n, a);
    vfpu_reset_prefixes(ctx);
}

} // namespace orvix
