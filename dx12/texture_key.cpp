/*
 * Folds a draw's texture state into a 64-bit key and hashes raw bytes with a second, independent
 * scheme. The key path runs every field through hash_combine64, while the content path mixes
 * 8-byte words into lanes. dx12_cache_texture_key stores the key in the draw state, and
 * dx12_texture_key_hash returns that stored value without checking it, so a change to any hashed
 * field calls for caching again.
 */
#include "dx12/texture_key.h"

#include "dx12/hash_combine.h"

#include <algorithm>

namespace mox {

namespace {

constexpr std::uint64_t mix_multiplier = 0x9E3779B97F4A7C15ull;

// A level field left at 0 hashes as the base field, so level_width 0 with texture_width 256 gives
// the same key as an explicit 256.
std::uint64_t or_level0(std::uint32_t value, std::uint32_t level0) { return value != 0 ? value : level0; }

// Builds the word by shifts, so the result does not depend on host byte order or on the alignment
// of p. The bytes 01 02 give 0x0201. n must be at most 8, since a larger shift is undefined.
std::uint64_t load_le64(const std::uint8_t* p, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        w |= std::uint64_t{p[i]} << (8 * i);
    }
    return w;
}

std::uint64_t mix(std::uint64_t lane, std::uint64_t word) {
    lane = (lane ^ word) * mix_multiplier;
    // The multiplication carries changes only towards higher bits; this shift brings them back
    // down to the low ones.
    return lane ^ (lane >> 29);
}

} // namespace

std::uint64_t compute_texture_key(const GeDrawStateKey& k) {
    // With mipmapping on and a level 0 address, max_level 2 hashes three levels and max_level 9 is
    // held to 8, otherwise just the base level counts.
    const std::uint32_t count = k.mipmapped && k.level_address[0] != 0 ? std::min<std::uint32_t>(k.max_level + 1, 8) : 1;
    std::uint64_t h = hash_combine64(0xCBF29CE484222325ull, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        h = hash_combine64(h, or_level0(k.level_address[i], k.texture_address));
        h = hash_combine64(h, or_level0(k.level_buffer_width[i], k.texture_buffer_width));
        h = hash_combine64(h, or_level0(k.level_width[i], k.texture_width));
        h = hash_combine64(h, or_level0(k.level_height[i], k.texture_height));
    }
    const std::uint32_t tail[] = {k.texture_format,
                                  k.clut_address,
                                  k.clut_format,
                                  k.clut_shift,
                                  k.clut_mask,
                                  k.clut_start,
                                  k.clut_hash,
                                  k.swizzled,
                                  k.min_linear,
                                  k.mag_linear,
                                  k.mipmapped,
                                  k.mip_linear,
                                  k.max_level,
                                  k.level_mode,
                                  static_cast<std::uint32_t>(k.level_bias),
                                  k.constant_level,
                                  k.clamp_u,
                                  k.clamp_v};
    for (const std::uint32_t v : tail) {
        h = hash_combine64(h, v);
    }
    return h;
}

std::uint64_t dx12_texture_key_hash(const GeDrawStateKey& key) {
    // Zero means not cached. A key that really hashes to 0 is computed again on each call, with
    // the same result.
    return key.texture_key_hash != 0 ? key.texture_key_hash : compute_texture_key(key);
}

void dx12_cache_texture_key(GeDrawStateKey& key) {
    key.texture_key_hash = 0;
    key.texture_key_hash_copy = 0;
    if (key.texture_enabled) {
        const std::uint64_t k = compute_texture_key(key);
        key.texture_key_hash = k;
        key.texture_key_hash_copy = k;
    }
}

std::uint64_t texture_content_hash(std::span<const std::uint8_t> bytes) {
    std::uint64_t lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                              0x082EFA98EC4E6C89ull};
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    // For 45 bytes, this loop takes 32, the next takes 8, and the last 5 form a partial word.
    while (left >= 32) {
        for (int j = 0; j < 4; ++j) {
            lanes[j] = mix(lanes[j], load_le64(p + 8 * j, 8));
        }
        p += 32;
        left -= 32;
    }
    std::uint64_t t = 0;
    while (left >= 8) {
        t = mix(t, load_le64(p, 8));
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        t = mix(t, load_le64(p, left));
    }
    std::uint64_t h = (t ^ lanes[0]) * mix_multiplier;
    // The length goes in because a partial word is padded with zeros: without it, three bytes and
    // the same three followed by a zero byte would hash alike.
    for (const std::uint64_t x : {lanes[1], lanes[2], lanes[3], std::uint64_t{bytes.size()}}) {
        h = (h ^ (h >> 29) ^ x) * mix_multiplier;
    }
    return h ^ (h >> 29);
}

} // namespace mox
