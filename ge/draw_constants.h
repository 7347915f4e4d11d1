#pragma once

// The constants block that travels with every native draw to the renderer: the combined transform, the viewport,
// texture-coordinate scale and offset, fog and the cull flags.

#include "ge/ge_registers.h"

#include <array>
#include <cstdint>

namespace mox {

struct GeDrawConstants {
    std::array<float, 16> transform{};     // P V W by columns: column j is the image of basis vector j
    std::array<float, 4> eye_depth_row{};  // eye z = r0 x + r1 y + r2 z + r3
    std::array<float, 3> viewport_scale{}; // registers 0x42-0x44
    std::array<float, 3> viewport_center{};
    std::array<float, 2> screen_offset{}; // registers 0x4C and 0x4D in pixels
    std::array<float, 2> texture_scale{};
    std::array<float, 2> texture_offset{};
    std::array<float, 2> fog{}; // end, scale
    bool clip_enabled = false;
    bool hw_cull = false;
    bool cull_direction = false;
    std::uint32_t prim_type = 3;
    bool lighting_folded = false;
    std::array<float, 4> color_scale{1, 1, 1, 1};
    std::array<float, 4> color_add{};
    std::uint32_t draw_id = 1;
    std::uint32_t staged_count = 0;
    std::uint32_t excess_count = 0;
};

// The draw's constants from the registers and matrices. world: the staged positions are already in world space, so
// W is the identity; final: the texture coordinates were made on the CPU, so their scale is 1 and offset 0.
void build_draw_constants(GeDrawConstants& constants, const GeRegisterFile& registers, const GeMatrixState& matrices,
                          bool world, bool final);

} // namespace mox
