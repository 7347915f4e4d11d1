/*
 * Turns the raw register file into the flat draw-state key and derives values from it.
 * fill_draw_state_key extracts the fields from the registers alone, and build_draw_state_key then
 * adds the palette hash, which needs guest memory. draw_batch_state works on a finished key and
 * returns a changed copy for clear mode. Nothing here keeps state between calls, so a result
 * depends only on the arguments and, for the hash, on guest memory at that moment.
 */
#include "ge/draw_state_key.h"

#include "ge/vertex_readers.h"

#include <algorithm>
#include <cmath>

namespace mox {

namespace {

bool bit(std::uint32_t word, unsigned n) { return ((word >> n) & 1) != 0; }

// Sign-extends the 8-bit bias held in bits 16-23: 0xF8 is 248, which becomes -8, or half a level
// down in sixteenths.
std::int32_t level_bias_of(std::uint32_t texlevel) {
    const std::uint32_t b = (texlevel >> 16) & 0xFF;
    return static_cast<std::int32_t>(b >= 0x80 ? b - 256 : b);
}

} // namespace

std::uint32_t constant_level(bool mipmapped, std::uint32_t max_level, std::uint32_t level_mode, std::int32_t level_bias,
                             bool mip_linear) {
    if (!mipmapped || max_level == 0 || level_mode != 1) {
        return 0;
    }
    // A bias of 24 is 1.5 levels: linear mip filtering floors it to 1, otherwise the added 0.5
    // rounds it to 2. The clamp must come before the cast, since converting a negative double to
    // unsigned is undefined.
    const double v = std::floor(level_bias * 0.0625 + (mip_linear ? 0.0 : 0.5));
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(max_level)));
}

std::uint32_t constant_level(const GeRegisterFile& registers) {
    const auto& r = registers.words;
    return constant_level(bit(r[0xC6], 2), (r[0xC2] >> 16) & 7, r[0xC8] & 3, level_bias_of(r[0xC8]), bit(r[0xC6], 1));
}

GeDrawStateKey build_draw_state_key(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                                    std::uint32_t prim_parameter, const GeVertexLayout& layout) {
    GeDrawStateKey k = fill_draw_state_key(registers, prim_parameter, layout);
    // The hash reads the texture format and the CLUT fields of the key, so it can only follow the
    // fill.
    k.clut_hash = compute_clut_hash(memory, k);
    return k;
}

GeDrawStateKey fill_draw_state_key(const GeRegisterFile& registers, std::uint32_t prim_parameter,
                                   const GeVertexLayout& layout) {
    const auto& r = registers.words;
    GeDrawStateKey k;
    k.prim_type = (prim_parameter >> 16) & 7;
    k.vertex_count = prim_parameter & 0xFFFF;
    k.vertex_type = r[0x12] & 0xFFFFFF;
    k.framebuffer_address = (r[0x9C] & 0x1FFFF0) | 0x04000000;
    k.framebuffer_width = r[0x9D] & 0x7FC;
    k.framebuffer_format = r[0xD2] & 3;
    k.texture_format = r[0xC3] & 0xF;
    k.texture_function = r[0xC9] & 7;
    k.texture_alpha = bit(r[0xC9], 8);
    k.texture_double = bit(r[0xC9], 16);
    k.texture_env_color = r[0xCA] & 0xFFFFFF;
    // Bits 16-19 of 0xB1 become address bits 24-27, so 0x080000 there contributes 0x08000000; the
    // low four bits of 0xB0 are dropped.
    k.clut_address = ((r[0xB1] << 8) & 0x0F000000) | (r[0xB0] & 0xFFFFF0);
    k.clut_format = r[0xC5] & 3;
    k.clut_shift = (r[0xC5] >> 2) & 0x1F;
    k.clut_mask = (r[0xC5] >> 8) & 0xFF;
    // Moves the five bits from bit 16 up to bit 4, which multiplies them by 16: a field of 3 gives
    // start entry 48.
    k.clut_start = (r[0xC5] >> 12) & 0x1F0;
    k.swizzled = bit(r[0xC2], 0);
    k.mag_linear_copy = bit(r[0xC6], 8);
    k.min_linear = bit(r[0xC6], 0);
    k.mag_linear = bit(r[0xC6], 8);
    k.mipmapped = bit(r[0xC6], 2);
    k.mip_linear = bit(r[0xC6], 1);
    k.max_level = (r[0xC2] >> 16) & 7;
    k.level_mode = r[0xC8] & 3;
    k.level_bias = level_bias_of(r[0xC8]);
    k.level_slope = r[0xD0] << 8;
    k.constant_level = constant_level(k.mipmapped, k.max_level, k.level_mode, k.level_bias, k.mip_linear);
    for (std::uint32_t i = 0; i < 8; ++i) {
        k.level_address[i] = (r[0xA0 + i] & 0xFFFFF0) | ((r[0xA8 + i] << 8) & 0x0F000000);
        // The floor of 1 keeps a zero width register from giving a row of no texels.
        k.level_buffer_width[i] = std::max<std::uint32_t>(r[0xA8 + i] & 0x7FF, 1);
        // Sizes are stored as exponents: 9 gives 512 texels, and the four-bit mask caps the result
        // at 32768.
        k.level_width[i] = 1u << (r[0xB8 + i] & 0xF);
        k.level_height[i] = 1u << ((r[0xB8 + i] >> 8) & 0xF);
    }
    k.texture_address = k.level_address[0];
    k.texture_buffer_width = k.level_buffer_width[0];
    k.texture_width = k.level_width[0];
    k.texture_height = k.level_height[0];
    k.clamp_u = bit(r[0xC7], 0);
    k.clamp_v = bit(r[0xC7], 8);
    k.scissor_x1 = r[0xD4] & 0x3FF;
    k.scissor_y1 = (r[0xD4] >> 10) & 0x3FF;
    if (r[0xD5] == 0) {
        // Inclusive limits, so a 480-pixel framebuffer ends at x 479, and 271 is the last of 272
        // rows.
        k.scissor_x2 = k.framebuffer_width - 1;
        k.scissor_y2 = 271;
    } else {
        k.scissor_x2 = r[0xD5] & 0x3FF;
        k.scissor_y2 = (r[0xD5] >> 10) & 0x3FF;
    }
    k.through_mode = layout.through;
    k.texture_enabled = bit(r[0x1E], 0);
    k.blend_enabled = bit(r[0x21], 0);
    k.blend_equation = (r[0xDF] >> 8) & 7;
    k.blend_src = r[0xDF] & 0xF;
    k.blend_dst = (r[0xDF] >> 4) & 0xF;
    k.blend_fixed_a = r[0xE0] & 0xFFFFFF;
    k.blend_fixed_b = r[0xE1] & 0xFFFFFF;
    k.write_mask = (r[0xE9] << 24) | (r[0xE8] & 0xFFFFFF);
    k.alpha_test_enabled = bit(r[0x22], 0);
    k.alpha_test_func = r[0xDB] & 7;
    k.alpha_ref = (r[0xDB] >> 8) & 0xFF;
    k.alpha_mask = (r[0xDB] >> 16) & 0xFF;
    k.depth_test_enabled = bit(r[0x23], 0);
    // The register bit disables depth writes, hence the inversion.
    k.depth_write_enabled = !bit(r[0xE7], 0);
    k.depth_func = r[0xDE] & 7;
    k.fog_enabled = bit(r[0x1F], 0);
    k.fog_color = r[0xCF] & 0xFFFFFF;
    // The parameter carries the upper 24 bits of a float, so the shift restores its place:
    // 0x3F8000 becomes 0x3F800000, the bits of 1.0.
    k.fog_end = word_float(r[0xCD] << 8);
    k.fog_scale = word_float(r[0xCE] << 8);
    k.clear_mode = bit(r[0xD3], 0);
    k.clear_color = bit(r[0xD3], 8);
    k.clear_alpha = bit(r[0xD3], 9);
    k.clear_depth = bit(r[0xD3], 10);
    return k;
}

std::uint32_t compute_clut_hash(const orvix::GuestMemory& memory, const GeDrawStateKey& key) {
    if (key.texture_format < 4 || key.texture_format > 7 || key.clut_address == 0) {
        return 0;
    }
    const bool wide = key.clut_format == 3;
    const std::uint32_t limit = wide ? 255 : 511;
    const std::uint32_t entry_size = wide ? 4 : 2;
    // A lookup reads entry ((index >> shift) & mask | start) & limit: every such entry lies in [first, last].
    const std::uint32_t first = key.clut_start & limit;
    // Last has every bit of first under the same limit, so it is never smaller and the count below
    // cannot wrap. With 16-bit entries, start 16 and mask 0x0F, the range is 16 to 31: 16 entries,
    // 32 bytes, eight hashed words.
    const std::uint32_t last = (key.clut_start | key.clut_mask) & limit;
    const std::uint32_t address = key.clut_address + first * entry_size;
    const std::uint32_t bytes = (last - first + 1) * entry_size;
    if (!memory.is_valid_range(address, bytes)) {
        return 0;
    }
    std::uint32_t hash = 0x811C9DC5u;
    std::uint32_t at = 0;
    for (; at + 4 <= bytes; at += 4) {
        hash = (hash ^ memory.read32(address + at)) * 0x01000193u;
    }
    // Reached only for an odd count of 16-bit entries; a mask of 0 leaves one entry, so the loop
    // above does not run at all.
    if (at < bytes) {
        hash = (hash ^ memory.read16(address + at)) * 0x01000193u;
    }
    return hash;
}

GeDrawStateKey draw_batch_state(const GeDrawStateKey& key) {
    GeDrawStateKey s = key;
    if (s.clear_mode) {
        s.texture_enabled = false;
        s.blend_enabled = false;
        s.alpha_test_enabled = false;
        s.depth_test_enabled = false;
        s.fog_enabled = false;
        s.depth_write_enabled = s.clear_depth;
        // Replaces the register mask outright. A clear of colour alone gives 0xFF000000, which
        // keeps the stored alpha.
        s.write_mask = (s.clear_color ? 0u : 0x00FFFFFFu) | (s.clear_alpha ? 0u : 0xFF000000u);
    }
    return s;
}

} // namespace mox
