#pragma once

// The colour rule of a GPU draw's screen-space vertices, chosen once per draw: white under
// ORVIX_GE_GPU_FORCE_WHITE_VERTEX, else the geometry debug colour under ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS, else the
// missing-texture tint when the draw is textured and its texture cannot be sampled on the GPU, else the vertex's own.

#include "ge/draw_path_switches.h"
#include "ge/draw_state_key.h"
#include "ge/placeholder_colors.h"

#include <cstdint>

namespace mox {

struct GpuDrawColors {
    enum class Rule : std::uint8_t { own, fixed, tinted };
    Rule rule = Rule::own;
    std::uint32_t color = 0; // fixed: the colour; tinted: the tint
    std::uint32_t texture_function = 0;

    std::uint32_t apply(std::uint32_t vertex_color) const {
        switch (rule) {
        case Rule::fixed: return color;
        case Rule::tinted: return tinted_vertex_color(vertex_color, color, texture_function);
        default: return vertex_color;
        }
    }
};

// state: the draw's batch state; texture_ready: its texture can be sampled on the GPU.
inline GpuDrawColors gpu_draw_colors(const GeDrawStateKey& state, bool texture_ready, bool force_white,
                                     bool debug_colors) {
    GpuDrawColors c;
    if (force_white) {
        c.rule = GpuDrawColors::Rule::fixed;
        c.color = 0xFFFFFFFFu;
    } else if (debug_colors) {
        c.rule = GpuDrawColors::Rule::fixed;
        c.color = geometry_debug_color(state);
    } else if (state.texture_enabled && !texture_ready) {
        c.rule = GpuDrawColors::Rule::tinted;
        c.color = missing_texture_tint(state);
        c.texture_function = state.texture_function;
    }
    return c;
}

// The same with the two switches as read once.
inline GpuDrawColors gpu_draw_colors(const GeDrawStateKey& state, bool texture_ready) {
    return gpu_draw_colors(state, texture_ready, force_white_vertex_enabled(), geometry_debug_colors_enabled());
}

} // namespace mox
