#pragma once

// The per-vertex steps that the software transform and the GPU staging share: the morph blend of texture
// coordinates and vectors, the model normal, skinning, the world normal and the generated texture coordinates
// (before the texture size scales them). Bytes is orvix::GuestMemory or HostVertexBytes, as for the readers.

#include "ge/ge_registers.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_math.h"
#include "ge/vertex_readers.h"
#include "ge/vertex_type.h"

#include <cstdint>

namespace mox {

// Texture coordinates: morph target 0's with one target or in through mode, else the weighted sum over the
// targets in transform scaling.
template <typename Bytes>
inline Vec2 morphed_texcoords(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                              const GeMatrixState& matrices) {
    if (layout.morph_count == 1 || layout.through) {
        return read_texcoords(memory, vertex_address + layout.texcoord_offset, layout.texcoord_format,
                              layout.through);
    }
    Vec2 tc;
    for (std::uint32_t k = 0; k < layout.morph_count; ++k) {
        const Vec2 t = read_texcoords(memory, vertex_address + k * layout.stride + layout.texcoord_offset,
                                      layout.texcoord_format, false);
        const float w = morph_weight(matrices, k);
        tc = Vec2{tc.x + w * t.x, tc.y + w * t.y};
    }
    return tc;
}

// The weighted sum over the morph targets of the vector at offset in each.
template <typename Bytes>
inline Vec3 weighted_vec3(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                          const GeMatrixState& matrices, std::uint32_t offset, std::uint32_t format) {
    Vec3 sum{0, 0, 0};
    for (std::uint32_t k = 0; k < layout.morph_count; ++k) {
        const Vec3 t = read_vec3(memory, vertex_address + k * layout.stride + offset, format);
        const float w = morph_weight(matrices, k);
        sum = Vec3{sum.x + w * t.x, sum.y + w * t.y, sum.z + w * t.z};
    }
    return sum;
}

// A position or normal: the one target's as read, or the weighted sum with several.
template <typename Bytes>
inline Vec3 morphed_vec3(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                         const GeMatrixState& matrices, std::uint32_t offset, std::uint32_t format) {
    if (layout.morph_count == 1) {
        return read_vec3(memory, vertex_address + offset, format);
    }
    return weighted_vec3(memory, vertex_address, layout, matrices, offset, format);
}

template <typename Bytes>
inline Vec3 morphed_position(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                             const GeMatrixState& matrices) {
    return morphed_vec3(memory, vertex_address, layout, matrices, layout.position_offset, layout.position_format);
}

// The model normal when a step needs it and the vertex has one; (0, 0, 1) otherwise.
template <typename Bytes>
inline Vec3 morphed_normal(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                           const GeMatrixState& matrices, bool needed) {
    if (!needed || layout.normal_format == 0) {
        return Vec3{0, 0, 1};
    }
    return morphed_vec3(memory, vertex_address, layout, matrices, layout.normal_offset, layout.normal_format);
}

// Skinning: position, and the normal when needed (not renormalised), through the bone matrix the vertex's weights
// blend. Nothing without weights.
template <typename Bytes>
inline void skin_vertex(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                        const GeMatrixState& matrices, Vec3& position, Vec3& normal, bool needs_normal) {
    if (layout.weight_format == 0) {
        return;
    }
    const Matrix43 bones = blend_bone_matrix(memory, vertex_address, layout, matrices);
    position = transform_point(bones, position);
    if (needs_normal) {
        normal = transform_direction(bones, normal);
    }
}

// Register 0xC0's texture-map mode (0 coordinates, 1 texture matrix, 2 environment map; 3 reads as 0) and the
// texture matrix's source (0 position, 1 texture coordinates, 2 normalised normal, 3 normal).
inline std::uint32_t texture_map_mode(const GeRegisterFile& registers) {
    const std::uint32_t mode = registers.words[0xC0] & 3;
    return mode == 3 ? 0 : mode;
}
inline std::uint32_t texture_projection_source(const GeRegisterFile& registers) {
    return (registers.words[0xC0] >> 8) & 3;
}

// The normal in world space for lighting and the environment map: the world matrix's 3 x 3 part applied, negated
// under reverse normals (register 0x51 bit 0), normalised.
template <typename Matrix>
inline Vec3 world_normal_of(const Matrix& world, const Vec3& normal, const GeRegisterFile& registers) {
    Vec3 n = transform_direction(world, normal);
    if ((registers.words[0x51] & 1) != 0) {
        n = Vec3{-n.x, -n.y, -n.z};
    }
    return normalized(n);
}

// Environment-map coordinates in 0-1: (n . light + 1) x 0.5 for the lights register 0xC1 names for u and v, each
// light's position taken as a direction and normalised.
inline Vec2 environment_map_coords(const GeRegisterFile& registers, const Vec3& world_normal) {
    const std::uint32_t r = registers.words[0xC1];
    const Vec3 light_u = normalized(register_vec3(registers, 0x63 + 3 * (r & 3)));
    const Vec3 light_v = normalized(register_vec3(registers, 0x63 + 3 * ((r >> 8) & 3)));
    return Vec2{(dot(world_normal, light_u) + 1.0f) * 0.5f, (dot(world_normal, light_v) + 1.0f) * 0.5f};
}

// Texture-matrix coordinates (u, v, q) = T x source before the texture size: the source is the model position, the
// texture coordinates as (u, v, 0), the model normal normalised ((0, 0, 0) when degenerate) or the normal itself.
inline Vec3 texture_matrix_coords(const GeMatrixState& matrices, std::uint32_t source, const Vec3& position,
                                  const Vec2& texcoords, const Vec3& normal) {
    Vec3 s;
    switch (source) {
    case 0: s = position; break;
    case 1: s = Vec3{texcoords.x, texcoords.y, 0.0f}; break;
    case 2: s = normalized_or(normal, Vec3{0, 0, 0}); break;
    default: s = normal; break;
    }
    return transform_point(matrix_words_at(matrices, GeMatrixState::tgen), s);
}

} // namespace mox
