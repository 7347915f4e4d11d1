// Triangles the CPU transformed and clipped, submitted as one screen-space triangle list under the draw's batch state.
#include "ge/clipped_triangles_gpu.h"

#include "dx12/ge_renderer.h"
#include "ge/gpu_vertex.h"
#include "ge/vertex_staging.h"

#include <vector>

namespace mox {

namespace {

thread_local std::vector<GpuVertex> staged;

GpuVertex screen_vertex(const ScreenVertex& v, std::uint32_t color, const ColorOverrideContext& colors) {
    GpuVertex g;
    g.x = v.x;
    g.y = v.y;
    g.z = v.z;
    g.w = v.w; // the clip w
    g.color = color;
    g.u = v.u;
    g.v = v.v;
    g.fog = v.fog;
    g.q = v.q;
    apply_color_override(colors, g);
    return g;
}

} // namespace

void submit_clipped_triangles_gpu(const GeDrawStateKey& key, const std::vector<GeRasterTriangle>& triangles) {
    try {
        GeRenderer& renderer = ge_renderer();
        if (renderer.backend_mode() != 1 || triangles.empty()) {
            return;
        }
        const GeDrawStateKey state = draw_batch_state(key);
        const bool ready = state.texture_enabled && renderer.texture_ready_for_draw(state);
        const ColorOverrideContext colors{&state, ready};
        std::vector<GpuVertex>& out = staged;
        out.clear();
        out.reserve(triangles.size() * 3);
        for (const GeRasterTriangle& t : triangles) {
            for (const ScreenVertex& v : t.v) {
                out.push_back(screen_vertex(v, t.flat ? t.flat_color : v.color, colors));
            }
        }
        renderer.submit_triangles(state, out);
    } catch (...) {
        // The draw is lost; the list goes on.
    }
}

} // namespace mox
