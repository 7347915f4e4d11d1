/*
 * Turns a decode job into the vertices and triangles to draw. stage_job_vertices fills job.staged
 * through one of three loops (packed source, vertex type 0x115, or any other layout) and stops at
 * the first vertex it cannot read. build_triangle_list must run after it, since it recolours those
 * staged vertices and writes triangles that refer to them. A flat job is the exception: its
 * triangles refer to copies in job.expanded, each with its own colour.
 */
#include "ge/vertex_staging.h"

#include "base/format_hex.h"
#include "ge/draw_path_switches.h"
#include "ge/placeholder_colors.h"
#include "ge/rgb16.h"
#include "ge/vertex_attributes.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_math.h"
#include "ge/vertex_readers.h"

#include <cstring>

namespace mox {

namespace {

constexpr std::uint32_t vertex_type_0115 = 0x115;

void set_outside_memory(std::string& error, std::uint32_t address) {
    error = hw_vertex_outside_memory_text;
    error += orvix::format_hex32(address);
}

// Vertex i of the job, staged from its bytes (a host view or guest memory) at guest address address.
template <typename Bytes>
void stage_vertex(const Bytes& bytes, std::uint32_t address, const GeDecodeJob& job, GpuVertex& out) {
    const GeVertexLayout& layout = job.layout;
    const GeRegisterFile& registers = job.registers;
    const GeMatrixState& matrices = job.matrices;
    const auto& r = registers.words;

    Vec2 tc = morphed_texcoords(bytes, address, layout, matrices);
    std::uint32_t color = vertex_color_or_material(bytes, address, layout, matrices, r[0x55], r[0x58]);
    Vec3 position = morphed_position(bytes, address, layout, matrices);

    // Mode 3 is handled as mode 0: the morphed texture coordinates pass on with no scale, offset
    // or texture size applied.
    const std::uint32_t mode = job.texmap_mode == 3 ? 0 : job.texmap_mode;
    // The normal is requested only if a step below uses it: lighting, mode 2, or mode 1 with bit
    // 0x200 of register 0xC0 set.
    const bool needs_normal = job.cpu_lighting || mode == 2 || (mode == 1 && (r[0xC0] & 0x200) != 0);
    Vec3 normal = morphed_normal(bytes, address, layout, matrices, needs_normal);
    skin_vertex(bytes, address, layout, matrices, position, normal, needs_normal);

    const MatrixWords world = matrix_words_at(matrices, GeMatrixState::world);
    Vec3 world_normal{0, 0, 1};
    if (job.cpu_lighting || mode == 2) {
        world_normal = world_normal_of(world, normal, registers);
    }

    float q = 1.0f;
    if (mode == 1) {
        // Must precede the lighting step, which overwrites the model-space position used here with
        // the world-space one. The divisor goes to q, so u and v are not yet divided.
        const Vec3 t = texture_matrix_coords(matrices, texture_projection_source(registers), position, tc, normal);
        tc = Vec2{t.x, t.y};
        q = t.z;
    } else if (mode == 2) {
        tc = environment_map_coords(registers, world_normal);
    }

    // A lit vertex leaves in world space, an unlit one in model space, so the later transform has
    // to follow job.cpu_lighting or the world matrix is applied twice or not at all.
    if (job.cpu_lighting) {
        position = transform_point(world, position);
        color = compute_vertex_lighting(color, position, world_normal, job.light_block, false);
    }

    out.x = position.x;
    out.y = position.y;
    out.z = position.z;
    out.w = 1.0f;
    out.color = color;
    out.u = tc.x;
    out.v = tc.y;
    out.q = q;
    out.fog = 1.0f;
}

// The guest address of vertex i and the host view of its bytes that the job carries, if any.
struct VertexPlace {
    // Kept in 64 bits so that a large index shows as an address above 0xFFFFFFFF instead of
    // wrapping to a low one.
    std::uint64_t address = 0;
    const std::uint8_t* view = nullptr;
};

// The address follows the vertex's index in the draw, while the view follows its position i in the
// job, as vertex_data holds just the decoded vertices. With base_index 100, vertex_size 12 and i =
// 2, the address is vertex_address + 1224 but the view is vertex_data + 24.
VertexPlace place_of(const GeDecodeJob& job, std::size_t i) {
    const std::uint64_t index = job.contiguous ? std::uint64_t{job.base_index} + i : job.unique_indices[i];
    VertexPlace place;
    place.address = job.vertex_address + index * job.layout.vertex_size;
    if (job.vertex_data != nullptr) {
        place.view = job.vertex_data + i * job.layout.vertex_size;
    }
    return place;
}

bool stage_general(const GeDecodeJob& job, std::size_t i, GpuVertex& out, std::string& error) {
    VertexPlace place = place_of(job, i);
    const std::uint32_t size = job.layout.vertex_size;
    if (place.address > 0xFFFFFFFFull) {
        set_outside_memory(error, static_cast<std::uint32_t>(place.address));
        return false;
    }
    const auto address = static_cast<std::uint32_t>(place.address);
    // A null result does not yet mean a bad address, so the range check below decides between an
    // error and reading through guest memory.
    if (place.view == nullptr) {
        place.view = job.memory->host_pointer(address, size);
    }
    if (place.view != nullptr) {
        stage_vertex(HostVertexBytes{place.view, address}, address, job, out);
        return true;
    }
    if (!job.memory->is_valid_range(address, size)) {
        set_outside_memory(error, address);
        return false;
    }
    stage_vertex(*job.memory, address, job, out);
    return true;
}

std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// Reads fixed formats: unsigned 8-bit texture coordinates, signed 16-bit positions and a 16-bit
// colour. Only the offsets come from layout, so a vertex of other formats would be misread.
// Morphing, skinning and texture generation are not done here; callers must keep such draws away.
// As in stage_vertex, lighting leaves the position in world space.
bool stage_hw_transform_vertex(const orvix::GuestMemory& memory, std::uint32_t address, const GeVertexLayout& layout,
                               const GeMatrixState& matrices, const GeRegisterFile& registers, bool lighting,
                               const GeLightBlock* lights, GpuVertex& out, std::string& error,
                               const std::uint8_t* host, const std::array<float, 3>* normal) {
    const std::uint8_t* p = host != nullptr ? host : memory.host_pointer(address, layout.vertex_size);
    if (p == nullptr) {
        set_outside_memory(error, address);
        return false;
    }
    const std::uint8_t* tc = p + layout.texcoord_offset;
    const std::uint8_t* pos = p + layout.position_offset;
    const auto s16 = [](const std::uint8_t* at) {
        return static_cast<float>(static_cast<std::int16_t>(load16(at))) * vertex_scale16;
    };
    Vec3 position{s16(pos), s16(pos + 2), s16(pos + 4)};
    // The 1 is the value read_vertex_color passes for colour format 5.
    std::uint32_t color = expand_rgb16(load16(p + layout.color_offset), 1);

    if (lighting) {
        const MatrixWords world = matrix_words_at(matrices, GeMatrixState::world);
        position = transform_point(world, position);
        // Without a shared normal, (0, 0, 1) stands in for the one this vertex type does not
        // carry. The result depends only on the matrix and registers, so a caller can compute it
        // once for the draw.
        Vec3 n = normal != nullptr ? Vec3{(*normal)[0], (*normal)[1], (*normal)[2]}
                                   : world_normal_of(world, Vec3{0, 0, 1}, registers);
        // With no block given, one is built for this vertex alone; its true says that the vertex
        // has a colour.
        color = lights != nullptr
                    ? compute_vertex_lighting(color, position, n, *lights, true)
                    : compute_vertex_lighting(color, position, n, build_light_block(true, registers), false);
    }

    out.x = position.x;
    out.y = position.y;
    out.z = position.z;
    out.w = 1.0f;
    out.color = color;
    // The bytes are unsigned: 64 gives 0.5 and 255 gives about 1.99.
    out.u = static_cast<float>(tc[0]) * vertex_scale8;
    out.v = static_cast<float>(tc[1]) * vertex_scale8;
    out.q = 1.0f;
    out.fog = 1.0f;
    return true;
}

bool stage_job_vertices(GeDecodeJob& job) {
    const std::size_t count = static_cast<std::size_t>(job.decode_count);
    job.staged.resize(count);
    const GeVertexLayout& layout = job.layout;
    const std::uint32_t size = layout.vertex_size;

    if (job.packed_source != nullptr) {
        // Either source holds the vertices back to back from base_index on, so vertex i starts at
        // i * size. As each call gets a host pointer, the guest address is not read through.
        const std::uint8_t* source = job.vertex_data != nullptr ? job.vertex_data : job.packed_source;
        const std::array<float, 3>* normal = job.fixed_normal_valid ? &job.fixed_normal : nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            const auto address = static_cast<std::uint32_t>(job.vertex_address + (job.base_index + i) * size);
            if (!stage_hw_transform_vertex(*job.memory, address, layout, job.matrices, job.registers,
                                           job.cpu_lighting, &job.light_block, job.staged[i], job.error,
                                           source + i * size, normal)) {
                return false;
            }
        }
        return true;
    }

    // Modes 1 and 2 are left to the general loop because they derive texture coordinates from
    // matrices or normals, which the fast function does not do.
    if (layout.vertex_type == vertex_type_0115 && !layout.through && (job.texmap_mode == 0 || job.texmap_mode == 3)) {
        for (std::size_t i = 0; i < count; ++i) {
            const VertexPlace place = place_of(job, i);
            // Only a vertex without a view is read by address. Cutting 0x100000010 to 32 bits
            // would then read the vertex at 0x10.
            if (place.view == nullptr && place.address > 0xFFFFFFFFull) {
                set_outside_memory(job.error, static_cast<std::uint32_t>(place.address));
                return false;
            }
            if (!stage_hw_transform_vertex(*job.memory, static_cast<std::uint32_t>(place.address), layout,
                                           job.matrices, job.registers, job.cpu_lighting, &job.light_block,
                                           job.staged[i], job.error, place.view, nullptr)) {
                return false;
            }
        }
        return true;
    }

    for (std::size_t i = 0; i < count; ++i) {
        if (!stage_general(job, i, job.staged[i], job.error)) {
            return false;
        }
    }
    return true;
}

// The first override that applies wins: white, then the debug colour, then the tint. The tint
// builds on the vertex's current colour, so applying it twice would change the result.
void apply_color_override(const ColorOverrideContext& context, GpuVertex& vertex) {
    if (force_white_vertex_enabled()) {
        vertex.color = 0xFFFFFFFFu;
        return;
    }
    const GeDrawStateKey& key = *context.key;
    if (geometry_debug_colors_enabled()) {
        vertex.color = geometry_debug_color(key);
        return;
    }
    if (key.texture_enabled && !context.texture_available) {
        vertex.color = tinted_vertex_color(vertex.color, missing_texture_tint(key), key.texture_function);
    }
}

// A flat triangle takes its colour from c, so callers must pass the vertex that decides the colour
// last. Neighbouring triangles may need different colours for a shared vertex, hence the copies;
// the indices then count into expanded, not staged. The override comes after the flat colour
// because the tint works on it.
void append_triangle(GeDecodeJob& job, const ColorOverrideContext& context, std::uint32_t a, std::uint32_t b,
                     std::uint32_t c) {
    if (!job.flat) {
        job.triangle_indices.push_back(a);
        job.triangle_indices.push_back(b);
        job.triangle_indices.push_back(c);
        return;
    }
    const std::uint32_t color = job.staged[c].color;
    for (const std::uint32_t ref : {a, b, c}) {
        GpuVertex v = job.staged[ref];
        v.color = color;
        apply_color_override(context, v);
        job.triangle_indices.push_back(static_cast<std::uint32_t>(job.expanded.size()));
        job.expanded.push_back(v);
    }
}

void build_triangle_list(GeDecodeJob& job) {
    const ColorOverrideContext context{&job.key, job.texture_available};
    if (!job.flat) {
        // Done once per staged vertex, not per triangle, so a vertex shared by several triangles
        // is tinted once.
        for (GpuVertex& v : job.staged) {
            apply_color_override(context, v);
        }
        // The staged order equals the draw order here, so no index list is needed. A count such as
        // 7 must take the indexed way, which drops the leftover vertex.
        if (direct_nonindexed_draw_enabled() && !job.indexed_draw && job.prim_type == 3 && job.prim_count % 3 == 0 &&
            job.prim_count == job.staged.size()) {
            job.use_indices = false;
            return;
        }
    }

    const std::uint32_t count = job.prim_count;
    // Seven vertices make 2 triangles as a list and 5 as a strip or fan. The test for 2 keeps the
    // unsigned subtraction from wrapping on a shorter draw.
    const std::uint32_t triangles = job.prim_type == 3 ? count / 3 : (count >= 2 ? count - 2 : 0);
    job.triangle_indices.reserve(3 * std::size_t{triangles});
    if (job.flat) {
        job.expanded.reserve(3 * std::size_t{triangles});
    }

    // Maps the j-th vertex of the draw to its slot in staged. In a contiguous job with base_index
    // 100, raw index 105 is slot 5.
    const auto ref = [&job](std::uint32_t j) -> std::uint32_t {
        if (!job.indexed_draw) {
            return j;
        }
        return job.contiguous ? job.raw_indices[j] - job.base_index : job.remapped_indices[j];
    };

    if (job.prim_type == 3) {
        for (std::uint32_t j = 2; j < count; j += 3) {
            append_triangle(job, context, ref(j - 2), ref(j - 1), ref(j));
        }
    } else if (job.prim_type == 4) {
        for (std::uint32_t j = 0; j + 2 < count; ++j) {
            // Odd strip triangles swap their first two vertices to keep the winding: j = 1 gives
            // (2, 1, 3). The newest vertex stays last, where append_triangle takes the flat colour
            // from.
            if (j % 2 == 0) {
                append_triangle(job, context, ref(j), ref(j + 1), ref(j + 2));
            } else {
                append_triangle(job, context, ref(j + 1), ref(j), ref(j + 2));
            }
        }
    } else {
        // Any other type is drawn as a fan around vertex 0: five vertices give (0, 1, 2), (0, 2,
        // 3) and (0, 3, 4).
        for (std::uint32_t j = 2; j < count; ++j) {
            append_triangle(job, context, ref(0), ref(j - 1), ref(j));
        }
    }
}

} // namespace mox
