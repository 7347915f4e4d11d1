/*
 * Computes the SHA-1 of a buffer in one call and derives PSP NIDs from it. sha1 passes whole
 * 64-byte blocks straight from the input to compress, which updates the five state words in place,
 * then does the same with a padded tail and writes the state out high byte first. psp_nid reads
 * the leading digest bytes in the opposite order.
 */
#include "tools/psp-pack/sha1.h"

#include <cstring>

namespace mox {
namespace {

// n must lie in 1..31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(std::uint32_t h[5], const std::uint8_t block[64]) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    }
    // Each word depends on words up to 16 places back, so the block must be loaded first.
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // The sum is meant to wrap at 32 bits, which unsigned arithmetic guarantees.
        std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // The result is added to the old state rather than replacing it, which chains the blocks.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

Sha1Digest sha1(const void* data, std::size_t size) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t whole = size - size % 64;
    for (std::size_t i = 0; i < whole; i += 64)
        compress(h, bytes + i);

    // The tail, the 0x80 marker and the bit length, in one or two final blocks.
    std::uint8_t tail[128] = {};
    std::size_t rest = size - whole;
    // Empty input may come with a null pointer, which memcpy does not allow even for size 0.
    if (rest != 0)
        std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The marker takes 1 byte and the length 8. A rest of 55 fills exactly 64 bytes; a rest of 56
    // needs 65 and so a second block.
    std::size_t tail_size = rest + 1 + 8 <= 64 ? 64 : 128;
    std::uint64_t bits = std::uint64_t(size) * 8;
    // The bit length is stored high byte last to first: for "abc" the final byte is 24 and the
    // seven before it are 0.
    for (int i = 0; i < 8; ++i)
        tail[tail_size - 1 - i] = std::uint8_t(bits >> (8 * i));
    for (std::size_t i = 0; i < tail_size; i += 64)
        compress(h, tail + i);

    Sha1Digest digest;
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = std::uint8_t(h[i] >> 24);
        digest[4 * i + 1] = std::uint8_t(h[i] >> 16);
        digest[4 * i + 2] = std::uint8_t(h[i] >> 8);
        digest[4 * i + 3] = std::uint8_t(h[i]);
    }
    return digest;
}

std::uint32_t psp_nid(std::string_view function_name) {
    Sha1Digest d = sha1(function_name);
    // Digest bytes 12 34 56 78 give 0x78563412.
    return std::uint32_t(d[0]) | std::uint32_t(d[1]) << 8 | std::uint32_t(d[2]) << 16 | std::uint32_t(d[3]) << 24;
}

} // namespace mox
