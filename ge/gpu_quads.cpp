/*
 * Expands pairs of opposite rectangle corners into screen-space triangles for the renderer. The
 * batch state, the texture's readiness and the colour context built from them are worked out once
 * per call and shared by every pair. Each pair then yields four corner vertices of one colour,
 * sent as six in a submission of its own.
 */
#include "ge/gpu_quads.h"

#include "dx12/ge_renderer.h"
#include "ge/gpu_vertex.h"
#include "ge/vertex_staging.h"

#include <array>
#include <cmath>

namespace mox {

namespace {

float usable_q(float q) { return std::isfinite(q) && std::fabs(q) >= 1e-20f ? q : 1.0f; }

GpuVertex corner(float x, float y, float z, std::uint32_t color, float u, float v, float fog, float q) {
    GpuVertex g;
    g.x = x;
    g.y = y;
    g.z = z;
    g.w = 1.0f;
    g.color = color;
    g.u = u;
    g.v = v;
    g.fog = fog;
    g.q = usable_q(q);
    return g;
}

} // namespace

void submit_gpu_quads(const GeDrawStateKey& key, std::span<const ScreenVertex> vertices) {
    GeRenderer& renderer = ge_renderer();
    const GeDrawStateKey state = draw_batch_state(key);
    const bool ready = state.texture_enabled && renderer.texture_ready_for_draw(state);
    const ColorOverrideContext colors{&state, ready};
    // Testing i + 1 keeps corner B in range: five vertices make two quads and the fifth is
    // dropped, and an empty span submits nothing.
    for (std::size_t i = 0; i + 1 < vertices.size(); i += 2) {
        const ScreenVertex& a = vertices[i];
        const ScreenVertex& b = vertices[i + 1];
        // The override works on a GpuVertex, so a scratch one carries B's colour through it and
        // only its colour is read back.
        GpuVertex shade;
        shade.color = b.color;
        if (!key.clear_mode) {
            apply_color_override(colors, shade);
        }
        const std::uint32_t color = shade.color;
        const float z = (a.z + b.z) * 0.5f;
        const float fog = (a.fog + b.fog) * 0.5f;
        const float q = (a.q + b.q) * 0.5f;
        const GpuVertex ga = corner(a.x, a.y, a.z, color, a.u, a.v, a.fog, a.q);
        const GpuVertex gb = corner(b.x, b.y, b.z, color, b.u, b.v, b.fog, b.q);
        const GpuVertex bx_ay = corner(b.x, a.y, z, color, b.u, a.v, fog, q);
        const GpuVertex ax_by = corner(a.x, b.y, z, color, a.u, b.v, fog, q);
        const std::array<GpuVertex, 6> quad = {ga, bx_ay, gb, ga, gb, ax_by};
        renderer.submit_triangles(state, quad);
    }
}

} // namespace mox
