#pragma once

// The staging of a decode job's vertices in the uniform GPU form, the colour overrides of staged vertices and the
// triangle list the renderer draws.

#include "ge/decode_job.h"

#include <cstdint>
#include <string>

namespace mox {

inline constexpr const char* hw_vertex_outside_memory_text =
    "GE hardware-transform vertex lies outside guest memory at ";

// Resizes staged to decode_count vertices and stages each (the general staging, the 0x0115 fast case or the packed
// source). False at the first vertex that cannot be read, with job.error set.
bool stage_job_vertices(GeDecodeJob& job);

// One raw 0x0115 vertex: from host (vertex_size bytes) when given, else from guest memory at address. lights: the
// draw's block, or null to build one from the registers when lighting is on. normal: the shared unit normal, or null.
bool stage_hw_transform_vertex(const orvix::GuestMemory& memory, std::uint32_t address, const GeVertexLayout& layout,
                               const GeMatrixState& matrices, const GeRegisterFile& registers, bool lighting,
                               const GeLightBlock* lights, GpuVertex& out, std::string& error,
                               const std::uint8_t* host, const std::array<float, 3>* normal);

// What the colour override of a vertex reads: the job's key and whether its texture is on the GPU.
struct ColorOverrideContext {
    const GeDrawStateKey* key = nullptr;
    bool texture_available = false;
};

// Force white, the geometry debug colour or the missing-texture tint, by the switches read once.
void apply_color_override(const ColorOverrideContext& context, GpuVertex& vertex);

// Adds triangle (a, b, c) of staged vertices to the job's list; a flat job gets three new vertices in expanded.
void append_triangle(GeDecodeJob& job, const ColorOverrideContext& context, std::uint32_t a, std::uint32_t b,
                     std::uint32_t c);

// The colour override of every staged vertex (unless flat) and the triangle list, or use_indices cleared for a
// draw drawn as staged.
void build_triangle_list(GeDecodeJob& job);

} // namespace mox
