// One PRIM command: on the native path the draw-state key, the texture and the render target first, and triangles
// with hardware transform handed to the GPU vertex submission; everything else transformed on this thread, points,
// lines and rectangles drawn at once, triangles set up, sent to the GPU on the native path and deferred to the end
// of the list for the software rasteriser.
#include "ge/ge_primitive.h"

#include "dx12/ge_renderer.h"
#include "ge/clipped_triangles_gpu.h"
#include "ge/decode_ring.h"
#include "ge/deferred_batches.h"
#include "ge/draw_path_switches.h"
#include "ge/draw_raster_context.h"
#include "ge/draw_state_key.h"
#include "ge/ge_phase_counters.h"
#include "ge/gpu_quads.h"
#include "ge/gpu_texture_prep.h"
#include "ge/gpu_vertex_submission.h"
#include "ge/hud_draw.h"
#include "ge/phase_timer.h"
#include "ge/primitive_setup.h"
#include "ge/software_rectangle.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_readers.h"
#include "ge/vertex_transform.h"
#include "ge/vertex_transform_0115.h"
#include "ge/vertex_type.h"
#include "runtime/runtime.h"

#include <vector>

namespace mox {

namespace {

namespace prim {
constexpr std::uint32_t points = 0;
constexpr std::uint32_t lines = 1;
constexpr std::uint32_t line_strip = 2;
constexpr std::uint32_t triangles = 3;
constexpr std::uint32_t triangle_strip = 4;
constexpr std::uint32_t triangle_fan = 5;
constexpr std::uint32_t rectangles = 6;
constexpr std::uint32_t none = 7;
} // namespace prim

constexpr const char* index_outside_memory_text = "GE index stream lies outside guest memory";
// Bytes per index for each index format. Format 0 means no indices, and its size 0 is what tells
// the two cases apart further down.
constexpr std::uint32_t index_sizes[4] = {0, 1, 2, 4};

// The thread's scratch: the draw's vertices and its set-up triangles.
struct DrawScratch {
    std::vector<ScreenVertex> vertices;
    std::vector<GeRasterTriangle> triangles;
};

// Kept between draws so that the vectors reuse their storage; one draw's contents last until the
// next draw on the same thread.
thread_local DrawScratch scratch;

// True when the draw reads lit vertex colours (the transform's own rule).
bool draw_is_lit(const GeRegisterFile& registers) {
    // The value 2 in the low two bits of register 0xC0 makes a draw lit even when bit 0 of
    // register 0x17 is clear.
    const std::uint32_t mode = registers.words[0xC0] & 3;
    return mode == 2 || (registers.words[0x17] & 1) != 0;
}

// Runs transform(address, out) over the draw's vertices in index order, stopping at the first failure.
template <class Transform>
bool transform_each(const GeVertexLayout& layout, const GeIndexStream& indices, std::uint32_t vertex_address,
                    std::vector<ScreenVertex>& out, const Transform& transform) {
    // The caller has already sized out to the vertex count. With 20-byte vertices, index 5 reads
    // at vertex_address + 100; a failure leaves the vertices after it at their defaults.
    for (std::uint32_t j = 0; j < out.size(); ++j) {
        if (!transform(vertex_address + read_vertex_index(indices, j) * layout.vertex_size, out[j])) {
            return false;
        }
    }
    return true;
}

bool transform_vertices(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                        const GeMatrixState& matrices, const GeVertexLayout& layout, const GeIndexStream& indices,
                        std::uint32_t vertex_address, std::uint32_t count, std::vector<ScreenVertex>& out,
                        std::string& error) {
    // Resets every vertex as well as setting the count that transform_each loops over, so nothing
    // of the previous draw shows through.
    out.assign(count, ScreenVertex{});
    // One transform is chosen for the whole draw, and this one is asked first, so it wins over the
    // lit path.
    if (uses_transform_0115(layout, registers)) {
        const Transform0115 t = prepare_transform_0115(registers, matrices);
        return transform_each(layout, indices, vertex_address, out, [&](std::uint32_t address, ScreenVertex& v) {
            return transform_vertex_0115(memory, address, t, v, error);
        });
    }
    // Through-mode vertices take the plain transform even in a lit draw. The light block is built
    // once, since the registers stay the same for the whole primitive.
    if (draw_is_lit(registers) && !layout.through) {
        const GeLightBlock lights = build_light_block(has_vertex_color(layout), registers);
        return transform_each(layout, indices, vertex_address, out, [&](std::uint32_t address, ScreenVertex& v) {
            return transform_vertex_software(memory, address, layout, registers, matrices, lights, v, error);
        });
    }
    return transform_each(layout, indices, vertex_address, out, [&](std::uint32_t address, ScreenVertex& v) {
        return transform_vertex_software(memory, address, layout, registers, matrices, v, error);
    });
}

void set_up_triangles(const GeRegisterFile& registers, const GeRasterContext& context, std::uint32_t type,
                      const std::vector<ScreenVertex>& v, bool through, bool for_gpu, GeRasterStats& stats,
                      std::vector<GeRasterTriangle>& triangles) {
    const std::size_t n = v.size();
    triangles.clear();
    const auto setup = [&](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
        clip_and_setup_triangle(registers, context, a, b, c, through, stats, triangles, for_gpu);
    };
    switch (type) {
    case prim::triangles:
        // Comparing k + 2 with n keeps the unsigned arithmetic right for fewer than three
        // vertices. Seven vertices give triangles at 0 and 3, and vertex 6 is dropped.
        for (std::size_t k = 0; k + 2 < n; k += 3) {
            setup(v[k], v[k + 1], v[k + 2]);
        }
        break;
    case prim::triangle_strip:
        // Odd triangles swap their first two vertices, which keeps the winding the same along the
        // strip: five vertices give (0,1,2), (2,1,3) and (2,3,4).
        for (std::size_t k = 0; k + 2 < n; ++k) {
            if (k % 2 == 0) {
                setup(v[k], v[k + 1], v[k + 2]);
            } else {
                setup(v[k + 1], v[k], v[k + 2]);
            }
        }
        break;
    default: // fan
        for (std::size_t k = 1; k + 1 < n; ++k) {
            setup(v[0], v[k], v[k + 1]);
        }
        break;
    }
}

// Draws that write at once come after everything the list deferred before them.
void draw_deferred_first() {
    if (deferred_triangle_count() != 0) {
        flush_deferred_batches();
    }
}

} // namespace

// Works in stages: decoding and checks, then the GPU vertex route, which returns early, then the
// transform on this thread and a switch by type. The next addresses move on only on paths that
// return true; a false return leaves them as passed in.
bool ge_draw_primitive(orvix::Runtime& rt, const GeRegisterFile& registers, const GeMatrixState& matrices,
                       std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                       GePrimResult& result, std::string& error, bool render_diag) {
    result.vertex_address_after = vertex_address;
    result.index_address_after = index_address;
    // For the word 0x04030006 the count is 6 and the type 3, a triangle list.
    const std::uint32_t count = prim_word & 0xFFFF;
    const std::uint32_t type = (prim_word >> 16) & 7;
    // An empty primitive succeeds before the vertex type is decoded, so a bad vertex type cannot
    // fail it.
    if (count == 0) {
        return true;
    }
    GeVertexLayout layout;
    if (!decode_vertex_type(registers.words[0x12] & 0xFFFFFF, layout, error)) {
        return false;
    }
    if (ge_phase_diag_enabled()) {
        ge_phase_counters.primitives += 1;
        ge_phase_counters.vertices += count;
    }
    ensure_vertex_decode_pool();
    // Decode jobs queued for another framebuffer are drained before this draw's target is
    // prepared. The mask compares only the address bits of register 0x9C, so a change in its other
    // bits does not drain.
    if (decode_jobs_pending() && (registers.words[0x9C] & 0x1FFFF0) != last_decode_framebuffer()) {
        drain_all_decode_jobs();
    }
    orvix::GuestMemory& memory = rt.memory;
    GeRenderer& renderer = ge_renderer();
    const bool native = renderer.backend_mode() == 1;
    GeDrawStateKey key;
    if (native) {
        GePhaseTimer timer;
        start_phase_timer(timer, &ge_phase_counters.draw_setup_ns, nullptr);
        // The target is ensured before the index check and the type test, so this happens even for
        // a primitive that then fails or is skipped.
        key = fill_draw_state_key(registers, prim_word, layout);
        prepare_draw_texture_key(memory, registers, key);
        renderer.ensure_framebuffer_target(key);
        stop_phase_timer(timer);
    }
    const std::uint32_t index_size = index_sizes[layout.index_format];
    // The whole index range is checked once here, ahead of the type test; the host pointer taken
    // further down relies on it.
    if (index_size != 0 && !memory.is_valid_range(index_address, std::uint64_t{count} * index_size)) {
        error = index_outside_memory_text;
        return false;
    }
    // An indexed draw moves only the index address: six 2-byte indices add 12. Without indices the
    // vertex address moves instead, by 120 for six 20-byte vertices.
    const auto advance = [&] {
        if (index_size != 0) {
            result.index_address_after = index_address + count * index_size;
        } else {
            result.vertex_address_after = vertex_address + count * layout.vertex_size;
        }
    };
    // Not drawn, but not an error either: the addresses still advance, so that a following PRIM
    // reads on from the right place.
    if (type == prim::none || (type == prim::rectangles && !layout.through)) {
        error.clear();
        advance();
        return true;
    }

    bool skip = false;
    if (native) {
        skip = skip_software_raster_for_draw(registers);
        upload_draw_texture(memory, registers, key);
    }
    GpuVertexRouteInputs route;
    route.skip_software_raster = skip;
    route.native = native;
    route.hw_transform = hw_transform_enabled();
    route.hw_lit = hw_lit_enabled();
    route.prim_type = type;
    route.through = layout.through;
    route.clear_mode = (registers.words[0xD3] & 1) != 0;
    route.lighting = (registers.words[0x17] & 1) != 0;
    route.morph_count = layout.morph_count;
    route.has_position = layout.position_format != 0;
    // This route returns before any vertex is transformed here, so result.triangles and
    // result.stats stay as they came in.
    if (takes_gpu_vertex_submission(route)) {
        if (!submit_gpu_vertices(memory, registers, matrices, key, layout, vertex_address, index_address, prim_word,
                                 render_diag, error)) {
            return false;
        }
        advance();
        return true;
    }

    // Queued GPU draws come before this one.
    drain_all_decode_jobs();
    GeRasterContext& context = draw_raster_context(memory, registers);
    GeIndexStream indices{&memory, nullptr, index_address, layout.index_format};
    if (index_size != 0) {
        indices.host = memory.host_pointer(index_address, std::uint64_t{count} * index_size);
    }
    std::vector<ScreenVertex>& v = scratch.vertices;
    if (!transform_vertices(memory, registers, matrices, layout, indices, vertex_address, count, v, error)) {
        return false;
    }
    // Done between the transform and the switch, so that the GPU quads and the software drawing
    // get the same adjusted vertices.
    if (native && layout.through && !v.empty()) {
        adjust_widescreen_hud(v, type, context, key);
    }

    const bool through = layout.through;
    GeRasterStats& stats = result.stats;
    switch (type) {
    case prim::points:
        if (context.valid) {
            draw_deferred_first();
        }
        for (const ScreenVertex& p : v) {
            rasterize_point(memory, registers, context, p, through, stats);
        }
        break;
    case prim::lines:
    case prim::line_strip: {
        if (context.valid) {
            draw_deferred_first();
        }
        // Five vertices as lines give 0-1 and 2-3 and drop the last; as a strip they give 0-1,
        // 1-2, 2-3 and 3-4.
        const std::size_t step = type == prim::lines ? 2 : 1;
        for (std::size_t i = 0; i + 1 < v.size(); i += step) {
            rasterize_line(memory, registers, context, v[i], v[i + 1], through, stats);
        }
        break;
    }
    case prim::rectangles:
        // Only through-mode rectangles get this far. On the native path the quads go to the GPU,
        // and the software drawing follows as well unless skip is set.
        if (native) {
            submit_gpu_quads(key, v);
        }
        if (context.valid && !skip) {
            draw_deferred_first();
            for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                draw_software_rectangle(memory, context, v[i], v[i + 1], stats);
            }
        }
        break;
    default: {
        GePhaseTimer timer;
        start_phase_timer(timer, &ge_phase_counters.triangle_prep_ns, nullptr);
        std::vector<GeRasterTriangle>& triangles = scratch.triangles;
        set_up_triangles(registers, context, type, v, through, skip, stats, triangles);
        stop_phase_timer(timer);
        if (render_diag) {
            result.triangles += triangles.size();
        }
        if (native) {
            submit_clipped_triangles_gpu(key, triangles);
        }
        // The batch is drawn later: at the end of the list, or earlier when a point, line or
        // rectangle calls draw_deferred_first.
        defer_raster_batch(memory, registers, context, triangles, stats);
        break;
    }
    }
    advance();
    return true;
}

} // namespace mox
