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

// What decides whether a PRIM goes to the GPU vertex submission rather than the CPU transform.
struct GpuVertexRouteInputs {
    bool skip_software_raster = false; // skip_software_raster_for_draw
    bool native = false;               // the native Direct3D 12 path is active
    bool hw_transform = false;         // hw_transform_enabled
    bool hw_lit = false;               // hw_lit_enabled
    std::uint32_t prim_type = 0;
    bool through = false;
    bool clear_mode = false;  // register 0xD3 bit 0
    bool lighting = false;    // register 0x17 bit 0
    std::uint32_t morph_count = 1;
    bool has_position = false;
};

// Triangles, strips and fans outside through and clear mode whose software raster is dropped on the native path
// with hardware transform on; lit ones only with ORVIX_GE_GPU_HW_LIT and one morph target.
bool takes_gpu_vertex_submission(const GpuVertexRouteInputs& inputs);

// False with error set when a decode in place fails.
bool submit_gpu_vertices(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                         const GeMatrixState& matrices, const GeDrawStateKey& key, const GeVertexLayout& layout,
                         std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                         bool render_diag, std::string& error);

} // namespace mox
