#pragma once

// Reads single attributes of one vertex from guest memory or a host view of its bytes, as its GeVertexLayout places
// them. Callers have checked that the vertex lies in guest memory; these never fail, and an unknown format reads as
// zero (vectors, texture coordinates) or white (colours).

#include "ge/ge_registers.h"
#include "ge/rgb16.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// A float stored as its bits in a matrix word or a GE register (parameter << 8).
inline float word_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

inline float morph_weight(const GeMatrixState& matrices, std::uint32_t k) {
    return word_float(matrices.words[GeMatrixState::morph_weights + k]);
}

// Matrix words from first on, read as floats where they stand.
struct MatrixWords {
    const std::uint32_t* words;
    float operator[](std::size_t i) const { return word_float(words[i]); }
};

inline MatrixWords matrix_words_at(const GeMatrixState& matrices, std::size_t first) {
    return MatrixWords{matrices.words.data() + first};
}

// The scales of 8- and 16-bit vertex attributes: 128 and 32768 are 1.
inline constexpr float vertex_scale8 = 1.0f / 128.0f;
inline constexpr float vertex_scale16 = 1.0f / 32768.0f;

// The readers below are called per vertex and stay inline. Bytes is orvix::GuestMemory or HostVertexBytes: anything
// with little-endian read8, read16 and read32 at guest addresses.

// One vertex's bytes through a host view of them, read at the same guest addresses as through guest memory.
struct HostVertexBytes {
    const std::uint8_t* bytes; // the byte at guest address base
    std::uint32_t base;

    std::uint32_t read8(std::uint32_t address) const { return bytes[address - base]; }
    std::uint32_t read16(std::uint32_t address) const { return load<std::uint16_t>(address); }
    std::uint32_t read32(std::uint32_t address) const { return load<std::uint32_t>(address); }

private:
    template <typename T>
    T load(std::uint32_t address) const {
        T v;
        std::memcpy(&v, bytes + (address - base), sizeof v);
        return v;
    }
};

template <typename Bytes>
inline Vec2 read_texcoords(const Bytes& memory, std::uint32_t address, std::uint32_t format, bool through) {
    switch (format) {
    case 1: {
        const float u = static_cast<float>(memory.read8(address));
        const float v = static_cast<float>(memory.read8(address + 1));
        return through ? Vec2{u, v} : Vec2{u * vertex_scale8, v * vertex_scale8};
    }
    case 2: {
        const float u = static_cast<float>(memory.read16(address));
        const float v = static_cast<float>(memory.read16(address + 2));
        return through ? Vec2{u, v} : Vec2{u * vertex_scale16, v * vertex_scale16};
    }
    case 3: return Vec2{word_float(memory.read32(address)), word_float(memory.read32(address + 4))};
    default: return Vec2{};
    }
}

// A position or normal of a transformed vertex: 8- and 16-bit values scaled so that 128 and 32768 are 1.
template <typename Bytes>
inline Vec3 read_vec3(const Bytes& memory, std::uint32_t address, std::uint32_t format) {
    switch (format) {
    case 1: {
        const auto s8 = [&](std::uint32_t a) {
            return static_cast<float>(static_cast<std::int8_t>(memory.read8(a))) * vertex_scale8;
        };
        return Vec3{s8(address), s8(address + 1), s8(address + 2)};
    }
    case 2: {
        const auto s16 = [&](std::uint32_t a) {
            return static_cast<float>(static_cast<std::int16_t>(memory.read16(a))) * vertex_scale16;
        };
        return Vec3{s16(address), s16(address + 2), s16(address + 4)};
    }
    case 3:
        return Vec3{word_float(memory.read32(address)), word_float(memory.read32(address + 4)),
                    word_float(memory.read32(address + 8))};
    default: return Vec3{};
    }
}

template <typename Bytes>
inline std::uint32_t read_vertex_color(const Bytes& memory, std::uint32_t address, std::uint32_t format) {
    switch (format) {
    case 4:
    case 5:
    case 6: return expand_rgb16(memory.read16(address), format - 4);
    case 7: return memory.read32(address);
    default: return 0xFFFFFFFFu;
    }
}

namespace detail {

// A blended colour channel: truncation toward zero, then 0-255; NaN gives 0.
inline std::uint32_t clamp_channel(float sum) {
    if (!(sum > 0.0f)) {
        return 0;
    }
    if (sum >= 255.0f) {
        return 255;
    }
    return static_cast<std::uint32_t>(sum);
}

template <typename Bytes>
inline float weight_at(const Bytes& memory, std::uint32_t address, std::uint32_t format) {
    switch (format) {
    case 1: return static_cast<float>(memory.read8(address)) * vertex_scale8;
    case 2: return static_cast<float>(memory.read16(address)) * vertex_scale16;
    case 3: return word_float(memory.read32(address));
    default: return 0.0f;
    }
}

} // namespace detail

// The vertex colour blended over the morph targets, or the material colour (ambient register 0x55 with the alpha of
// register 0x58) when the vertex has none.
template <typename Bytes>
inline std::uint32_t vertex_color_or_material(const Bytes& memory, std::uint32_t vertex_address,
                                              const GeVertexLayout& layout, const GeMatrixState& matrices,
                                              std::uint32_t material_ambient, std::uint32_t material_alpha) {
    if (!has_vertex_color(layout)) {
        return ((material_alpha & 0xFF) << 24) | (material_ambient & 0xFFFFFF);
    }
    if (layout.morph_count == 1) {
        return read_vertex_color(memory, vertex_address + layout.color_offset, layout.color_format);
    }
    float sums[4] = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < layout.morph_count; ++k) {
        const std::uint32_t c =
            read_vertex_color(memory, vertex_address + k * layout.stride + layout.color_offset, layout.color_format);
        const float w = morph_weight(matrices, k);
        for (int ch = 0; ch < 4; ++ch) {
            const float product = w * static_cast<float>((c >> (8 * ch)) & 0xFF);
            sums[ch] = sums[ch] + product;
        }
    }
    return detail::clamp_channel(sums[0]) | (detail::clamp_channel(sums[1]) << 8) |
           (detail::clamp_channel(sums[2]) << 16) | (detail::clamp_channel(sums[3]) << 24);
}

// The bone matrices blended by the vertex's weights (the first morph target's); identity without weights.
template <typename Bytes>
inline Matrix43 blend_bone_matrix(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                                  const GeMatrixState& matrices) {
    if (layout.weight_format == 0) {
        return Matrix43{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    }
    Matrix43 m{};
    const std::uint32_t size = weight_sizes[layout.weight_format];
    for (std::uint32_t i = 0; i < layout.weight_count; ++i) {
        const float w =
            detail::weight_at(memory, vertex_address + layout.weight_offset + i * size, layout.weight_format);
        if (w == 0.0f) {
            continue;
        }
        const std::size_t bone = GeMatrixState::bones + 12 * static_cast<std::size_t>(i);
        for (std::size_t e = 0; e < 12; ++e) {
            const float product = w * word_float(matrices.words[bone + e]);
            m[e] = m[e] + product;
        }
    }
    return m;
}

} // namespace mox
