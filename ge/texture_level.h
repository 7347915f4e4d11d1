#pragma once

// One GE texture level as the texture decoders read it: where its texels and CLUT lie, their formats, and host views
// of both when they lie wholly in guest memory.

#include "ge/ge_registers.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

// The GE texture formats (register 0xC3 bits 0-3); 11-15 decode as white.
namespace tex_format {
inline constexpr std::uint32_t rgb565 = 0;
inline constexpr std::uint32_t rgba5551 = 1;
inline constexpr std::uint32_t rgba4444 = 2;
inline constexpr std::uint32_t rgba8888 = 3;
inline constexpr std::uint32_t clut4 = 4;
inline constexpr std::uint32_t clut8 = 5;
inline constexpr std::uint32_t clut16 = 6;
inline constexpr std::uint32_t clut32 = 7;
inline constexpr std::uint32_t dxt1 = 8;
inline constexpr std::uint32_t dxt3 = 9;
inline constexpr std::uint32_t dxt5 = 10;
inline constexpr std::uint32_t count = 11;
} // namespace tex_format

inline constexpr std::uint32_t clut_view_bytes = 1024; // every byte a limited CLUT index reaches

struct GeTextureLevel {
    const std::uint8_t* host_data = nullptr; // null: texels are read through guest memory
    const std::uint8_t* host_clut = nullptr; // null: CLUT entries are read through guest memory
    std::uint32_t texture_address = 0;
    std::uint32_t clut_address = 0;
    std::uint32_t width = 1;
    std::int32_t height = 1;
    std::uint32_t buffer_width = 1;
    std::uint32_t format = 0;
    std::uint32_t clut_format = 0; // 0 565, 1 5551, 2 4444, 3 8888
    std::uint8_t clut_shift = 0;
    std::uint32_t clut_mask = 0;
    std::uint32_t clut_offset = 0;
    std::uint32_t clut_index_limit = 511;
    std::uint32_t clut_entry_size = 2;
    bool swizzled = false;
    bool clamp_u = false;
    bool clamp_v = false;
    bool bilinear = false;
    std::uint64_t host_data_size = 0; // bytes of the host_data view: texture_level_extent of the level
};

// Level level (0-7) of the texture the registers describe, without host views.
GeTextureLevel make_texture_level(const GeRegisterFile& registers, std::uint32_t level);

// The byte offset of texel (x, y) (of its 4 x 4 block for the DXT formats) from the texture address.
std::uint64_t texel_byte_offset(const GeTextureLevel& level, std::uint32_t x, std::uint32_t y);

// Bytes from the texture address to the end of the last byte that any texel of the level reaches (0 for a format
// above 10). A level wider than its buffer width reaches past buffer width x height.
std::uint64_t texture_level_extent(const GeTextureLevel& level);

// Sets the host texel view (texture_level_extent bytes) and the host CLUT view (1,024 bytes) of the level, each null
// when its range is not wholly in one guest-memory region.
void attach_texture_views(const orvix::GuestMemory& memory, GeTextureLevel& level);

} // namespace mox
