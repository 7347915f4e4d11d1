/*
 * Turns a batch's transform, viewport and colour constants into the 40 words of the shader's
 * constant buffer, scales its scissor to the render target, and works out a vertex's clip position
 * from those same words. Word 28 ties the parts together: draw_transform_values writes 1 for
 * model-to-clip rows or 2 for screen scales, and draw_transform_clip_position branches on it. No
 * state is kept between calls.
 */
#include "dx12/draw_transform_rows.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace mox {

namespace {

void put(DrawTransformValues& v, std::size_t at, const std::array<float, 4>& row) {
    for (std::size_t i = 0; i < 4; ++i) {
        v[at + i] = std::bit_cast<std::uint32_t>(row[i]);
    }
}

// The row of the by-columns matrix that yields clip component j.
std::array<float, 4> matrix_row(const std::array<float, 16>& m, std::size_t j) {
    return {m[j], m[4 + j], m[8 + j], m[12 + j]};
}

std::array<float, 4> combine(float a, const std::array<float, 4>& x, float b, const std::array<float, 4>& y) {
    return {a * x[0] + b * y[0], a * x[1] + b * y[1], a * x[2] + b * y[2], a * x[3] + b * y[3]};
}

float dot(const DrawTransformValues& v, std::size_t at, const std::array<float, 4>& p) {
    float sum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        sum += draw_transform_float(v, at + i) * p[i];
    }
    return sum;
}

} // namespace

DrawTransformValues draw_transform_values(const Dx12DrawBatch& batch, std::uint32_t target_width,
                                          std::uint32_t target_height) {
    const float w = static_cast<float>(target_width != 0 ? target_width : 480);
    const float h = static_cast<float>(target_height != 0 ? target_height : 272);
    DrawTransformValues v{};
    if (!batch.hardware_transform) {
        // Scales for vertices already in screen pixels; the shift by 1 is applied later. At 480
        // wide, x = 240 gives 240 * 2/480 - 1 = 0, the middle.
        put(v, 20, {2.0f / w, 2.0f / h, 1.0f / 65535.0f, 0.0f});
        v[28] = 2;
        put(v, 32, {1, 1, 1, 1});
        return v;
    }
    const GeDrawConstants& c = batch.constants;
    const std::array<float, 4> r0 = matrix_row(c.transform, 0);
    const std::array<float, 4> r1 = matrix_row(c.transform, 1);
    const std::array<float, 4> r2 = matrix_row(c.transform, 2);
    const std::array<float, 4> r3 = matrix_row(c.transform, 3);
    const float sx = c.viewport_scale[0], sy = c.viewport_scale[1], sz = c.viewport_scale[2];
    const float cx = c.viewport_center[0], cy = c.viewport_center[1], cz = c.viewport_center[2];
    const float ox = c.screen_offset[0], oy = c.screen_offset[1];
    // The GPU divides by w afterwards, so the viewport's centre is added as a multiple of the w
    // row. With w = 480, scale 240 and centre minus offset 240 the factors are 1 and 0, which
    // leaves r0 as it was.
    put(v, 0, combine((2.0f / w) * sx, r0, (cx - ox) * (2.0f / w) - 1.0f, r3));
    // Both factors are negated because pixel y runs down while clip y runs up.
    put(v, 4, combine(-(2.0f / h) * sy, r1, -((cy - oy) * (2.0f / h) - 1.0f), r3));
    put(v, 8, combine(sz / 65535.0f, r2, cz / 65535.0f, r3));
    put(v, 12, r3);
    put(v, 16, c.eye_depth_row);
    put(v, 20, {c.texture_scale[0], c.texture_scale[1], c.texture_offset[0], c.texture_offset[1]});
    put(v, 24, {c.fog[0], c.fog[1], 0, 0});
    v[28] = 1;
    v[29] = c.clip_enabled ? 1 : 0;
    v[30] = c.lighting_folded ? 1 : 0;
    v[31] = 0;
    put(v, 32, c.color_scale);
    put(v, 36, c.color_add);
    return v;
}

Dx12Rect draw_scissor_rect(const GeDrawStateKey& key, std::uint32_t target_width, std::uint32_t target_height,
                           std::uint32_t internal_width, std::uint32_t internal_height) {
    const std::int64_t w = target_width != 0 ? target_width : 480;
    const std::int64_t h = target_height != 0 ? target_height : 272;
    const std::int64_t iw = internal_width;
    const std::int64_t ih = internal_height;
    // The product is taken in 64 bits and clamped to the render target, so an edge of -80 becomes
    // 0.
    const auto scale = [](std::int64_t v, std::int64_t internal, std::int64_t guest) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v * internal / guest, 0, internal));
    };
    // The key's scissor is signed: the widescreen HUD handling spreads it past the target's edges.
    const auto edge = [](std::uint32_t v) { return std::int64_t{static_cast<std::int32_t>(v)}; };
    // The key's right and bottom edges are inclusive, hence the + 1: x2 = 479 of 480 at 960
    // internal pixels gives 960.
    return Dx12Rect{scale(edge(key.scissor_x1), iw, w), scale(edge(key.scissor_y1), ih, h),
                    scale(edge(key.scissor_x2) + 1, iw, w), scale(edge(key.scissor_y2) + 1, ih, h)};
}

float draw_transform_float(const DrawTransformValues& values, std::size_t i) {
    return std::bit_cast<float>(values[i]);
}

std::array<float, 4> draw_transform_clip_position(const DrawTransformValues& v, const std::array<float, 4>& p) {
    if (v[28] == 1) {
        float w = dot(v, 12, p);
        if (std::fabs(w) < 1e-12f) {
            w = 1.0f;
        }
        float z = dot(v, 8, p);
        // Without clipping, depth is held between 0 and w. The min and max pair also gives a
        // defined result for a negative w, where std::clamp would have its bounds reversed.
        if (v[29] == 0) {
            z = std::min(std::max(z, 0.0f), w);
        }
        return {dot(v, 0, p), dot(v, 4, p), z, w};
    }
    if (v[28] == 2) {
        float w = p[3];
        if (std::fabs(w) < 1e-12f) {
            w = 1.0f;
        }
        const float z = std::clamp(p[2] * draw_transform_float(v, 22), 0.0f, 1.0f);
        // Multiplying by w cancels the GPU's later divide, so the vertex lands on its screen
        // position.
        return {(p[0] * draw_transform_float(v, 20) - 1.0f) * w, (1.0f - p[1] * draw_transform_float(v, 21)) * w,
                z * w, w};
    }
    return p;
}

} // namespace mox
