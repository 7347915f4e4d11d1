#pragma once

#include <cstdint>
#include <string>

namespace mox {

// Where each attribute of one vertex lies, decoded from the vertex-type word (GE register 0x12). Formats are the
// word's raw fields; offsets are bytes within one morph target, and morph target k of a vertex starts at k x stride.
struct GeVertexLayout {
    std::uint32_t vertex_type = 0;
    std::uint32_t texcoord_format = 0; // 0 none, 1 u8, 2 u16, 3 float
    std::uint32_t color_format = 0;    // 0-3 none, 4 565, 5 5551, 6 4444, 7 8888
    std::uint32_t normal_format = 0;   // 0 none, 1 s8, 2 s16, 3 float
    std::uint32_t position_format = 0; // 1 s8, 2 s16, 3 float (0 is invalid)
    std::uint32_t weight_format = 0;   // 0 none, 1 u8, 2 u16, 3 float
    std::uint32_t index_format = 0;    // 0 none, 1 u8, 2 u16, 3 u32
    std::uint32_t weight_count = 1;
    std::uint32_t morph_count = 1;
    std::uint32_t weight_offset = 0;
    std::uint32_t texcoord_offset = 0;
    std::uint32_t color_offset = 0;
    std::uint32_t normal_offset = 0;
    std::uint32_t position_offset = 0;
    std::uint32_t stride = 0;
    std::uint32_t vertex_size = 0;
    bool through = false;
};

inline constexpr const char* no_position_format_text = "GE vertex type has no valid position format";

// Bytes of one weight, of the (u, v) pair, of one colour and of an (x, y, z) vector by format.
inline constexpr std::uint32_t weight_sizes[4] = {0, 1, 2, 4};
inline constexpr std::uint32_t texcoord_sizes[4] = {0, 2, 4, 8};
inline constexpr std::uint32_t color_sizes[8] = {0, 0, 0, 0, 2, 2, 2, 4};
inline constexpr std::uint32_t vec3_sizes[4] = {0, 3, 6, 12};

// The vertex type's 24 bits as a layout. False only for position format 0, with error set; the calling thread's
// one-entry cache answers a repeat of the last word it decoded and is left alone by a failure.
bool decode_vertex_type(std::uint32_t vertex_type, GeVertexLayout& layout, std::string& error);

// True when the vertex has a colour of its own (formats 4-7; formats 1-3 occupy nothing and read as none).
inline bool has_vertex_color(const GeVertexLayout& layout) { return layout.color_format >= 4; }

} // namespace mox
