#pragma once

// Four neighbouring pixels of a triangle's row shaded at once on the host views: the depth test and write, the
// nearest 8888 texel, the modulate or replace texture function, source-alpha blending and the masked write into an
// 8888 framebuffer. Every lane does the integer operations of the one-pixel host path. It serves the draws of that
// path where doing four pixels' steps together cannot show: the rows it writes lie inside the scissor, and the colour
// rows, the depth rows and the texels share no bytes.

#include "base/cpu_features.h"
#include "base/force_inline.h"
#include "ge/ge_raster_stats.h"
#include "ge/host_pixel_path.h"
#include "ge/quad_interpolation.h"
#include "ge/raster_context.h"
#include "ge/raster_triangle.h"

#include <algorithm>
#include <cstdint>

namespace mox {

// One texture axis: wrap by mask (a power-of-two size less one), or clamp to [0, last].
struct TexelAxis {
    bool clamp = false;
    std::int32_t last = 0;
};

class QuadShader {
public:
    // The shader of rows first_row to last_row of the triangle's box, on the band's host path (which it keeps
    // referring to).
    QuadShader(const HostPixelPath& path, const GeRasterContext& c, const GeRasterTriangle& t, std::int32_t first_row,
               std::int32_t last_row);

    // True when it shades the quad at column x with these live pixels: it applies to the draw, and either all four
    // are live or the four columns lie inside both buffers' rows (the dead pixels are read and written back as they
    // were; a row belongs to one thread).
    bool takes(std::int32_t x, unsigned live) const { return applies_ && (live == 0xF || x <= last_masked_column_); }

    // Shades the live pixels of columns x to x + 3 of row y, counting them as the one-pixel path does.
    void shade(std::int32_t x, std::int32_t y, const PixelQuad& quad, GeRasterStats& stats) const;

#ifdef MOX_AVX2_FLAVOUR
    // takes and shade for the eight pixels of two neighbouring quads, in AVX2 lanes (ge/oct_shading.h).
    bool takes_eight(std::int32_t x, unsigned live) const {
        return applies_ && (live == 0xFF || x <= last_masked_column_ - 4);
    }
    MOX_TARGET_AVX2 void shade_eight(std::int32_t x, std::int32_t y, const PixelQuad quads[2],
                                     GeRasterStats& stats) const;
#endif

private:
    bool applies_ = false;
    std::int64_t last_masked_column_ = -1;
#ifdef MOX_QUAD_SSE2
    const HostPixelPath& path_;
    const GeTextureLevel* texture_ = nullptr; // null: untextured
    bool vector_texels_ = false;              // each axis clamps or wraps a power of two
    bool word_indices_ = false; // every texel index, row * buffer width + column, below 2^31 (the eight-pixel shader)
    TexelAxis axis_u_, axis_v_;
    bool replace_ = false; // texture function 3, else 0 (modulate)
    bool texture_alpha_ = false;
    bool doubling_ = false;
    bool blend_ = false;
#endif
};

#ifdef MOX_QUAD_SSE2

namespace quad_detail {

// True when the byte ranges [a, a + a_size) and [b, b + b_size) meet (an empty range meets none).
inline bool ranges_meet(const std::uint8_t* a, std::uint64_t a_size, const std::uint8_t* b, std::uint64_t b_size) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return a_size != 0 && b_size != 0 && x < y + b_size && y < x + a_size;
}

// compare_by_function(function, a, b) lane by lane, on values below 2^31.
inline __m128i compare_lanes(std::uint32_t function, __m128i a, __m128i b) {
    const __m128i ones = _mm_set1_epi32(-1);
    switch (function) {
    case 0: return _mm_setzero_si128();
    case 1: return ones;
    case 2: return _mm_cmpeq_epi32(a, b);
    case 3: return _mm_xor_si128(_mm_cmpeq_epi32(a, b), ones);
    case 4: return _mm_cmpgt_epi32(b, a);
    case 5: return _mm_xor_si128(_mm_cmpgt_epi32(a, b), ones);
    case 6: return _mm_cmpgt_epi32(a, b);
    default: return _mm_xor_si128(_mm_cmpgt_epi32(b, a), ones);
    }
}

// (x + 127) / 255 in each 16-bit lane, for x up to 65408: the high half of (x + 127) * 0x8081, shifted right by 7.
inline __m128i div255_lanes(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(127)), _mm_set1_epi16(-0x7F7F)), 7);
}

// Each lane's alpha (16-bit lane 3 of its pixel) in all four of the pixel's lanes.
inline __m128i broadcast_alpha(__m128i x) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xFF), 0xFF); }

// The four 32-bit lanes' low halves as four 16-bit values in the low 64 bits.
inline __m128i pack_low_halves(__m128i x) {
    const __m128i biased = _mm_sub_epi32(x, _mm_set1_epi32(0x8000));
    return _mm_xor_si128(_mm_packs_epi32(biased, biased), _mm_set1_epi16(-0x8000));
}

// True when every lane of u and v lies within 2^23 of 0 (NaN does not): there floor fits and is exact in 32 bits.
inline bool small_coordinates(__m128 u, __m128 v) {
    const __m128 size_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 limit = _mm_set1_ps(8388608.0f);
    return _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(u, size_mask), limit),
                                      _mm_cmplt_ps(_mm_and_ps(v, size_mask), limit))) == 0xF;
}

// floor_to_int of small coordinates.
inline __m128i floor_lanes(__m128 f) {
    const __m128i t = _mm_cvttps_epi32(f);
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), f))); // less one where truncation rose
}

// map_index of floored coordinates on an axis that clamps or wraps a power of two.
inline __m128i map_lanes(__m128i x, const TexelAxis& axis) {
    const __m128i last = _mm_set1_epi32(axis.last);
    if (!axis.clamp) {
        return _mm_and_si128(x, last);
    }
    const __m128i low = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), x), x); // max(x, 0)
    const __m128i above = _mm_cmpgt_epi32(low, last);
    return _mm_or_si128(_mm_and_si128(above, last), _mm_andnot_si128(above, low));
}

// The pixels that pass, by the four-bit mask of them.
inline constexpr std::uint8_t pass_count[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The lane mask of each four-bit pixel mask.
alignas(16) inline constexpr std::int32_t lane_masks[16][4] = {
    {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},  {0, 0, -1, 0},  {-1, 0, -1, 0},
    {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},  {0, -1, 0, -1}, {-1, -1, 0, -1},
    {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};

// a where mask is set, else b.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

} // namespace quad_detail

inline QuadShader::QuadShader(const HostPixelPath& path, const GeRasterContext& c, const GeRasterTriangle& t,
                              std::int32_t first_row, std::int32_t last_row)
    : path_(path) {
    const bool texture_fits =
        !c.textured || (path.nearest_8888 && (c.texture_function == 0 || c.texture_function == 3));
    const bool blend_fits =
        !c.blend_enabled || (c.blend_equation == 0 && c.source_factor == 2 && c.destination_factor == 3);
    const bool in_scissor = c.valid && t.x0 >= 0 && first_row >= 0 && t.x0 >= c.scissor_x0 && t.x1 <= c.scissor_x1 &&
                            first_row >= c.scissor_y0 && last_row <= c.scissor_y1 &&
                            t.x1 < static_cast<std::int64_t>(c.framebuffer_stride);
    if (!path.host || !texture_fits || !blend_fits || !in_scissor || first_row > last_row) {
        return;
    }
    // The bytes of the rows drawn in each buffer.
    const GeTextureLevel& l = c.texture;
    const std::uint64_t row_count = static_cast<std::uint64_t>(last_row - first_row) + 1;
    const std::uint8_t* colour_rows = path.framebuffer + first_row * path.stride * 4;
    const std::uint64_t colour_bytes = row_count * path.stride * 4;
    const std::uint8_t* depth_rows = path.depth != nullptr ? path.depth + first_row * path.depth_stride * 2 : nullptr;
    const std::uint64_t depth_bytes = path.depth != nullptr ? row_count * path.depth_stride * 2 : 0;
    using quad_detail::ranges_meet;
    if (ranges_meet(colour_rows, colour_bytes, depth_rows, depth_bytes) ||
        (c.textured && (ranges_meet(colour_rows, colour_bytes, l.host_data, l.host_data_size) ||
                        ranges_meet(depth_rows, depth_bytes, l.host_data, l.host_data_size)))) {
        return;
    }
    texture_ = c.textured ? &l : nullptr;
    const auto axis = [](std::int64_t size, bool clamp, TexelAxis& out) {
        out.clamp = clamp;
        out.last = static_cast<std::int32_t>(size - 1);
        return size > 0 && size <= 0x40000000 && (clamp || (size & (size - 1)) == 0);
    };
    vector_texels_ = axis(l.width, l.clamp_u, axis_u_) & axis(l.height, l.clamp_v, axis_v_);
    const std::uint64_t index_bound = std::uint64_t{l.buffer_width} * static_cast<std::uint64_t>(l.height) +
                                      static_cast<std::uint64_t>(l.width); // above every index
    word_indices_ = vector_texels_ && index_bound <= 0x80000000u;
    replace_ = c.texture_function == 3;
    texture_alpha_ = c.texture_alpha;
    doubling_ = c.color_doubling;
    blend_ = c.blend_enabled;
    const std::uint64_t row_pixels = path.depth != nullptr ? std::min(path.stride, path.depth_stride) : path.stride;
    last_masked_column_ = static_cast<std::int64_t>(row_pixels) - 4;
    applies_ = true;
}

MOX_FORCE_INLINE void QuadShader::shade(std::int32_t x, std::int32_t y, const PixelQuad& quad,
                                        GeRasterStats& stats) const {
    using namespace quad_detail;
    const HostPixelPath& path = path_;
    const __m128i zero = _mm_setzero_si128();
    stats.pixels_tested += pass_count[quad.live];
    __m128i pass = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_masks[quad.live]));
    if (path.depth != nullptr) {
        std::uint8_t* d =
            path.depth + (static_cast<std::uint64_t>(y) * path.depth_stride + static_cast<std::uint32_t>(x)) * 2;
        // depth16: 0 unless above 0 (NaN too), else the integer part of z up to 65535.
        const __m128 z = _mm_load_ps(quad.z);
        const __m128i z16 = _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(z, _mm_set1_ps(65535.0f))),
                                          _mm_castps_si128(_mm_cmpgt_ps(z, _mm_setzero_ps())));
        const __m128i stored = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
        if (path.depth_test) {
            pass = _mm_and_si128(pass, compare_lanes(path.depth_function, z16, _mm_unpacklo_epi16(stored, zero)));
        }
        if (path.depth_write) {
            const __m128i mask16 = _mm_packs_epi32(pass, pass);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), select(mask16, pack_low_halves(z16), stored));
        }
    }
    const int passed = _mm_movemask_ps(_mm_castsi128_ps(pass));
    if (passed == 0) {
        return;
    }
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    __m128i color = _mm_load_si128(reinterpret_cast<const __m128i*>(quad.color));
    if (texture_ != nullptr) {
        const GeTextureLevel& l = *texture_;
        alignas(16) std::int32_t tx[4], ty[4];
        const __m128 u = _mm_load_ps(quad.u);
        const __m128 v = _mm_load_ps(quad.v);
        if (vector_texels_ && small_coordinates(u, v)) {
            _mm_store_si128(reinterpret_cast<__m128i*>(tx), map_lanes(floor_lanes(u), axis_u_));
            _mm_store_si128(reinterpret_cast<__m128i*>(ty), map_lanes(floor_lanes(v), axis_v_));
        } else {
            for (int i = 0; i < 4; ++i) {
                tx[i] = static_cast<std::int32_t>(nearest_column(l, quad.u[i]));
                ty[i] = static_cast<std::int32_t>(nearest_row(l, quad.v[i]));
            }
        }
        const auto fetch = [&](int i) {
            const std::uint32_t texel =
                host_8888_texel(l, static_cast<std::uint32_t>(tx[i]), static_cast<std::uint32_t>(ty[i]));
            return _mm_cvtsi32_si128(static_cast<int>(texel));
        };
        const __m128i texel =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(fetch(0), fetch(1)), _mm_unpacklo_epi32(fetch(2), fetch(3)));
        __m128i combined;
        if (replace_) {
            combined = texel;
        } else {
            const __m128i low =
                div255_lanes(_mm_mullo_epi16(_mm_unpacklo_epi8(texel, zero), _mm_unpacklo_epi8(color, zero)));
            const __m128i high =
                div255_lanes(_mm_mullo_epi16(_mm_unpackhi_epi8(texel, zero), _mm_unpackhi_epi8(color, zero)));
            combined = _mm_packus_epi16(low, high);
        }
        if (!texture_alpha_) {
            combined = select(alpha, color, combined);
        }
        if (doubling_) {
            combined = _mm_adds_epu8(combined, _mm_andnot_si128(alpha, combined));
        }
        color = combined;
    }
    std::uint8_t* p =
        path.framebuffer + (static_cast<std::uint64_t>(y) * path.stride + static_cast<std::uint32_t>(x)) * 4;
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (blend_) {
        // (s sa + d (255 - sa) + 127) / 255 in every channel, alpha too.
        const auto blend_half = [&](__m128i s, __m128i d) {
            const __m128i sa = broadcast_alpha(s);
            return div255_lanes(
                _mm_add_epi16(_mm_mullo_epi16(s, sa), _mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), sa))));
        };
        color = _mm_packus_epi16(blend_half(_mm_unpacklo_epi8(color, zero), _mm_unpacklo_epi8(old, zero)),
                                 blend_half(_mm_unpackhi_epi8(color, zero), _mm_unpackhi_epi8(old, zero)));
    }
    const __m128i written = select(_mm_set1_epi32(static_cast<int>(path.write_mask)), old, color);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), select(pass, written, old));
    stats.pixels_written += pass_count[passed];
}

#else

inline QuadShader::QuadShader(const HostPixelPath&, const GeRasterContext&, const GeRasterTriangle&, std::int32_t,
                              std::int32_t) {}

inline void QuadShader::shade(std::int32_t, std::int32_t, const PixelQuad&, GeRasterStats&) const {}

#endif

} // namespace mox
