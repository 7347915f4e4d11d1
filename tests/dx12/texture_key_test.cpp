// The texture key and the content hash: which fields enter the key, the level rules, and values pinned by an
// independent computation (a Python transcription of the two hash rules, run once; its outputs are pasted here).
#include "dx12/texture_key.h"
#include "dx12/texture_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mox::test {
namespace {

GeDrawStateKey clut_texture() {
    GeDrawStateKey k;
    k.texture_enabled = true;
    k.texture_format = 5;
    k.texture_address = 0x04100000;
    k.texture_buffer_width = 256;
    k.texture_width = 256;
    k.texture_height = 128;
    k.clut_address = 0x08900000;
    k.clut_format = 3;
    k.clut_mask = 0xFF;
    k.clut_hash = 0x1234ABCD;
    k.swizzled = true;
    k.min_linear = true;
    k.mag_linear = true;
    k.clamp_u = true;
    return k;
}

GeDrawStateKey three_level_texture() {
    GeDrawStateKey k = clut_texture();
    k.mipmapped = true;
    k.max_level = 2;
    k.level_bias = -3;
    k.level_mode = 1;
    k.constant_level = 1;
    k.level_address = {0x04100000, 0x04108000, 0};
    k.level_buffer_width = {256, 128, 64};
    k.level_width = {256, 128, 64};
    k.level_height = {128, 64, 32};
    return k;
}

TEST(TextureKey, PinnedValues) {
    EXPECT_EQ(compute_texture_key(clut_texture()), 0xd3b5abd5b02ac8eaull);
    // Level 2's address is 0 and hashes as the texture address; the bias enters as its two's-complement bits.
    EXPECT_EQ(compute_texture_key(three_level_texture()), 0x7c4c04227abe2c08ull);
}

TEST(TextureKey, FieldsThatEnterAndFieldsThatDoNot) {
    const GeDrawStateKey base = three_level_texture();
    const std::uint64_t h = compute_texture_key(base);
    auto changed = [&](auto&& edit) {
        GeDrawStateKey k = base;
        edit(k);
        return compute_texture_key(k) != h;
    };
    EXPECT_TRUE(changed([](GeDrawStateKey& k) { k.clut_hash ^= 1; }));
    EXPECT_TRUE(changed([](GeDrawStateKey& k) { k.clamp_v = true; }));
    EXPECT_TRUE(changed([](GeDrawStateKey& k) { k.level_address[2] = 0x04100000 + 0x10; }));
    EXPECT_FALSE(changed([](GeDrawStateKey& k) { k.level_address[2] = k.texture_address; }));
    EXPECT_FALSE(changed([](GeDrawStateKey& k) { k.texture_function = 3; }));
    EXPECT_FALSE(changed([](GeDrawStateKey& k) { k.texture_hash = 0xABCDEF; }));
    EXPECT_FALSE(changed([](GeDrawStateKey& k) { k.mag_linear_copy = true; }));
    EXPECT_FALSE(changed([](GeDrawStateKey& k) { k.level_slope = 0x3F800000; }));
    EXPECT_FALSE(changed([](GeDrawStateKey& k) { k.level_address[3] = 0x04200000; })); // past max_level
}

TEST(TextureKey, WithoutMipmapsOnlyLevelZeroEnters) {
    GeDrawStateKey a = clut_texture();
    a.max_level = 7;
    GeDrawStateKey b = a;
    for (int i = 1; i < 8; ++i) {
        b.level_address[i] = 0x04110000 + 0x1000 * i;
        b.level_width[i] = 256 >> i;
    }
    EXPECT_EQ(compute_texture_key(a), compute_texture_key(b));
    // Mipmaps with a level-0 address of 0 count one level as well.
    a.mipmapped = b.mipmapped = true;
    EXPECT_EQ(compute_texture_key(a), compute_texture_key(b));
    a.level_address[0] = b.level_address[0] = 0x04100000;
    EXPECT_NE(compute_texture_key(a), compute_texture_key(b));
}

TEST(TextureKey, CachedSlotsAreSetOnlyForTexturedDraws) {
    GeDrawStateKey k = clut_texture();
    k.texture_key_hash = k.texture_key_hash_copy = 99;
    EXPECT_EQ(dx12_texture_key_hash(k), 99u);
    dx12_cache_texture_key(k);
    EXPECT_EQ(k.texture_key_hash, 0xd3b5abd5b02ac8eaull);
    EXPECT_EQ(k.texture_key_hash_copy, k.texture_key_hash);
    k.texture_enabled = false;
    dx12_cache_texture_key(k);
    EXPECT_EQ(k.texture_key_hash, 0u);
    EXPECT_EQ(k.texture_key_hash_copy, 0u);
    EXPECT_EQ(dx12_texture_key_hash(k), 0xd3b5abd5b02ac8eaull); // computed when the slot is empty
}

TEST(TextureContentHash, PinnedValues) {
    std::vector<std::uint8_t> counting(40), sevens(64);
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < sevens.size(); ++i) {
        sevens[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::uint8_t abcde[] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(texture_content_hash({}), 0xfdd9397d848335b9ull);
    EXPECT_EQ(texture_content_hash(abcde), 0x2298b1a7414c05b3ull);     // a tail word of 5 bytes
    EXPECT_EQ(texture_content_hash(counting), 0xd116c5f69ed7dc87ull);  // one block and one tail word
    EXPECT_EQ(texture_content_hash(sevens), 0xac66148fedc486c2ull);    // two blocks
}

TEST(TextureLevels, ExpectedBytes) {
    EXPECT_EQ(rgba_level_bytes(64, 32, 7), 4u * (64 * 32 + 32 * 16 + 16 * 8 + 8 * 4 + 4 * 2 + 2 * 1 + 1));
    EXPECT_EQ(rgba_level_bytes(1, 1, 8), 32u);
    EXPECT_EQ(rgba_level_bytes(4, 1, 3), 4u * (4 + 2 + 1));
    EXPECT_EQ(rgba_level_bytes(0xFFFFFFFF, 0xFFFFFFFF, 1), std::nullopt);
    EXPECT_EQ(rgba_level_bytes(0x7FFFFFFF, 0x7FFFFFFF, 2), std::nullopt);
}

} // namespace
} // namespace mox::test
