#pragma once

// One native draw's vertex decode: copies of everything the decode reads, taken when the job is filled, and what
// the decode produced. The ring's 512 jobs and each thread's in-place job are these records, reused draw after draw.

#include "ge/draw_constants.h"
#include "ge/draw_state_key.h"
#include "ge/ge_registers.h"
#include "ge/gpu_vertex.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mox {

// What the staged vertices of a draw were made from: its vertex range (or distinct indices) and the bytes there.
struct VertexCacheKey {
    std::uint32_t start_address = 0;
    std::uint32_t vertex_type = 0; // the layout's full word
    std::uint32_t vertex_size = 0;
    std::uint32_t vertex_count = 0;
    std::uint64_t index_hash = 0;
    std::uint64_t data_hash = 0;
    bool valid = false;
};

struct GeDecodeJob {
    const orvix::GuestMemory* memory = nullptr;
    GeRegisterFile registers{};
    GeMatrixState matrices{};
    GeVertexLayout layout;
    GeLightBlock light_block;
    GeDrawStateKey key = fresh_key();
    GeDrawConstants draw_constants = fresh_constants();
    std::vector<std::uint32_t> unique_indices;   // sorted distinct indices to stage (sparse draws)
    std::vector<std::uint32_t> raw_indices;      // the draw's indices as read (indexed draws)
    std::vector<std::uint32_t> remapped_indices; // each raw index's position in unique_indices (sparse draws)
    const std::uint8_t* packed_source = nullptr; // the raw 0x0115 vertices, when the draw has that format
    const std::uint8_t* vertex_data = nullptr;   // host view from vertex base_index on (contiguous draws)
    std::array<float, 3> fixed_normal{};
    VertexCacheKey cache_key;
    bool cache_hit = false;
    std::uint64_t decode_count = 0; // vertices to stage
    std::uint32_t vertex_address = 0;
    std::uint32_t base_index = 0;
    std::uint32_t texmap_mode = 0; // register 0xC0 bits 0-1, 3 read as 0
    std::uint32_t prim_type = 0;   // 3 triangles, 4 strip, 5 fan
    std::uint32_t prim_count = 0;  // the vertices (indices) the PRIM names
    bool fixed_normal_valid = false;
    bool cpu_lighting = false;
    bool contiguous = false;
    bool indexed_draw = false;
    bool flat = false;
    bool texture_available = false;
    std::vector<GpuVertex> staged;
    std::vector<GpuVertex> cache_copy;
    std::vector<GpuVertex> expanded; // a flat draw's vertices, three per triangle
    std::vector<std::uint32_t> triangle_indices;
    bool use_indices = true; // false: staged is drawn as it stands
    bool failed = false;
    std::string error;

    // The key and constants of a fresh job: scissor (0, 0, 479, 271); texture scale (1, 1), triangle lists and
    // colour scale (1, 1, 1, 1).
    static GeDrawStateKey fresh_key() {
        GeDrawStateKey key;
        key.scissor_x2 = 479;
        key.scissor_y2 = 271;
        return key;
    }
    static GeDrawConstants fresh_constants() {
        GeDrawConstants constants;
        constants.texture_scale = {1, 1};
        return constants;
    }
};

} // namespace mox
