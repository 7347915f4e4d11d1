#pragma once

// Triangle primitives on the native path with hardware transform: indices read once, then the raw 0x0115 vertices
// for the packed shader, or a decode job on the pool or in place.

#include "ge/draw_state_key.h"
#include "ge/ge_registers.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <cstdint>
#include <string>

namespace mox {

// False with error set when a decode in place fails.
bool submit_gpu_vertices(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                         const GeMatrixState& matrices, const GeDrawStateKey& key, const GeVertexLayout& layout,
                         std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                         bool render_diag, std::string& error);

} // namespace mox
