/*
 * Turns the texels of a texture level into RGBA8 words, singly or as rows of an output array. A
 * row job takes the first route that suits its level: a prepared palette for CLUT4, a whole-row
 * loop for other unswizzled formats with a host view, or fetch_texel for each texel. Reads use the
 * host view when there is one, else guest memory with a range check, and a texel whose bytes fail
 * that check comes out white. A job copies the level but only points to memory and output, so both
 * must outlive the decoding; separate row ranges write separate parts of the output.
 */
#include "ge/texture_decode.h"

#include "base/env_switch.h"
#include "ge/clut.h"
#include "ge/rgb16.h"

#include <algorithm>
#include <cstring>

namespace mox {

namespace {

constexpr std::uint32_t white = 0xFFFFFFFFu;

template <typename T>
std::uint32_t load(const std::uint8_t* p) {
    T v;
    // Copying the bytes allows p to have any alignment; a narrower T is zero-extended to 32 bits.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The guest address of a texel's bytes when all count of them lie in guest memory.
bool guest_texel_address(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint64_t offset,
                         std::uint32_t count, std::uint32_t& address) {
    // The 64-bit sum lets an address past 4 GiB be refused instead of wrapping to low memory:
    // 0xFFFFFFF0 + 0x20 is 0x100000010.
    const std::uint64_t a = std::uint64_t{level.texture_address} + offset;
    if (a > 0xFFFFFFFFu || !memory.is_valid_range(static_cast<std::uint32_t>(a), count)) {
        return false;
    }
    address = static_cast<std::uint32_t>(a);
    return true;
}

// The three 8-bit channels of a DXT endpoint (565 with red in the top bits), widened by shifting alone.
void endpoint_channels(std::uint32_t c, std::uint32_t out[3]) {
    // The low bits stay 0, so a full five-bit channel of 31 becomes 248, not 255 as expand_rgb16
    // would give.
    out[0] = ((c >> 11) & 0x1F) << 3;
    out[1] = ((c >> 5) & 0x3F) << 2;
    out[2] = (c & 0x1F) << 3;
}

std::uint32_t pack(const std::uint32_t rgb[3], std::uint32_t alpha) {
    // Nothing is masked here, so each channel and the alpha must already be at most 255.
    return (alpha << 24) | (rgb[2] << 16) | (rgb[1] << 8) | rgb[0];
}

// The colour (alpha 255, or 0 for transparent black) of texel (k, r) of a DXT colour block.
std::uint32_t dxt_color(const std::uint8_t* block, std::uint32_t k, std::uint32_t r, bool dxt1) {
    // The first four bytes each hold one row of 2-bit indices, lowest bits leftmost: byte 0xE4
    // gives indices 0, 1, 2, 3 for k = 0 to 3. The two endpoints follow at bytes 4 and 6.
    const std::uint32_t index = (block[r] >> (2 * k)) & 3;
    const std::uint32_t c0 = load<std::uint16_t>(block + 4);
    const std::uint32_t c1 = load<std::uint16_t>(block + 6);
    std::uint32_t a[3], b[3], out[3];
    endpoint_channels(c0, a);
    endpoint_channels(c1, b);
    switch (index) {
    case 0: return pack(a, 0xFF);
    case 1: return pack(b, 0xFF);
    default: break;
    }
    // The raw 16-bit endpoints pick the mode. A DXT1 block with c0 not above c1 has three colours,
    // index 2 being the midpoint and index 3 transparent black; the other formats ignore the
    // order.
    const bool four_colors = !dxt1 || c1 < c0;
    if (!four_colors && index == 3) {
        return 0x00000000u;
    }
    for (int ch = 0; ch < 3; ++ch) {
        if (!four_colors) {
            out[ch] = (a[ch] + b[ch]) >> 1;
        } else if (index == 2) {
            // Multiplying by 21846 and shifting by 16 equals dividing by 3 and rounding down for
            // sums up to 756, the largest possible here: 2 * 248 + 0 = 496 gives 165.
            out[ch] = ((2 * a[ch] + b[ch]) * 21846) >> 16;
        } else {
            out[ch] = ((a[ch] + 2 * b[ch]) * 21846) >> 16;
        }
    }
    return pack(out, 0xFF);
}

std::uint32_t dxt3_alpha(const std::uint8_t* block, std::uint32_t k, std::uint32_t r) {
    // Alpha rows start at byte 8, two bytes each with four bits per texel; times 0x11 stretches 0
    // to 15 over 0 to 255.
    const std::uint32_t row = load<std::uint16_t>(block + 8 + 2 * r);
    return ((row >> (4 * k)) & 0xF) * 0x11;
}

std::uint32_t dxt5_alpha(const std::uint8_t* block, std::uint32_t k, std::uint32_t r) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) {
        bits |= std::uint64_t{block[8 + i]} << (8 * i);
    }
    // The 48 gathered bits hold a 3-bit index per texel, 12 bits per row: k = 1, r = 2 starts at
    // bit 27.
    const std::uint32_t index = static_cast<std::uint32_t>(bits >> (3 * k + 12 * r)) & 7;
    const std::uint32_t a0 = block[14];
    const std::uint32_t a1 = block[15];
    switch (index) {
    case 0: return a0;
    case 1: return a1;
    default: break;
    }
    const std::uint32_t j = index - 1;
    if (a0 > a1) {
        // Indices 2 to 7 step from a0 towards a1 in sevenths, in 8-bit fixed point: a0 = 255, a1 =
        // 0 and index 2 give 55954 + 31, shifted down to 218.
        return (a0 * (7 - j) * 256 / 7 + a1 * j * 256 / 7 + 31) >> 8;
    }
    // With a0 not above a1, indices 6 and 7 are fixed values and the rest step in fifths. They
    // must return before the formula, where 5 - j would wrap for j = 6.
    if (index == 6) {
        return 0;
    }
    if (index == 7) {
        return 255;
    }
    return (a0 * (5 - j) * 256 / 5 + a1 * j * 256 / 5 + 31) >> 8;
}

std::uint32_t dxt_texel(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint32_t x,
                        std::uint32_t y) {
    const std::uint64_t offset = texel_byte_offset(level, x, y);
    const std::uint32_t size = level.format == tex_format::dxt1 ? 8 : 16;
    std::uint8_t copy[16];
    const std::uint8_t* block = nullptr;
    if (level.host_data != nullptr) {
        // No range check is made on this route, so the host view must hold every block the level
        // can address.
        block = level.host_data + offset;
    } else {
        std::uint32_t address;
        if (!guest_texel_address(memory, level, offset, size, address)) {
            return white;
        }
        for (std::uint32_t i = 0; i < size; ++i) {
            copy[i] = static_cast<std::uint8_t>(memory.read8(address + i));
        }
        block = copy;
    }
    // The offset has already found the 4x4 block; these pick the texel inside it.
    const std::uint32_t k = x % 4;
    const std::uint32_t r = y % 4;
    const std::uint32_t rgb = dxt_color(block, k, r, level.format == tex_format::dxt1);
    if (level.format == tex_format::dxt1) {
        return rgb;
    }
    const std::uint32_t alpha = level.format == tex_format::dxt3 ? dxt3_alpha(block, k, r) : dxt5_alpha(block, k, r);
    // For DXT3 and DXT5 the colour block's own alpha is dropped in favour of the separate alpha
    // data.
    return (rgb & 0x00FFFFFFu) | (alpha << 24);
}

// The raw stored value of a non-block texel: its 16 or 32 bits, its byte, or its nibble.
bool stored_texel(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint32_t x, std::uint32_t y,
                  std::uint32_t& value) {
    const std::uint64_t offset = texel_byte_offset(level, x, y);
    const std::uint32_t f = level.format;
    const std::uint32_t bytes = (f == tex_format::rgba8888 || f == tex_format::clut32) ? 4
                                : (f == tex_format::clut4 || f == tex_format::clut8)   ? 1
                                                                                       : 2;
    if (level.host_data != nullptr) {
        const std::uint8_t* p = level.host_data + offset;
        value = bytes == 4 ? load<std::uint32_t>(p) : bytes == 2 ? load<std::uint16_t>(p) : *p;
    } else {
        std::uint32_t address;
        if (!guest_texel_address(memory, level, offset, bytes, address)) {
            return false;
        }
        value = bytes == 4 ? memory.read32(address) : bytes == 2 ? memory.read16(address) : memory.read8(address);
    }
    if (f == tex_format::clut4) {
        // Two texels share a byte, the even column in the low nibble: 0xA3 gives 3 for even x and
        // 10 for odd x.
        value = (x & 1) != 0 ? value >> 4 : value & 0xF;
    }
    return true;
}

// CLUT colours of indices from a host CLUT view, as lookup_clut gives them.
struct HostClut {
    const GeTextureLevel& level;
    std::uint32_t operator()(std::uint32_t index) const {
        // The offset is ORed in, not added, and the limit is applied last. With shift 4, mask
        // 0x0F, offset 0x10 and limit 0xFF, index 0x37 becomes 3, then 0x13, entry 19.
        const std::uint32_t i =
            (((index >> level.clut_shift) & level.clut_mask) | level.clut_offset) & level.clut_index_limit;
        if (level.clut_format == 3) {
            return load<std::uint32_t>(level.host_clut + 4 * i);
        }
        return expand_rgb16(load<std::uint16_t>(level.host_clut + 2 * i), level.clut_format);
    }
};

// One row of a plain level through its host view, texel for texel what fetch_texel gives; false for the formats
// left to it (CLUT4, the block formats, a CLUT without a host view).
bool decode_plain_row(const GeTextureLevel& level, std::uint32_t y, std::uint32_t* out) {
    const std::uint32_t width = level.width;
    // Source rows are buffer_width texels apart although only width of them are decoded, so the
    // two must not be swapped.
    const std::uint64_t row = std::uint64_t{y} * level.buffer_width;
    const std::uint8_t* p = level.host_data;
    switch (level.format) {
    case tex_format::rgb565:
    case tex_format::rgba5551:
    case tex_format::rgba4444:
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = expand_rgb16(load<std::uint16_t>(p + (row + x) * 2), level.format);
        }
        return true;
    // The stored word is already in output order, just as fetch_texel returns it unchanged.
    case tex_format::rgba8888: std::memcpy(out, p + row * 4, std::size_t{width} * 4); return true;
    default: break;
    }
    // Returning before anything is written leaves the whole row to the caller's fetch_texel loop.
    if (level.host_clut == nullptr) {
        return false;
    }
    const HostClut clut{level};
    switch (level.format) {
    case tex_format::clut8:
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = clut(p[row + x]);
        }
        return true;
    case tex_format::clut16:
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = clut(load<std::uint16_t>(p + (row + x) * 2));
        }
        return true;
    case tex_format::clut32:
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = clut(load<std::uint32_t>(p + (row + x) * 4));
        }
        return true;
    default: return false;
    }
}

} // namespace

std::uint32_t fetch_texel(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint32_t x,
                          std::uint32_t y) {
    // These tests depend on the numeric order of the formats: the 16-bit colours come first, the
    // block formats last, and a number above dxt5 reads as white.
    if (level.format >= tex_format::dxt1) {
        return level.format <= tex_format::dxt5 ? dxt_texel(memory, level, x, y) : white;
    }
    std::uint32_t value;
    if (!stored_texel(memory, level, x, y, value)) {
        return white;
    }
    if (level.format <= tex_format::rgba4444) {
        return expand_rgb16(value, level.format);
    }
    if (level.format == tex_format::rgba8888) {
        return value;
    }
    return lookup_clut(memory, level, value);
}

TextureDecodeJob make_texture_decode_job(const orvix::GuestMemory& memory, const GeTextureLevel& level,
                                         std::uint32_t* output) {
    TextureDecodeJob job;
    job.level = level;
    job.output = output;
    job.memory = &memory;
    job.clut4_fast_path = level.format == tex_format::clut4 && level.host_data != nullptr;
    // The sixteen colours are looked up once per job, so a CLUT changed after this point does not
    // affect rows decoded by this path.
    if (job.clut4_fast_path) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            job.palette[i] = lookup_clut(memory, level, i);
        }
    }
    return job;
}

void decode_texture_rows(const TextureDecodeJob& job, std::int32_t first_row, std::int32_t last_row) {
    const GeTextureLevel& level = job.level;
    const std::uint32_t width = level.width;
    const std::int32_t last = std::min(last_row, level.height - 1);
    for (std::int32_t row = std::max(first_row, 0); row <= last; ++row) {
        const auto y = static_cast<std::uint32_t>(row);
        // Output rows are packed at width texels, whatever the source stride is.
        std::uint32_t* out = job.output + static_cast<std::size_t>(y) * width;
        if (job.clut4_fast_path) {
            // A row takes whole bytes, so an odd buffer_width rounds up: 5 texels occupy 3 bytes.
            const std::uint64_t row_start = std::uint64_t{y} * ((std::uint64_t{level.buffer_width} + 1) / 2);
            for (std::uint32_t x = 0; x < width; x += 2) {
                const std::uint64_t at = level.swizzled ? texel_byte_offset(level, x, y) : row_start + x / 2;
                const std::uint32_t b = level.host_data[at];
                out[x] = job.palette[b & 0xF];
                // With an odd width the last high nibble has no column; storing it would hit the
                // next row or run past the output.
                if (x + 1 < width) {
                    out[x + 1] = job.palette[b >> 4];
                }
            }
            continue;
        }
        // Swizzled texels do not lie in row order, so such levels skip the row loop and compute an
        // offset for each texel.
        if (level.host_data != nullptr && !level.swizzled && decode_plain_row(level, y, out)) {
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = fetch_texel(*job.memory, level, x, y);
        }
    }
}

bool read_texture_decode_parallel_setting() {
    const std::optional<std::string> value = orvix::env_value("ORVIX_GE_PARALLEL_TEXTURE_DECODE");
    // Unset means on; only an empty value or exactly "0" turns it off, so "00" leaves it on.
    return !value || (!value->empty() && *value != "0");
}

bool texture_decode_parallel_setting() {
    // Read on the first call and kept, so a later change to the environment has no effect here.
    static const bool on = read_texture_decode_parallel_setting();
    return on;
}

} // namespace mox
