// Texel and row decoding over guest-chosen texture levels. The texel bytes and the CLUT are placed in RAM, at the
// end of RAM, at the end of EDRAM's window or outside guest memory; the level is decoded through guest reads and
// through the host views that attach_texture_views makes, and both must give the same texels, as must single
// fetches, for CLUT4 the palette path, and bilinear samples (for swizzled CLUT4 read straight from the views) at
// points around the level. Nothing may throw or read outside guest memory.
//
// Input: byte 0 the format (bits 0-3), the CLUT format (bits 4-5), swizzled (bit 6); byte 1 the place (bits 0-1)
// and the CLUT's place (bits 2-3); byte 2 log2 width and byte 3 log2 height (each modulo 9); bytes 4-5 the buffer
// width (11 bits, little-endian); byte 6 the CLUT shift (5 bits); byte 7 the CLUT mask; byte 8 the CLUT offset (5
// bits); the rest are the texel bytes, the first 1,024 of them also the CLUT.
#include "fuzz/fuzz_support.h"
#include "ge/clut.h"
#include "ge/texture_decode.h"
#include "ge/texture_sample.h"
#include "runtime/guest_memory.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t ram_end = 0x08000000 + ram_size;
constexpr std::size_t header = 9;
constexpr std::size_t max_bytes = 0x10000;

std::uint32_t place_of(std::uint32_t choice, std::size_t bytes, std::uint32_t middle) {
    switch (choice & 3) {
    case 0: return middle;
    case 1: return static_cast<std::uint32_t>(ram_end - bytes);
    case 2: return static_cast<std::uint32_t>(0x04800000 - bytes);
    default: return 0x00010000;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header) {
        return 0;
    }
    static orvix::GuestMemory memory(ram_size);
    const std::size_t bytes = std::min(size - header, max_bytes);
    const std::size_t clut_bytes = std::min<std::size_t>(bytes, 1024);
    const std::uint8_t* texels = data + header;

    mox::GeTextureLevel level;
    level.format = data[0] & 0xF;
    level.clut_format = (data[0] >> 4) & 3;
    level.swizzled = (data[0] & 0x40) != 0;
    level.texture_address = place_of(data[1], bytes, 0x08800000);
    level.clut_address = place_of(data[1] >> 2, clut_bytes, 0x08900000);
    level.width = 1u << (data[2] % 9);
    level.height = 1 << (data[3] % 9);
    level.buffer_width = std::max<std::uint32_t>(1, (data[4] | (data[5] << 8)) & 0x7FF);
    level.clut_shift = data[6] & 0x1F;
    level.clut_mask = data[7];
    level.clut_offset = (data[8] & 0x1F) * 16;
    level.clut_index_limit = level.clut_format == 3 ? 255 : 511;
    level.clut_entry_size = level.clut_format == 3 ? 4 : 2;

    if ((data[1] & 3) != 3 && bytes != 0) {
        memory.copy_in(level.texture_address, texels, bytes);
    }
    if (((data[1] >> 2) & 3) != 3 && clut_bytes != 0) {
        memory.copy_in(level.clut_address, texels, clut_bytes);
    }

    const std::size_t count = std::size_t{level.width} * static_cast<std::uint32_t>(level.height);
    std::vector<std::uint32_t> guest(count), host(count);
    mox::decode_texture_rows(mox::make_texture_decode_job(memory, level, guest.data()), 0, level.height - 1);
    mox::GeTextureLevel viewed = level;
    mox::attach_texture_views(memory, viewed);
    if (viewed.host_data != nullptr &&
        !memory.is_valid_range(viewed.texture_address, mox::texture_level_extent(viewed))) {
        mox::fuzz::fault("a host view reaches outside guest memory");
    }
    mox::TextureDecodeJob job = mox::make_texture_decode_job(memory, viewed, host.data());
    mox::decode_texture_rows(job, 0, level.height / 2 - 1);
    mox::decode_texture_rows(job, level.height / 2, level.height - 1);
    if (host != guest) {
        mox::fuzz::fault("host views and guest reads decode differently");
    }
    if (job.clut4_fast_path) {
        job.clut4_fast_path = false;
        std::fill(host.begin(), host.end(), 0);
        mox::decode_texture_rows(job, 0, level.height - 1);
        if (host != guest) {
            mox::fuzz::fault("the CLUT4 palette path differs from the general path");
        }
    }
    const std::uint32_t x = level.width - 1, y = static_cast<std::uint32_t>(level.height) - 1;
    if (mox::fetch_texel(memory, viewed, x, y) != guest[count - 1] ||
        mox::fetch_texel(memory, level, x, 0) != guest[x]) {
        mox::fuzz::fault("a single texel differs from its row");
    }
    level.bilinear = viewed.bilinear = true;
    for (int k = 0; k < 8; ++k) {
        level.clamp_u = viewed.clamp_u = (k & 1) != 0;
        level.clamp_v = viewed.clamp_v = (k & 2) != 0;
        const float u = static_cast<float>(data[2 + k % 7]) * static_cast<float>(level.width) / 128.0f - 1.3f;
        const float v = static_cast<float>(data[3 + k % 6]) * static_cast<float>(level.height) / 128.0f - 0.7f;
        if (mox::sample_texture(memory, viewed, u, v) != mox::sample_texture(memory, level, u, v)) {
            mox::fuzz::fault("a bilinear sample through the host views differs from one through guest reads");
        }
    }
    if (level.format > 10 && std::any_of(guest.begin(), guest.end(), [](std::uint32_t t) { return t != ~0u; })) {
        mox::fuzz::fault("an unknown format gave a texel other than white");
    }

    if ((data[1] & 3) != 3 && bytes != 0) {
        memory.zero(level.texture_address, bytes);
    }
    if (((data[1] >> 2) & 3) != 3 && clut_bytes != 0) {
        memory.zero(level.clut_address, clut_bytes);
    }
    return 0;
}
