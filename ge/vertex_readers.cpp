#include "ge/vertex_readers.h"

#include <cstring>

namespace mox {

namespace {

constexpr float scale8 = 1.0f / 128.0f;
constexpr float scale16 = 1.0f / 32768.0f;

float read_float(const orvix::GuestMemory& memory, std::uint32_t address) { return word_float(memory.read32(address)); }

float weight_at(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format) {
    switch (format) {
    case 1: return static_cast<float>(memory.read8(address)) * scale8;
    case 2: return static_cast<float>(memory.read16(address)) * scale16;
    case 3: return read_float(memory, address);
    default: return 0.0f;
    }
}

std::uint32_t clamp_channel(float sum) {
    // Truncation toward zero, then 0-255; NaN gives 0.
    if (!(sum > 0.0f)) {
        return 0;
    }
    if (sum >= 255.0f) {
        return 255;
    }
    return static_cast<std::uint32_t>(sum);
}

template <typename T>
T load_host(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

std::uint32_t read_vertex_index(const GeIndexStream& stream, std::uint32_t i) {
    if (stream.format == 0) {
        return i;
    }
    if (stream.host != nullptr) {
        switch (stream.format) {
        case 2: return load_host<std::uint16_t>(stream.host + 2 * static_cast<std::size_t>(i));
        case 1: return stream.host[i];
        default: return load_host<std::uint32_t>(stream.host + 4 * static_cast<std::size_t>(i));
        }
    }
    switch (stream.format) {
    case 3: return stream.memory->read32(stream.address + 4 * i);
    case 2: return stream.memory->read16(stream.address + 2 * i);
    case 1: return stream.memory->read8(stream.address + i);
    default: return i;
    }
}

Vec2 read_texcoords(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format, bool through) {
    switch (format) {
    case 1: {
        const float u = static_cast<float>(memory.read8(address));
        const float v = static_cast<float>(memory.read8(address + 1));
        return through ? Vec2{u, v} : Vec2{u * scale8, v * scale8};
    }
    case 2: {
        const float u = static_cast<float>(memory.read16(address));
        const float v = static_cast<float>(memory.read16(address + 2));
        return through ? Vec2{u, v} : Vec2{u * scale16, v * scale16};
    }
    case 3: return Vec2{read_float(memory, address), read_float(memory, address + 4)};
    default: return Vec2{};
    }
}

Vec3 read_vec3(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format) {
    switch (format) {
    case 1: {
        const auto s8 = [&](std::uint32_t a) {
            return static_cast<float>(static_cast<std::int8_t>(memory.read8(a))) * scale8;
        };
        return Vec3{s8(address), s8(address + 1), s8(address + 2)};
    }
    case 2: {
        const auto s16 = [&](std::uint32_t a) {
            return static_cast<float>(static_cast<std::int16_t>(memory.read16(a))) * scale16;
        };
        return Vec3{s16(address), s16(address + 2), s16(address + 4)};
    }
    case 3: return Vec3{read_float(memory, address), read_float(memory, address + 4), read_float(memory, address + 8)};
    default: return Vec3{};
    }
}

std::uint32_t read_vertex_color(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format) {
    switch (format) {
    case 4:
    case 5:
    case 6: return expand_rgb16(memory.read16(address), format - 4);
    case 7: return memory.read32(address);
    default: return 0xFFFFFFFFu;
    }
}

std::uint32_t vertex_color_or_material(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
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
    return clamp_channel(sums[0]) | (clamp_channel(sums[1]) << 8) | (clamp_channel(sums[2]) << 16) |
           (clamp_channel(sums[3]) << 24);
}

Matrix43 blend_bone_matrix(const orvix::GuestMemory& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                           const GeMatrixState& matrices) {
    if (layout.weight_format == 0) {
        return Matrix43{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    }
    Matrix43 m{};
    const std::uint32_t size = weight_sizes[layout.weight_format];
    for (std::uint32_t i = 0; i < layout.weight_count; ++i) {
        const float w = weight_at(memory, vertex_address + layout.weight_offset + i * size, layout.weight_format);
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
