#pragma once

// The GE's transform of one vertex for the software rasteriser: morphing, skinning, world, lighting, view, fog,
// projection and texture coordinates, or the screen coordinates of a through-mode vertex as they stand.

#include "ge/ge_registers.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_math.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace mox {

struct ScreenVertex {
    float u = 0, v = 0; // texels in transform mode
    float q = 1;        // the texture projection divisor
    std::uint32_t color = 0xFFFFFFFFu;
    float x = 0, y = 0, z = 0, w = 1; // clip coordinates, or screen x, y, depth and 1 in through mode
    float inv_w = 1;                  // 1 in through mode; 0 for a transformed vertex until the viewport step
    float fog = 1;                    // 1 is no fog
};

// The fog factor at eye depth eye_z: (fog end + z) x fog scale clamped to [0, 1], and 1 when it is not finite.
inline float fog_factor(float fog_end, float fog_scale, float eye_z) {
    const float f = (fog_end + eye_z) * fog_scale;
    if (!std::isfinite(f)) {
        return 1.0f;
    }
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Clip coordinates of an eye-space point under the projection p (16 floats, column by column).
inline void project_eye(const std::array<float, 16>& p, const Vec3& eye, ScreenVertex& out) {
    out.x = p[0] * eye.x + p[4] * eye.y + p[8] * eye.z + p[12];
    out.y = p[1] * eye.x + p[5] * eye.y + p[9] * eye.z + p[13];
    out.z = p[2] * eye.x + p[6] * eye.y + p[10] * eye.z + p[14];
    out.w = p[3] * eye.x + p[7] * eye.y + p[11] * eye.z + p[15];
    out.inv_w = 0.0f;
}

inline constexpr const char* vertex_outside_memory_text = "GE vertex lies outside guest memory at ";
inline constexpr const char* invalid_position_type_text = "invalid GE position type";

// The vertex at vertex_address as registers and matrices transform it. False, with error set and out untouched
// beyond what was read, when its bytes are not wholly in guest memory or a through-mode layout has no position.
bool transform_vertex_software(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                               const GeVertexLayout& layout, const GeRegisterFile& registers,
                               const GeMatrixState& matrices, ScreenVertex& out, std::string& error);

// The same with the draw's light block built once by the caller (build_light_block(has_vertex_color(layout),
// registers)), for transforms of many vertices.
bool transform_vertex_software(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                               const GeVertexLayout& layout, const GeRegisterFile& registers,
                               const GeMatrixState& matrices, const GeLightBlock& lights, ScreenVertex& out,
                               std::string& error);

} // namespace mox
