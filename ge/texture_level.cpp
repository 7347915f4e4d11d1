/*
 * Unpacks GE register words into a texture level, computes where its texels' bytes lie, and
 * resolves host pointers to them. make_texture_level leaves both views null, so
 * attach_texture_views has to follow it, and again after a change of address, size or format. The
 * view is sized by applying texel_byte_offset to the last texel, which keeps the offset of every
 * texel inside the level within it.
 */
#include "ge/texture_level.h"

namespace mox {

namespace {

// Bits of one texel by format, 0 for the block formats and the undefined ones.
constexpr std::uint32_t texel_bits[16] = {16, 16, 16, 32, 4, 8, 16, 32, 0, 0, 0, 0, 0, 0, 0, 0};

bool is_dxt(std::uint32_t format) { return format >= tex_format::dxt1 && format <= tex_format::dxt5; }

std::uint64_t dxt_block_bytes(std::uint32_t format) { return format == tex_format::dxt1 ? 8 : 16; }

} // namespace

GeTextureLevel make_texture_level(const GeRegisterFile& registers, std::uint32_t level) {
    const auto& r = registers.words;
    const std::uint32_t l = level & 7;
    GeTextureLevel t;
    // Bits 24-27 come from bits 16-19 of the buffer width word: 0x123456 with 0x040200 gives
    // address 0x04123450 and buffer width 512.
    t.texture_address = (r[0xA0 + l] & 0xFFFFF0) | ((r[0xA8 + l] << 8) & 0x0F000000);
    t.clut_address = (r[0xB0] & 0xFFFFF0) | ((r[0xB1] << 8) & 0x0F000000);
    t.width = 1u << (r[0xB8 + l] & 0xF);
    t.height = 1 << ((r[0xB8 + l] >> 8) & 0xF);
    t.buffer_width = r[0xA8 + l] & 0x7FF;
    // A zero width would give a stride of 0 and put every row on the first.
    if (t.buffer_width == 0) {
        t.buffer_width = 1;
    }
    t.format = r[0xC3] & 0xF;
    t.clut_format = r[0xC5] & 3;
    t.clut_shift = static_cast<std::uint8_t>((r[0xC5] >> 2) & 0x1F);
    t.clut_mask = (r[0xC5] >> 8) & 0xFF;
    t.clut_offset = (r[0xC5] >> 12) & 0x1F0;
    // Either limit ends at byte 1,024: 256 entries of 4 bytes or 512 of 2, matching
    // clut_view_bytes.
    t.clut_index_limit = t.clut_format == 3 ? 255 : 511;
    t.clut_entry_size = t.clut_format == 3 ? 4 : 2;
    t.swizzled = (r[0xC2] & 1) != 0;
    t.clamp_u = (r[0xC7] & 1) != 0;
    t.clamp_v = (r[0xC7] & 0x100) != 0;
    t.bilinear = (r[0xC6] & 0x100) != 0;
    return t;
}

std::uint64_t texel_byte_offset(const GeTextureLevel& level, std::uint32_t x, std::uint32_t y) {
    const std::uint64_t bw = level.buffer_width;
    if (is_dxt(level.format)) {
        const std::uint64_t blocks_per_row = (bw + 3) / 4;
        return ((y / 4) * blocks_per_row + x / 4) * dxt_block_bytes(level.format);
    }
    const std::uint32_t bits = texel_bits[level.format & 0xF];
    if (!level.swizzled) {
        if (bits == 4) {
            return y * ((bw + 1) / 2) + x / 2;
        }
        return (x + y * bw) * (bits / 8);
    }
    const std::uint64_t row_bytes = bits == 4 ? (bw + 1) / 2 : bw * (bits / 8);
    const std::uint64_t column = bits == 4 ? x / 2 : static_cast<std::uint64_t>(x) * (bits / 8);
    const std::uint64_t blocks_per_row = (row_bytes + 15) / 16;
    // Blocks are 16 bytes by 8 rows, stored whole. CLUT8 with buffer width 64 at (20, 9): block 1
    // * 4 + 1 = 5, so 640 + 16 + 4 = 660.
    return ((y / 8) * blocks_per_row + column / 16) * 128 + (y % 8) * 16 + column % 16;
}

std::uint64_t texture_level_extent(const GeTextureLevel& level) {
    if (level.format >= tex_format::count || level.width == 0 || level.height <= 0) {
        return 0;
    }
    // Every offset rule grows with x and with y, so the last texel reaches furthest.
    const std::uint32_t x = level.width - 1;
    const std::uint32_t y = static_cast<std::uint32_t>(level.height) - 1;
    const std::uint64_t last = texel_byte_offset(level, x, y);
    // The offset is that of the block's start, so the whole block is added.
    if (is_dxt(level.format)) {
        return last + dxt_block_bytes(level.format);
    }
    const std::uint32_t bits = texel_bits[level.format];
    return last + (bits == 4 ? 1 : bits / 8);
}

void attach_texture_views(const orvix::GuestMemory& memory, GeTextureLevel& level) {
    const std::uint64_t extent = texture_level_extent(level);
    level.host_data = nullptr;
    level.host_data_size = 0;
    if (extent != 0) {
        level.host_data = memory.host_pointer(level.texture_address, extent);
        level.host_data_size = level.host_data != nullptr ? extent : 0;
    }
    // Attached whatever the format, and for all 1,024 bytes even if the level's indices reach
    // fewer.
    level.host_clut = memory.host_pointer(level.clut_address, clut_view_bytes);
}

} // namespace mox
