/*
 * Converts between half floats, packed integers and floats by working on bit patterns. The three
 * vector functions check the lane count, read S into a local array, apply the S prefix, build the
 * result in locals and hand it to vfpu_write_dest last. The two scalar functions do the half
 * conversion for one value and touch no context.
 */
#include "translation/vfpu/vfpu_convert.h"

#include "translation/vfpu/vfpu_prefix.h"

namespace orvix {

std::uint32_t vfpu_half_bits_to_float_bits(std::uint32_t half) {
    const std::uint32_t h = half & 0xFFFF;
    const std::uint32_t sign = (h & 0x8000) << 16;
    const std::uint32_t e = (h >> 10) & 0x1F;
    const std::uint32_t m = h & 0x3FF;
    if (e == 31)
        return sign + 0x7F800000 + m;
    if (e == 0) {
        if (m == 0)
            return sign;
        // m * 2^-24 as a normal float: normalise until bit 10 is set.
        unsigned z = 0;
        std::uint32_t shifted = m;
        while (!(shifted & 0x400)) {
            shifted <<= 1;
            ++z;
        }
        // 113 is the exponent of 2^-14, where bit 10 would stand unshifted. For m = 1, z is 10 and
        // the exponent 103, which is 2^-24.
        return sign | ((113 - z) << 23) | ((shifted & 0x3FF) << 13);
    }
    // 0x38000000 is 112 << 23, the difference of the exponent biases 127 and 15. 0x3C00 gives
    // 0x07800000 + 0x38000000 = 0x3F800000, which is 1.0.
    return sign + ((m << 13) | (e << 23)) + 0x38000000;
}

std::uint32_t vfpu_float_bits_to_half_bits(std::uint32_t u) {
    const std::uint32_t h = (u >> 16) & 0x8000;
    const std::uint32_t e = (u >> 23) & 0xFF;
    const std::uint32_t m = u & 0x7FFFFF;
    if (e == 0)
        return h;
    if (e == 255)
        return m == 0 ? (h | 0x7C00) : h + 0x7E00 + (u & 0x1FF);
    if (e >= 143)
        return h | 0x7C00;
    if (e >= 113) {
        const std::uint32_t v = (m >> 13) + ((u >> 12) & 1);
        // Rounding carried out of the mantissa, so the exponent goes up by one and the mantissa is
        // 0. At e = 142 that is infinity: 65520.0 (0x477FF000) gives 0x7C00.
        if (v == 0x400)
            return e == 142 ? (h | 0x7C00) : (h | ((e - 111) << 10));
        return h | ((e - 112) << 10) | v;
    }
    if (e >= 102) {
        // The implicit bit is made explicit and shifted into subnormal place. 2^-25 (e = 102) has
        // k = 24, so only the rounding bit is left and the result is 1; smaller exponents fall
        // through to signed zero.
        const unsigned k = 126 - e; // 14 to 24
        const std::uint32_t full = m | 0x800000;
        const std::uint32_t v = (full >> k) + ((full >> (k - 1)) & 1);
        return v >= 0x400 ? (h | 0x400) : (h | v);
    }
    return h;
}

void vfpu_unpack_integers(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t op) {
    if (n < 1 || n > 4 || op > 3)
        return;
    std::uint32_t raw[4], sp[4];
    vfpu_read_vector(ctx, s, n, raw);
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], raw, n, sp);
    std::uint32_t out[4] = {0, 0, 0, 0};
    unsigned count = 4;
    const std::uint32_t w = sp[0];
    if (op <= 1) {
        for (unsigned j = 0; j < 4; ++j) {
            const std::uint32_t byte = (w >> (8 * j)) & 0xFF;
            // For op 0 the byte is repeated before the shift, so 0xFF becomes 0x7FFFFFFF and the
            // sign bit stays clear. Op 1 puts the byte's own sign bit in bit 31.
            out[j] = op == 0 ? (byte * 0x01010101u) >> 1 : byte << 24;
        }
    } else {
        const unsigned words = n >= 2 ? 2 : 1;
        count = 2 * words;
        for (unsigned k = 0; k < words; ++k) {
            const std::uint32_t word = sp[k];
            if (op == 2) {
                out[2 * k] = (word & 0xFFFF) << 15;
                // The high halfword lands in bits 30..15, as the low one does above: 0xFFFF gives
                // 0x7FFF8000.
                out[2 * k + 1] = (word >> 1) & 0x7FFF8000;
            } else {
                out[2 * k] = word << 16;
                out[2 * k + 1] = word & 0xFFFF0000;
            }
        }
    }
    float values[4];
    for (unsigned i = 0; i < 4; ++i)
        values[i] = vfpu_float(out[i]);
    vfpu_write_dest(ctx, values, d, count);
}

void vfpu_half_to_float(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n) {
    if (n < 1 || n > 4)
        return;
    std::uint32_t raw[4], sp[4];
    vfpu_read_vector(ctx, s, n, raw);
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], raw, n, sp);
    const unsigned count = n == 1 ? 2 : 4;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i < count; ++i) {
        const std::uint32_t word = sp[i / 2];
        const std::uint32_t half = (i & 1) ? word >> 16 : word & 0xFFFF;
        values[i] = vfpu_float(vfpu_half_bits_to_float_bits(half));
    }
    vfpu_write_dest(ctx, values, d, count);
}

void vfpu_float_to_half(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n) {
    if (n < 1 || n > 4)
        return;
    std::uint32_t raw[4], sp[4];
    vfpu_read_vector(ctx, s, n, raw);
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], raw, 4, sp);
    const unsigned count = n <= 2 ? 1 : 2;
    float values[2];
    // Lanes 1.0 and 2.0 become 0x3C00 and 0x4000, packed as 0x40003C00.
    for (unsigned k = 0; k < count; ++k)
        values[k] =
            vfpu_float((vfpu_float_bits_to_half_bits(sp[2 * k + 1]) << 16) | vfpu_float_bits_to_half_bits(sp[2 * k]));
    vfpu_write_dest(ctx, values, d, count);
}

} // namespace orvix
