#pragma once

// Reads single attributes of one vertex from guest memory, as its GeVertexLayout places them. Callers have checked
// that the vertex lies in guest memory; these never fail, and an unknown format reads as zero (vectors, texture
// coordinates) or white (colours).

#include "ge/ge_registers.h"
#include "ge/rgb16.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <array>
#include <bit>
#include <cstdint>

namespace mox {

struct Vec2 {
    float x = 0, y = 0;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// A 4 x 3 matrix as four columns of three, the last the translation.
using Matrix43 = std::array<float, 12>;

// The index data of one draw: a host view of all of it, or null to read through guest memory.
struct GeIndexStream {
    const orvix::GuestMemory* memory = nullptr;
    const std::uint8_t* host = nullptr;
    std::uint32_t address = 0;
    std::uint32_t format = 0; // 0 none, 1 u8, 2 u16, 3 u32
};

// The i-th vertex index of a draw; i itself when the draw is not indexed.
std::uint32_t read_vertex_index(const GeIndexStream& stream, std::uint32_t i);

Vec2 read_texcoords(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format, bool through);

// A position or normal of a transformed vertex: 8- and 16-bit values scaled so that 128 and 32768 are 1.
Vec3 read_vec3(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format);

std::uint32_t read_vertex_color(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format);

// The vertex colour blended over the morph targets, or the material colour (ambient register 0x55 with the alpha of
// register 0x58) when the vertex has none.
std::uint32_t vertex_color_or_material(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                                       const GeVertexLayout& layout, const GeMatrixState& matrices,
                                       std::uint32_t material_ambient, std::uint32_t material_alpha);

// The bone matrices blended by the vertex's weights (the first morph target's); identity without weights.
Matrix43 blend_bone_matrix(const orvix::GuestMemory& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                           const GeMatrixState& matrices);

// A float stored as its bits in a matrix word or a GE register (parameter << 8).
inline float word_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

inline float morph_weight(const GeMatrixState& matrices, std::uint32_t k) {
    return word_float(matrices.words[GeMatrixState::morph_weights + k]);
}

// Twelve matrix words from first on as floats.
inline Matrix43 matrix43_at(const GeMatrixState& matrices, std::size_t first) {
    Matrix43 m;
    for (std::size_t i = 0; i < 12; ++i) {
        m[i] = word_float(matrices.words[first + i]);
    }
    return m;
}

} // namespace mox
