/*
 * Keeps one raster context per thread and reuses it while the watched registers hold the same
 * values. A hit skips make_raster_context, but each call still puts the scissor back, empties the
 * texture and, for a drawable context, attaches the host views again. The caller gets a reference
 * into the thread's cache and may alter it, so the built scissor is held separately.
 */
#include "ge/draw_raster_context.h"

#include "ge/draw_state_key.h"
#include "ge/texture_level.h"

namespace mox {

namespace {

struct CachedContext {
    bool built = false;
    std::array<std::uint32_t, raster_context_registers.size()> sources{};
    GeRasterContext context;
    std::int32_t scissor[4] = {}; // as built: the HUD handling of a draw may move the context's scissor
    std::uint64_t builds = 0;
};

thread_local CachedContext cached;

bool sources_match(const CachedContext& c, const GeRegisterFile& registers) {
    for (std::size_t i = 0; i < raster_context_registers.size(); ++i) {
        if (c.sources[i] != registers.words[raster_context_registers[i]]) {
            return false;
        }
    }
    // A cache that was never built holds zero sources, which a zeroed register file would match;
    // the flag turns that case into a miss.
    return c.built;
}

} // namespace

GeRasterContext& draw_raster_context(orvix::GuestMemory& memory, const GeRegisterFile& registers) {
    CachedContext& c = cached;
    if (!sources_match(c, registers)) {
        // Built with an empty level because the texture address and size registers are not
        // watched, so a hit must not rely on a texture stored here.
        c.context = make_raster_context(memory, registers, GeTextureLevel{});
        for (std::size_t i = 0; i < raster_context_registers.size(); ++i) {
            c.sources[i] = registers.words[raster_context_registers[i]];
        }
        c.scissor[0] = c.context.scissor_x0;
        c.scissor[1] = c.context.scissor_y0;
        c.scissor[2] = c.context.scissor_x1;
        c.scissor[3] = c.context.scissor_y1;
        c.built = true;
        ++c.builds;
    }
    GeRasterContext& context = c.context;
    context.scissor_x0 = c.scissor[0];
    context.scissor_y0 = c.scissor[1];
    context.scissor_x1 = c.scissor[2];
    context.scissor_y1 = c.scissor[3];
    context.texture = GeTextureLevel{};
    if (context.valid && context.scissor_y1 >= 0) {
        if (context.textured) {
            context.texture = make_texture_level(registers, constant_level(registers));
            attach_texture_views(memory, context.texture);
        }
        // The views belong to this memory, which need not be the one the context was built with.
        attach_buffer_views(memory, context);
    }
    return context;
}

std::uint64_t draw_raster_context_builds() { return cached.builds; }

} // namespace mox
