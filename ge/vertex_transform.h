#pragma once

// The GE's transform of one vertex for the software rasteriser: morphing, skinning, world, lighting, view, fog,
// projection and texture coordinates, or the screen coordinates of a through-mode vertex as they stand.

#include "ge/ge_registers.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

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
