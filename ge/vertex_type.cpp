/*
 * Decodes a vertex-type word into attribute offsets and a stride. The bit fields are split first,
 * then a running offset passes over weights, texture coordinates, colour, normal and position in
 * that order, aligned for each attribute before it is placed. The finished layout is kept per
 * thread, so a run of vertices of one type is decoded once.
 */
#include "ge/vertex_type.h"

namespace mox {

namespace {

constexpr std::uint32_t element_alignments[4] = {1, 1, 2, 4}; // weights, texture coordinates, normal, position
constexpr std::uint32_t color_alignments[8] = {1, 1, 1, 1, 2, 2, 2, 4};

// Rounds up to a multiple of alignment, which must not be zero: 5 with alignment 4 gives (5 + 3) /
// 4 * 4 = 8.
constexpr std::uint32_t align_up(std::uint32_t offset, std::uint32_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

struct CachedLayout {
    bool valid = false;
    std::uint32_t vertex_type = 0;
    GeVertexLayout layout;
};

// One copy per thread, so it is read and replaced without a lock.
thread_local CachedLayout cached_layout;

} // namespace

bool decode_vertex_type(std::uint32_t vertex_type, GeVertexLayout& layout, std::string& error) {
    CachedLayout& cache = cached_layout;
    if (cache.valid && cache.vertex_type == vertex_type) {
        layout = cache.layout;
        return true;
    }
    // Built in a local, so a rejected word leaves the caller's layout as it was.
    GeVertexLayout l;
    l.vertex_type = vertex_type;
    l.texcoord_format = vertex_type & 3;
    l.color_format = (vertex_type >> 2) & 7;
    l.normal_format = (vertex_type >> 5) & 3;
    l.position_format = (vertex_type >> 7) & 3;
    l.weight_format = (vertex_type >> 9) & 3;
    l.index_format = (vertex_type >> 11) & 3;
    l.weight_count = ((vertex_type >> 14) & 7) + 1;
    l.morph_count = ((vertex_type >> 18) & 7) + 1;
    l.through = vertex_type >= 0x800000;
    if (l.position_format == 0) {
        error = no_position_format_text;
        return false;
    }

    // weight_count is at least 1 even without weights; the zero size of format 0 cancels it.
    std::uint32_t offset = l.weight_count * weight_sizes[l.weight_format];
    l.weight_offset = 0;
    // Formats 0 and 1 have alignment 1, so skipping them changes nothing.
    if (l.texcoord_format >= 2) {
        offset = align_up(offset, element_alignments[l.texcoord_format]);
    }
    l.texcoord_offset = offset;
    offset += texcoord_sizes[l.texcoord_format];
    if (l.color_format >= 4) {
        offset = align_up(offset, color_alignments[l.color_format]);
    }
    l.color_offset = offset;
    offset += color_sizes[l.color_format];
    if (l.normal_format >= 2) {
        offset = align_up(offset, element_alignments[l.normal_format]);
    }
    l.normal_offset = offset;
    offset += vec3_sizes[l.normal_format];
    offset = align_up(offset, element_alignments[l.position_format]);
    l.position_offset = offset;
    offset += vec3_sizes[l.position_format];

    std::uint32_t largest = element_alignments[l.weight_format];
    for (const std::uint32_t a : {element_alignments[l.texcoord_format], color_alignments[l.color_format],
                                  element_alignments[l.normal_format], element_alignments[l.position_format]}) {
        largest = a > largest ? a : largest;
    }
    // Padding the end keeps the next vertex aligned too. For 0x9D (u8 coordinates, 8888 colour, s8
    // position) colour starts at 4 and position at 8, ending at 11; the largest alignment, 4,
    // makes the stride 12.
    l.stride = align_up(offset, largest);
    l.vertex_size = l.stride * l.morph_count;

    cache.valid = true;
    cache.vertex_type = vertex_type;
    cache.layout = l;
    layout = l;
    return true;
}

} // namespace mox
