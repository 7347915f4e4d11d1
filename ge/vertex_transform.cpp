/*
 * Takes one guest vertex to clip space, or passes a through-mode vertex on in screen coordinates.
 * Both public overloads enter transform_vertex, which chooses between a host view and guest memory
 * as the byte source and runs the same transform_in on either. That function reads texture
 * coordinates and colour first, hands through-mode vertices to transform_through, and otherwise
 * morphs, skins, transforms and finally lights. Nothing is kept between calls.
 */
#include "ge/vertex_transform.h"

#include "base/format_hex.h"
#include "ge/vertex_attributes.h"
#include "ge/vertex_math.h"
#include "ge/vertex_readers.h"

#include <cmath>

namespace mox {

namespace {

// Positions are taken unscaled, unlike those of transformed vertices. By the time an unknown
// format fails here, the caller has already written u, v and colour to out.
template <typename Bytes>
bool transform_through(const Bytes& memory, std::uint32_t position_address, const GeVertexLayout& layout,
                       ScreenVertex& out, std::string& error) {
    switch (layout.position_format) {
    case 3: {
        out.x = word_float(memory.read32(position_address));
        out.y = word_float(memory.read32(position_address + 4));
        const float z = word_float(memory.read32(position_address + 8));
        out.z = z > 0.0f ? (z < 65535.0f ? z : 65535.0f) : 0.0f; // NaN gives 0
        break;
    }
    case 2:
        // x and y are signed but depth is not: the bits 0xFFFF mean -1 in x and 65535 in z.
        out.x = static_cast<float>(static_cast<std::int16_t>(memory.read16(position_address)));
        out.y = static_cast<float>(static_cast<std::int16_t>(memory.read16(position_address + 2)));
        out.z = static_cast<float>(memory.read16(position_address + 4));
        break;
    case 1: out.x = out.y = out.z = 0.0f; break;
    default: error = invalid_position_type_text; return false;
    }
    out.w = 1.0f;
    out.inv_w = 1.0f;
    out.fog = 1.0f;
    return true;
}

// Bytes is a host view of the vertex, or guest memory when its bytes are not in one block.
template <typename Bytes>
bool transform_in(const Bytes& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                  const GeRegisterFile& registers, const GeMatrixState& matrices, const GeLightBlock* lights,
                  ScreenVertex& out, std::string& error) {
    const auto& r = registers.words;

    const Vec2 tc = morphed_texcoords(memory, vertex_address, layout, matrices);
    out.u = tc.x;
    out.v = tc.y;
    std::uint32_t color = vertex_color_or_material(memory, vertex_address, layout, matrices, r[0x55], r[0x58]);

    // Returns before any matrix or light is used, so u and v stay as read and the colour is unlit.
    if (layout.through) {
        out.color = color;
        return transform_through(memory, vertex_address + layout.position_offset, layout, out, error);
    }

    const std::uint32_t mode = texture_map_mode(registers);
    const std::uint32_t source = texture_projection_source(registers);
    // Mode 2 counts as lit even when bit 0 of register 0x17 is clear, so it also goes through the
    // lighting at the end.
    const bool lit = mode == 2 || (r[0x17] & 1) != 0;
    const bool needs_normal = lit || (mode == 1 && source >= 2);

    Vec3 position = morphed_position(memory, vertex_address, layout, matrices);
    Vec3 normal = morphed_normal(memory, vertex_address, layout, matrices, needs_normal);
    skin_vertex(memory, vertex_address, layout, matrices, position, normal, needs_normal);

    const MatrixWords world = matrix_words_at(matrices, GeMatrixState::world);
    // Kept apart from position, because texture_matrix_coords below still needs the model-space
    // one.
    const Vec3 world_position = transform_point(world, position);
    Vec3 world_normal{0, 0, 1};
    Vec3 lighting_normal;
    if (lit) {
        world_normal = world_normal_of(world, normal, registers);
        // The lighting normalises its normal once more; that starts here, ahead of the work that does not need it.
        lighting_normal = normalized(world_normal);
    }

    // Fog depends on eye depth, so it is taken before projection. With a fog end of 100, a scale
    // of 0.02 and eye.z = -80, the factor is (100 - 80) * 0.02 = 0.4.
    const Vec3 eye = transform_point(matrix_words_at(matrices, GeMatrixState::view), world_position);
    out.fog =
        (r[0x1F] & 1) != 0 ? fog_factor(register_float(registers, 0xCD), register_float(registers, 0xCE), eye.z) : 1.0f;
    std::array<float, 16> projection;
    for (std::size_t i = 0; i < projection.size(); ++i) {
        projection[i] = word_float(matrices.words[GeMatrixState::projection + i]);
    }
    project_eye(projection, eye, out);

    // Register 0xB8 holds the size as two exponents: 0x0809 gives a width of 1 << 9 = 512 and a
    // height of 1 << 8 = 256.
    const float tex_w = static_cast<float>(1u << (r[0xB8] & 0xF));
    const float tex_h = static_cast<float>(1u << ((r[0xB8] >> 8) & 0xF));
    out.q = 1.0f;
    if (mode == 0) {
        if (layout.texcoord_format != 0) {
            // A coordinate of 0.5 with scale 2, offset 0.25 and width 256 becomes 256 * (1 + 0.25)
            // = 320 texels.
            out.u = tex_w * (tc.x * register_float(registers, 0x48) + register_float(registers, 0x4A));
            out.v = tex_h * (tc.y * register_float(registers, 0x49) + register_float(registers, 0x4B));
        }
    } else if (mode == 2) {
        const Vec2 env = environment_map_coords(registers, world_normal);
        out.u = env.x * tex_w;
        out.v = env.y * tex_h;
    } else {
        // The division by q is left to the user of out; u and v are only scaled to texels here.
        const Vec3 t = texture_matrix_coords(matrices, source, position, tc, normal);
        out.u = tex_w * t.x;
        out.v = tex_h * t.y;
        out.q = t.z;
    }

    // The lighting comes last: its chain of dependent steps then overlaps the next vertex's reads and transforms.
    if (lit) {
        if (lights != nullptr) {
            color = compute_vertex_lighting(color, world_position, lighting_normal, *lights, true);
        } else {
            // Builds the light block again for this vertex, a cost the overload taking lights
            // avoids.
            color = compute_vertex_lighting(color, world_position, lighting_normal,
                                            build_light_block(has_vertex_color(layout), registers), true);
        }
    }
    out.color = color;
    return true;
}

bool transform_vertex(const orvix::GuestMemory& memory, std::uint32_t vertex_address, const GeVertexLayout& layout,
                      const GeRegisterFile& registers, const GeMatrixState& matrices, const GeLightBlock* lights,
                      ScreenVertex& out, std::string& error) {
    // One host pointer serves all reads of the vertex, with HostVertexBytes based at
    // vertex_address so that the same guest addresses work for both sources.
    if (const std::uint8_t* host = memory.host_pointer(vertex_address, layout.vertex_size)) {
        return transform_in(HostVertexBytes{host, vertex_address}, vertex_address, layout, registers, matrices, lights,
                            out, error);
    }
    // Separates a vertex whose bytes are valid but not in one block, which is read through guest
    // memory, from one outside it. The readers do not check, so this has to come first.
    if (!memory.is_valid_range(vertex_address, layout.vertex_size)) {
        error = vertex_outside_memory_text + orvix::format_hex32(vertex_address);
        return false;
    }
    return transform_in(memory, vertex_address, layout, registers, matrices, lights, out, error);
}

} // namespace

// Passing null makes each lit vertex build its own light block from the registers, which suits
// single vertices rather than whole draws.
bool transform_vertex_software(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                               const GeVertexLayout& layout, const GeRegisterFile& registers,
                               const GeMatrixState& matrices, ScreenVertex& out, std::string& error) {
    return transform_vertex(memory, vertex_address, layout, registers, matrices, nullptr, out, error);
}

bool transform_vertex_software(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                               const GeVertexLayout& layout, const GeRegisterFile& registers,
                               const GeMatrixState& matrices, const GeLightBlock& lights, ScreenVertex& out,
                               std::string& error) {
    return transform_vertex(memory, vertex_address, layout, registers, matrices, &lights, out, error);
}

} // namespace mox
