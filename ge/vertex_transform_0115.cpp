/*
 * Turns one ten-byte vertex of a single fixed format into a screen vertex. uses_transform_0115
 * tells whether a draw qualifies, prepare_transform_0115 gathers its matrices and register values
 * into one struct, and transform_vertex_0115 applies that struct to a vertex. The last reads
 * through a host pointer when it gets one and through guest memory otherwise, with the same
 * arithmetic on both paths.
 */
#include "ge/vertex_transform_0115.h"

#include "base/format_hex.h"
#include "ge/vertex_math.h"
#include "ge/vertex_readers.h"

namespace mox {

namespace {

// Offsets within the vertex: u and v, the colour, x y z.
constexpr std::uint32_t texcoord_offset = 0;
// The two texture-coordinate bytes end at 2, the 16-bit colour ends at 4, and three 16-bit
// coordinates end at 10, so no padding is needed.
constexpr std::uint32_t color_offset = 2;
constexpr std::uint32_t position_offset = 4;
constexpr std::uint32_t color_5551 = 5;

// The destination's size sets how many words are read: 12 for world and view, 16 for projection.
template <std::size_t N>
void copy_floats(std::array<float, N>& out, const GeMatrixState& matrices, std::size_t first) {
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = word_float(matrices.words[first + i]);
    }
}

template <typename Bytes>
void transform(const Bytes& bytes, std::uint32_t address, const Transform0115& t, ScreenVertex& out) {
    const Vec2 tc = read_texcoords(bytes, address + texcoord_offset, 1, false);
    const std::uint32_t color = read_vertex_color(bytes, address + color_offset, color_5551);
    const Vec3 position = read_vec3(bytes, address + position_offset, 2);
    const Vec3 world_position = transform_point(t.world, position);
    const Vec3 eye = transform_point(t.view, world_position);
    // Fog depends on eye-space z, so it is taken between the view and projection steps; 1.0 stands
    // for fog switched off.
    out.fog = t.fog ? fog_factor(t.fog_end, t.fog_scale, eye.z) : 1.0f;
    project_eye(t.projection, eye, out);
    out.q = 1.0f;
    out.u = t.texture_width * (tc.x * t.scale_u + t.offset_u);
    out.v = t.texture_height * (tc.y * t.scale_v + t.offset_v);
    out.color = color;
}

} // namespace

bool uses_transform_0115(const GeVertexLayout& layout, const GeRegisterFile& registers) {
    const auto& r = registers.words;
    const std::uint32_t mode = r[0xC0] & 3;
    return layout.vertex_type == vertex_type_0115 && !layout.through && (r[0x17] & 1) == 0 && mode != 1 && mode != 2;
}

Transform0115 prepare_transform_0115(const GeRegisterFile& registers, const GeMatrixState& matrices) {
    const auto& r = registers.words;
    Transform0115 t;
    copy_floats(t.world, matrices, GeMatrixState::world);
    copy_floats(t.view, matrices, GeMatrixState::view);
    copy_floats(t.projection, matrices, GeMatrixState::projection);
    t.fog = (r[0x1F] & 1) != 0;
    t.fog_end = register_float(registers, 0xCD);
    t.fog_scale = register_float(registers, 0xCE);
    // The register holds base-2 logarithms, width in bits 0-3 and height in bits 8-11: 0x0908
    // gives 256 by 512.
    t.texture_width = static_cast<float>(1u << (r[0xB8] & 0xF));
    t.texture_height = static_cast<float>(1u << ((r[0xB8] >> 8) & 0xF));
    t.scale_u = register_float(registers, 0x48);
    t.scale_v = register_float(registers, 0x49);
    t.offset_u = register_float(registers, 0x4A);
    t.offset_v = register_float(registers, 0x4B);
    return t;
}

bool transform_vertex_0115(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                           const Transform0115& transform_values, ScreenVertex& out, std::string& error) {
    // A null pointer here does not yet mean a bad address: the range check below decides that, and
    // a valid range is read through memory instead.
    if (const std::uint8_t* host = memory.host_pointer(vertex_address, vertex_size_0115)) {
        transform(HostVertexBytes{host, vertex_address}, vertex_address, transform_values, out);
        return true;
    }
    if (!memory.is_valid_range(vertex_address, vertex_size_0115)) {
        error = vertex_outside_memory_text + orvix::format_hex32(vertex_address);
        return false;
    }
    transform(memory, vertex_address, transform_values, out);
    return true;
}

} // namespace mox
