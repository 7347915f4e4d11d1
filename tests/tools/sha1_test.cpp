/*
 * Checks SHA-1 against known digests for message lengths around the block and padding limits, and
 * the PSP NID of three function names.
 */
#include "tools/psp-pack/sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const mox::Sha1Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : d) {
        // The high half of each byte goes first, so 0xDA becomes "da".
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

TEST(Sha1, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // With 55 bytes, the marker byte and the 8-byte length just fill one block (55 + 1 + 8 = 64);
    // with 64 bytes, the padding needs a second.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first padding block
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(mox::sha1(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(Sha1, PspNidIsTheFirstFourBytesLittleEndian) {
    EXPECT_EQ(mox::psp_nid("sceKernelCreateThread"), 0x446D8DE6u);
    EXPECT_EQ(mox::psp_nid("sceIoWrite"), 0x42EC03ACu);
    EXPECT_EQ(mox::psp_nid("sceKernelExitGame"), 0x05572A5Fu);
}

} // namespace
