/*
 * Runs eight pixels of one row through depth test, texturing, blending and the masked framebuffer
 * write. The small lane helpers supply the arithmetic, and shade_eight strings them together,
 * joining the two quads' arrays into full-width registers. One mask of passing lanes, begun from
 * the live bits and narrowed by the depth test, decides at the end which pixels change. The
 * drawing choices come from fields of QuadShader, which the method reads without changing; its
 * results go to the depth view, the framebuffer view and the counters.
 */
#pragma once

// The four-pixel shader's steps for eight neighbouring pixels at once, in AVX2 lanes, for the band's AVX2 build:
// each lane does the integer operations of QuadShader::shade, so the bytes written are those of its two quads.

#include "base/cpu_features.h"
#include "ge/oct_interpolation.h"
#include "ge/quad_shading.h"

#include <bit>
#include <cstdint>

#ifdef MOX_AVX2_FLAVOUR

namespace mox {

namespace oct_detail {

// quad_detail::compare_lanes over eight lanes.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i compare_lanes(std::uint32_t function, __m256i a, __m256i b) {
    const __m256i ones = _mm256_set1_epi32(-1);
    // AVX2 offers only equality and signed greater-than for 32-bit integers, so the other cases
    // swap the operands or invert a result. Signed comparison is right here because the depth
    // words lie in 0 to 65535.
    switch (function) {
    case 0: return _mm256_setzero_si256();
    case 1: return ones;
    case 2: return _mm256_cmpeq_epi32(a, b);
    case 3: return _mm256_xor_si256(_mm256_cmpeq_epi32(a, b), ones);
    case 4: return _mm256_cmpgt_epi32(b, a);
    case 5: return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), ones);
    case 6: return _mm256_cmpgt_epi32(a, b);
    default: return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), ones);
    }
}

// Divides unsigned 16-bit lanes by 255, rounding to nearest: the constant is 0x8081 as a bit
// pattern, and the two shifts total 23 bits. 127 gives 0, 128 gives 1 and 65025 gives 255. Inputs
// must not exceed 65025, the largest product of two bytes, which leaves room for adding 127.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i div255_lanes(__m256i x) {
    return _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(127)), _mm256_set1_epi16(-0x7F7F)), 7);
}

// Expects channels widened to 16 bits, four words to a pixel with alpha last, and copies each
// pixel's alpha over its four words.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i broadcast_alpha(__m256i x) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xFF), 0xFF);
}

// Takes bits of a where the mask is set and bits of b elsewhere. It works bit by bit, so it serves
// partial write masks as well as whole-lane masks.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i select(__m256i mask, __m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}

// True when all eight lanes, dead ones included, lie below 2^23 in size, so their floors fit a
// 32-bit integer. NaN fails the ordered comparison and yields false.
MOX_FORCE_INLINE MOX_TARGET_AVX2 bool small_coordinates(__m256 u, __m256 v) {
    const __m256 size_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 limit = _mm256_set1_ps(8388608.0f);
    return _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(u, size_mask), limit, _CMP_LT_OQ),
                                            _mm256_cmp_ps(_mm256_and_ps(v, size_mask), limit, _CMP_LT_OQ))) == 0xFF;
}

// Truncation rounds toward zero, so lanes where the result came out above the input get the
// all-ones mask added, which is -1: -1.25 truncates to -1 and ends as -2.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i floor_lanes(__m256 f) {
    const __m256i t = _mm256_cvttps_epi32(f);
    return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), f, _CMP_GT_OQ)));
}

// Wrapping is a plain mask, which equals a modulo only when last + 1 is a power of two: with last
// 63, 70 becomes 6 and -1 becomes 63. Clamping turns negatives into 0 and larger values into last.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i map_lanes(__m256i x, const TexelAxis& axis) {
    const __m256i last = _mm256_set1_epi32(axis.last);
    if (!axis.clamp) {
        return _mm256_and_si256(x, last);
    }
    const __m256i low = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), x), x);
    const __m256i above = _mm256_cmpgt_epi32(low, last);
    return _mm256_or_si256(_mm256_and_si256(above, last), _mm256_andnot_si256(above, low));
}

// The eight lanes of two quads' arrays.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256 join(const float* low, const float* high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(low)), _mm_load_ps(high), 1);
}

// The loads are aligned, so both pointers must sit on 16-byte boundaries.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i join(const void* low, const void* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(static_cast<const __m128i*>(low))),
                                   _mm_load_si128(static_cast<const __m128i*>(high)), 1);
}

} // namespace oct_detail

// The quads must hold pixels x to x + 3 and x + 4 to x + 7. Framebuffer words, and depth words
// when used, are read and stored eight at a time even where lanes are dead, so the whole span must
// lie inside the views and nobody else may write to it meanwhile.
inline void QuadShader::shade_eight(std::int32_t x, std::int32_t y, const PixelQuad quads[2],
                                    GeRasterStats& stats) const {
    using namespace oct_detail;
    const HostPixelPath& path = path_;
    const __m256i zero = _mm256_setzero_si256();
    const unsigned live = quads[0].live | (quads[1].live << 4);
    stats.pixels_tested += static_cast<unsigned>(std::popcount(live));
    __m256i pass = join(quad_detail::lane_masks[quads[0].live], quad_detail::lane_masks[quads[1].live]);
    if (path.depth != nullptr) {
        std::uint8_t* d =
            path.depth + (static_cast<std::uint64_t>(y) * path.depth_stride + static_cast<std::uint32_t>(x)) * 2;
        const __m256 z = join(quads[0].z, quads[1].z);
        // Depth is cut to a whole number in 0 to 65535: 12.9 gives 12 and 70000 gives 65535. The
        // minimum turns NaN into 65535, but the greater-than-zero mask then clears it, along with
        // negatives.
        const __m256i z16 = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_min_ps(z, _mm256_set1_ps(65535.0f))),
                                             _mm256_castps_si256(_mm256_cmp_ps(z, _mm256_setzero_ps(), _CMP_GT_OQ)));
        const __m256i stored = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
        if (path.depth_test) {
            pass = _mm256_and_si256(pass, compare_lanes(path.depth_function, z16, stored));
        }
        // This comes before the early return, so if no lane passed, the stored words are simply
        // written back.
        if (path.depth_write) {
            // Both values fit 16 bits; the pack works within 128-bit halves, the permute joins them.
            const __m256i kept = select(pass, z16, stored);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(kept, kept), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
        }
    }
    const unsigned passed = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
    if (passed == 0) {
        return;
    }
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    __m256i color = join(quads[0].color, quads[1].color);
    if (texture_ != nullptr) {
        const GeTextureLevel& l = *texture_;
        const __m256 u = join(quads[0].u, quads[1].u);
        const __m256 v = join(quads[0].v, quads[1].v);
        // Four texels at word indices i to i + 3, gathered in registers: one vector load of separate stores would
        // wait for them.
        const auto four = [&](const auto& index, int i) {
            const auto at = [&](int k) {
                return _mm_cvtsi32_si128(static_cast<int>(load32(l.host_data + std::uint64_t{index[k]} * 4)));
            };
            return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(i), at(i + 1)), _mm_unpacklo_epi32(at(i + 2), at(i + 3)));
        };
        __m256i texel;
        // The short path computes indices in 32 bits: row 3, column 5 and width 512 give 1541.
        // Texels are fetched for dead lanes too, so each lane's index must fall inside the level.
        if (word_indices_ && small_coordinates(u, v)) {
            alignas(32) std::uint32_t index[8];
            const __m256i row = map_lanes(floor_lanes(v), axis_v_);
            const __m256i width = _mm256_set1_epi32(static_cast<int>(l.buffer_width));
            _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                               _mm256_add_epi32(_mm256_mullo_epi32(row, width), map_lanes(floor_lanes(u), axis_u_)));
            texel = _mm256_inserti128_si256(_mm256_castsi128_si256(four(index, 0)), four(index, 4), 1);
        } else {
            // One lane with a large or NaN coordinate sends all eight through the scalar index
            // functions, with 64-bit products.
            std::uint64_t index[8];
            for (int i = 0; i < 8; ++i) {
                const PixelQuad& q = quads[i / 4];
                index[i] = nearest_column(l, q.u[i % 4]) + std::uint64_t{nearest_row(l, q.v[i % 4])} * l.buffer_width;
            }
            texel = _mm256_inserti128_si256(_mm256_castsi128_si256(four(index, 0)), four(index, 4), 1);
        }
        __m256i combined;
        if (replace_) {
            combined = texel;
        } else {
            // Bytes are widened to 16 bits, multiplied and divided by 255: 128 times 200 gives
            // 100. Unpacking and packing both work within 128-bit halves, so the pixels return to
            // their order.
            const __m256i low =
                div255_lanes(_mm256_mullo_epi16(_mm256_unpacklo_epi8(texel, zero), _mm256_unpacklo_epi8(color, zero)));
            const __m256i high =
                div255_lanes(_mm256_mullo_epi16(_mm256_unpackhi_epi8(texel, zero), _mm256_unpackhi_epi8(color, zero)));
            combined = _mm256_packus_epi16(low, high);
        }
        // Puts the incoming alpha back, in replace mode as well.
        if (!texture_alpha_) {
            combined = select(alpha, color, combined);
        }
        // Adds red, green and blue to themselves with saturation, so 90 becomes 180 and 200
        // becomes 255; alpha has zero added and stays.
        if (doubling_) {
            combined = _mm256_adds_epu8(combined, _mm256_andnot_si256(alpha, combined));
        }
        color = combined;
    }
    std::uint8_t* p =
        path.framebuffer + (static_cast<std::uint64_t>(y) * path.stride + static_cast<std::uint32_t>(x)) * 4;
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // The two weights sum to 255, so the sum of products stays within 65025 and is rounded once.
    // Source 200 over 100 with alpha 128 gives 38300 / 255, so 150. Alpha goes through the same
    // formula.
    if (blend_) {
        const __m256i s_low = _mm256_unpacklo_epi8(color, zero), s_high = _mm256_unpackhi_epi8(color, zero);
        const __m256i d_low = _mm256_unpacklo_epi8(old, zero), d_high = _mm256_unpackhi_epi8(old, zero);
        const __m256i full = _mm256_set1_epi16(255);
        const __m256i a_low = broadcast_alpha(s_low), a_high = broadcast_alpha(s_high);
        const __m256i low = div255_lanes(_mm256_add_epi16(_mm256_mullo_epi16(s_low, a_low),
                                                          _mm256_mullo_epi16(d_low, _mm256_sub_epi16(full, a_low))));
        const __m256i high = div255_lanes(_mm256_add_epi16(_mm256_mullo_epi16(s_high, a_high),
                                                           _mm256_mullo_epi16(d_high, _mm256_sub_epi16(full, a_high))));
        color = _mm256_packus_epi16(low, high);
    }
    // Set bits in write_mask keep the old framebuffer bits. The second select then returns the old
    // word to lanes that did not pass.
    const __m256i written = select(_mm256_set1_epi32(static_cast<int>(path.write_mask)), old, color);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), select(pass, written, old));
    // Counts passing lanes, even where the mask kept all their bits.
    stats.pixels_written += static_cast<unsigned>(std::popcount(passed));
}

} // namespace mox

#endif
