#pragma once

// The GE's per-vertex lighting: the lighting registers decoded once per draw, the lit colour of one vertex, and the
// whole lighting of a draw whose vertices share one normal folded into a scale and an add per channel.

#include "ge/ge_registers.h"
#include "ge/vertex_readers.h"

#include <array>
#include <cstdint>

namespace mox {

// A colour as four channels of 0-1.
struct alignas(16) Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

struct GeLightRecord {
    bool enabled = false;
    std::uint32_t kind = 0; // 0 ambient and diffuse, 1 diffuse and specular, 2 powered diffuse
    std::uint32_t type = 0; // 0 directional, 1 point, 2 and 3 spot
    Vec3 position;          // a unit direction for directional lights
    Vec3 attenuation;       // constant, linear, quadratic
    Vec3 spot_direction;
    float spot_cutoff = 0;
    float spot_exponent = 0;
    Rgba ambient, diffuse, specular;
    Vec3 half_vector; // of a directional light: normalise(position + (0, 0, 1)), the same for every vertex
};

struct GeLightBlock {
    bool enabled = false;
    std::uint32_t material_mask = 0; // register 0x53 & 7 when the vertex has a colour: 1 ambient, 2 diffuse, 4 specular
    Rgba material_ambient;           // alpha from register 0x58 in all four material colours
    Rgba material_diffuse;
    Rgba material_specular;
    Rgba material_emissive;
    Rgba ambient_light;
    float specular_power = 0;
    std::array<GeLightRecord, 4> lights;
    // Derived for the per-vertex path: whether every enabled light is directional, and then their directions and
    // half vectors by axis, light i in element i (0 for lights that are off).
    bool directional_only = false;
    std::array<float, 4> direction_x{}, direction_y{}, direction_z{};
    std::array<float, 4> half_x{}, half_y{}, half_z{};
};

// The lighting registers of a draw; all zero when lighting is off.
GeLightBlock build_light_block(bool vertex_has_color, const GeRegisterFile& registers);

// The lit RGBA8 colour of a vertex of colour color at world position position with normal normal, which is
// normalised in place unless normal_is_unit.
std::uint32_t compute_vertex_lighting(std::uint32_t color, const Vec3& position, Vec3& normal,
                                      const GeLightBlock& block, bool normal_is_unit);

// The 3 x 3 part of a 4 x 3 matrix applied to a direction.
// Matrix is a Matrix43 or a MatrixWords view.
template <typename Matrix>
inline Vec3 transform_direction(const Matrix& m, const Vec3& v) {
    return Vec3{m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// The lighting of vertices that share normal as lit = vertex colour x scale + add (channels 0-1); false when an
// enabled light is not directional. normal is normalised in place.
bool fold_directional_lighting(const GeLightBlock& block, Vec3& normal, Rgba& scale, Rgba& add);

} // namespace mox
