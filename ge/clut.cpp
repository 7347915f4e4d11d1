/*
 * Turns a texel index into a colour by reading a 16-bit or 32-bit palette entry, from the level's
 * host copy if it has one, otherwise from guest memory.
 */
#include "ge/clut.h"

#include "ge/rgb16.h"

#include <cstring>

namespace mox {

std::uint32_t lookup_clut(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint32_t index) {
    // The offset is ORed in, not added: index 0x35 with shift 4, mask 0x0F, offset 0x10 and limit
    // 0xFF gives entry 0x13.
    const std::uint32_t i =
        (((index >> level.clut_shift) & level.clut_mask) | level.clut_offset) & level.clut_index_limit;
    const std::uint32_t at = i * level.clut_entry_size;
    const bool wide = level.clut_format == 3;
    std::uint32_t entry;
    if (level.host_clut != nullptr) {
        if (wide) {
            std::memcpy(&entry, level.host_clut + at, 4);
        } else {
            std::uint16_t half;
            std::memcpy(&half, level.host_clut + at, 2);
            entry = half;
        }
    } else {
        const std::uint32_t address = level.clut_address + at;
        if (!memory.is_valid_range(address, level.clut_entry_size)) {
            return 0xFFFFFFFFu;
        }
        entry = wide ? memory.read32(address) : memory.read16(address);
    }
    return wide ? entry : expand_rgb16(entry, level.clut_format);
}

} // namespace mox
