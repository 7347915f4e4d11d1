#pragma once

#include "ge/ge_raster_stats.h"
#include "ge/ge_registers.h"

#include <cstdint>
#include <string>

namespace orvix {
class Runtime;
}

namespace mox {

// What one PRIM command did, zeroed before it runs: triangles set up (counted while render diagnostics are on), the
// raster counters, and the vertex and index addresses that follow the primitive.
struct GePrimResult {
    std::uint64_t triangles = 0;
    GeRasterStats stats;
    std::uint32_t vertex_address_after = 0;
    std::uint32_t index_address_after = 0;
};

// Draws the primitive of one PRIM word (bits 0-15 the vertex count, bits 16-18 the type) from the vertices at
// vertex_address (and the indices at index_address for an indexed vertex type). True when it was drawn or skipped,
// with the next addresses in result; false with the reason in error, and the list ends.
bool ge_draw_primitive(orvix::Runtime& rt, const GeRegisterFile& registers, const GeMatrixState& matrices,
                       std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                       GePrimResult& result, std::string& error, bool render_diag);

} // namespace mox
