// The draw-state key: its fields from the registers, the scissor and mip-level rules, the CLUT hash over every
// entry a texel lookup can reach, and the batch state of a clear.
#include "ge/clut.h"
#include "ge/draw_state_key.h"
#include "ge/texture_level.h"
#include "tests/ge/vertex_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace mox::test {
namespace {

constexpr std::uint32_t clut_area = 0x08900000;

class DrawStateKey : public VertexFixture {
protected:
    GeVertexLayout layout;

    // Builds a new key on each call from the registers, memory and layout as they are at that
    // moment, so a test changes one of them and calls again.
    GeDrawStateKey key(std::uint32_t prim = 0) { return build_draw_state_key(memory, registers, prim, layout); }

    // A CLUT texture (format 5) with its palette at clut_area.
    void set_clut(std::uint32_t format, std::uint32_t shift, std::uint32_t mask, std::uint32_t start) {
        registers.words[0xC3] = 5;
        // The address is split over two registers: the low 24 bits go here, and bits 24 to 27 go
        // to bits 16 to 19 of the next one. For clut_area these are 0x900000 and 0x080000.
        registers.words[0xB0] = clut_area & 0xFFFFF0;
        registers.words[0xB1] = (clut_area >> 8) & 0x0F0000;
        // The start is stored in units of 16 entries, so it has to be a multiple of 16: 0x1F0 is
        // stored as 31.
        registers.words[0xC5] = format | (shift << 2) | (mask << 8) | ((start / 16) << 16);
    }
    void fill_clut() {
        // 2048 bytes hold 512 entries of the widest format, 4 bytes each. The pattern gives
        // neighbouring bytes different values, so reading at a wrong offset shows in the hash.
        for (std::uint32_t i = 0; i < 2048; ++i) {
            memory.write8(clut_area + i, (i * 37 + 11) & 0xFF);
        }
    }
    // One FNV-1a step, xor before multiply, but over a whole value instead of a byte. The unsigned
    // product wraps at 32 bits, as the hash needs.
    static std::uint32_t fnv(std::uint32_t hash, std::uint32_t value) { return (hash ^ value) * 0x01000193u; }
};

TEST_F(DrawStateKey, FieldsComeFromTheirRegisters) {
    auto& r = registers.words;
    r[0x12] = 0x80011F;
    r[0x9C] = 0xE88014; // bits outside 0x1FFFF0 dropped
    r[0x9D] = 0x0201FF; // width 0x1FC
    // The two low bits of the width are dropped: 0x1FF becomes 0x1FC.
    r[0xD2] = 3;
    r[0xC9] = 0x010103;
    r[0xCA] = 0x123456;
    r[0xC2] = 0x020001;
    r[0xC6] = 0x000106; // mag linear, mipmapped, mip linear
    r[0xC8] = 0xFE0002; // slope mode, bias -2
    r[0xD0] = 0x3F8000;
    // The upper address bits come from the buffer-width register of the same level: 0x09 from 0xA8
    // joined with 0x123450 gives 0x09123450.
    r[0xA0] = 0x12345F;
    r[0xA8] = 0x090000; // buffer width 0 reads as 1
    r[0xA1] = 0x200000;
    r[0xA9] = 0x000040;
    // Sizes are stored as powers of two: 9 gives a width of 512 and 8 a height of 256. A level
    // whose register is 0 is therefore 1 texel wide, as level 7 shows below.
    r[0xB8] = 0x0809;
    r[0xC7] = 0x100;
    r[0xD4] = 0x00C810; // x1 16, y1 50
    r[0x1E] = 1;
    r[0xDF] = 0x000523;
    r[0xE0] = 0xABCDEF;
    r[0xE8] = 0x00FF00;
    r[0xE9] = 0x80;
    // From the low byte up: function 6, reference 0x40, mask 0x7F.
    r[0xDB] = 0x7F4006;
    r[0xE7] = 1; // depth writes masked
    r[0xDE] = 5;
    set_float(0xCD, 100.0f);
    set_float(0xCE, 0.25f);
    layout.through = true;

    const GeDrawStateKey k = key(0x0300C8);
    EXPECT_EQ(k.prim_type, 3u);
    EXPECT_EQ(k.vertex_count, 200u);
    EXPECT_EQ(k.vertex_type, 0x80011Fu);
    // 0xE88014 masked with 0x1FFFF0 is 0x088010, placed in video memory at 0x04000000.
    EXPECT_EQ(k.framebuffer_address, 0x04088010u);
    EXPECT_EQ(k.framebuffer_width, 0x1FCu);
    EXPECT_EQ(k.framebuffer_format, 3u);
    EXPECT_EQ(k.texture_function, 3u);
    EXPECT_TRUE(k.texture_alpha);
    EXPECT_TRUE(k.texture_double);
    EXPECT_EQ(k.texture_env_color, 0x123456u);
    EXPECT_TRUE(k.swizzled);
    EXPECT_EQ(k.max_level, 2u);
    EXPECT_FALSE(k.min_linear);
    EXPECT_TRUE(k.mag_linear);
    EXPECT_TRUE(k.mag_linear_copy);
    EXPECT_TRUE(k.mipmapped);
    EXPECT_TRUE(k.mip_linear);
    EXPECT_EQ(k.level_mode, 2u);
    EXPECT_EQ(k.level_bias, -2);
    EXPECT_EQ(k.level_slope, 0x3F800000u);
    EXPECT_EQ(k.constant_level, 0u); // not constant mode
    EXPECT_EQ(k.level_address[0], 0x09123450u);
    EXPECT_EQ(k.level_buffer_width[0], 1u);
    EXPECT_EQ(k.level_address[1], 0x00200000u);
    EXPECT_EQ(k.level_buffer_width[1], 0x40u);
    EXPECT_EQ(k.level_width[0], 512u);
    EXPECT_EQ(k.level_height[0], 256u);
    EXPECT_EQ(k.level_width[7], 1u);
    EXPECT_EQ(k.texture_address, k.level_address[0]);
    EXPECT_EQ(k.texture_buffer_width, 1u);
    EXPECT_EQ(k.texture_width, 512u);
    EXPECT_EQ(k.texture_height, 256u);
    EXPECT_FALSE(k.clamp_u);
    EXPECT_TRUE(k.clamp_v);
    EXPECT_EQ(k.scissor_x1, 16u);
    EXPECT_EQ(k.scissor_y1, 50u);
    EXPECT_TRUE(k.through_mode);
    EXPECT_FALSE(k.hud_scissor_adjusted);
    EXPECT_TRUE(k.texture_enabled);
    EXPECT_FALSE(k.blend_enabled);
    EXPECT_EQ(k.blend_equation, 5u);
    EXPECT_EQ(k.blend_src, 3u);
    EXPECT_EQ(k.blend_dst, 2u);
    EXPECT_EQ(k.blend_fixed_a, 0xABCDEFu);
    EXPECT_EQ(k.write_mask, 0x8000FF00u);
    EXPECT_EQ(k.alpha_test_func, 6u);
    EXPECT_EQ(k.alpha_ref, 0x40u);
    EXPECT_EQ(k.alpha_mask, 0x7Fu);
    EXPECT_FALSE(k.depth_write_enabled);
    EXPECT_EQ(k.depth_func, 5u);
    EXPECT_EQ(k.fog_end, 100.0f);
    EXPECT_EQ(k.fog_scale, 0.25f);
    EXPECT_EQ(k.clut_hash, 0u); // not a CLUT format
    EXPECT_EQ(k.texture_hash, 0u);
    EXPECT_EQ(k.texture_key_hash, 0u);

    r[0xE7] = 0;
    EXPECT_TRUE(key().depth_write_enabled);
}

TEST_F(DrawStateKey, ScissorEndDefaultsToTheFramebuffer) {
    struct Case {
        std::uint32_t scissor2, fbw, x2, y2;
    };
    // Only a register that is 0 as a whole falls back to the framebuffer width less 1 and to 271.
    // 0x0FFC00 has 0 in its x field, yet that 0 is used as it stands.
    const Case cases[] = {
        {0, 512, 511, 271}, {0x043DDF, 512, 479, 271}, {0, 1024, 1023, 271}, {0x0FFC00, 512, 0, 1023}};
    for (const Case& c : cases) {
        registers.words[0xD5] = c.scissor2;
        registers.words[0x9D] = c.fbw;
        const GeDrawStateKey k = key();
        EXPECT_EQ(k.scissor_x2, c.x2) << std::hex << c.scissor2;
        EXPECT_EQ(k.scissor_y2, c.y2) << std::hex << c.scissor2;
    }
}

TEST_F(DrawStateKey, ConstantLevelFromTexLevel) {
    struct Case {
        std::uint32_t texlevel, max_level;
        bool mip_linear;
        std::int32_t bias;
        std::uint32_t level;
    };
    // The bias is a signed byte in sixteenths of a level. Without blending between levels, a half
    // is added before the floor, so the nearest level is taken.
    const Case cases[] = {
        {0xF00001, 3, false, -16, 0}, // -16/16 + 0.5 = -0.5, floor -1, clamped to 0
        {0x300001, 2, false, 48, 2},  // 3.5, floor 3, clamped to 2
        {0x180001, 3, false, 24, 2},  // 1.5 + 0.5
        {0x180001, 3, true, 24, 1},   // 1.5, floor 1
        {0x300000, 3, false, 48, 0},  // automatic mode
        {0x300001, 0, false, 48, 0},  // no levels above 0
    };
    for (const Case& c : cases) {
        registers.words[0xC8] = c.texlevel;
        registers.words[0xC2] = c.max_level << 16;
        registers.words[0xC6] = 4 | (c.mip_linear ? 2 : 0);
        const GeDrawStateKey k = key();
        EXPECT_EQ(k.level_bias, c.bias) << std::hex << c.texlevel;
        EXPECT_EQ(k.constant_level, c.level) << std::hex << c.texlevel;
        // The separate function must agree with the key, since both state the same rule.
        EXPECT_EQ(constant_level(registers), c.level) << std::hex << c.texlevel;
    }
    registers.words[0xC6] = 0; // no mipmaps
    registers.words[0xC8] = 0x300001;
    EXPECT_EQ(key().constant_level, 0u);
}

TEST_F(DrawStateKey, ClutHashTakesWholeWordsAndASixteenBitTail) {
    fill_clut();
    set_clut(1, 0, 0x0F, 0); // 16 entries, 32 bytes
    std::uint32_t want = 0x811C9DC5u;
    for (std::uint32_t i = 0; i < 8; ++i) {
        want = fnv(want, memory.read32(clut_area + 4 * i));
    }
    const GeDrawStateKey k = key();
    EXPECT_EQ(k.clut_address, clut_area);
    EXPECT_EQ(k.clut_hash, want);

    // The hash covers the block up to the highest index, 14, although this mask can never give an
    // odd index.
    set_clut(1, 0, 0x0E, 0); // 15 entries, 30 bytes
    want = 0x811C9DC5u;
    for (std::uint32_t i = 0; i < 7; ++i) {
        want = fnv(want, memory.read32(clut_area + 4 * i));
    }
    // Seven words take 28 bytes; the last entry is hashed as one 16-bit value, so nothing past the
    // block is read.
    want = fnv(want, memory.read16(clut_area + 28));
    EXPECT_EQ(key().clut_hash, want);
}

TEST_F(DrawStateKey, ClutHashCoversTheEntriesPastTheFirst256) {
    fill_clut();
    // 32-bit entries from 0x1F0 are read from entry 0xF0 on: sixteen entries.
    set_clut(3, 0, 0xFF, 0x1F0);
    // The index is combined with the start by OR, so all 256 index values land on 0xF0 to 0xFF,
    // bytes 960 to 1023 of the palette.
    std::uint32_t want = 0x811C9DC5u;
    for (std::uint32_t i = 0; i < 16; ++i) {
        want = fnv(want, memory.read32(clut_area + 0xF0 * 4 + 4 * i));
    }
    EXPECT_EQ(key().clut_hash, want);

    // 16-bit entries from 256: a change to entry 300 changes the hash.
    set_clut(2, 0, 0xFF, 0x100);
    const std::uint32_t before = key().clut_hash;
    memory.write16(clut_area + 300 * 2, memory.read16(clut_area + 300 * 2) ^ 1);
    EXPECT_NE(key().clut_hash, before);
}

// Every entry that lookup_clut reads, changed, changes the hash.
TEST_F(DrawStateKey, ClutHashSeesEveryEntryALookupReaches) {
    struct Case {
        std::uint32_t format, shift, mask, start;
    };
    const Case cases[] = {{3, 0, 0xFF, 0x1F0}, {3, 4, 0x3F, 0x0C0}, {1, 0, 0xFF, 0x100}, {0, 2, 0x0E, 0x1F0},
                          {2, 0, 0x0A, 0x020}, {3, 0, 0x00, 0x110}, {0, 0, 0xFF, 0x000}};
    fill_clut();
    for (const Case& c : cases) {
        set_clut(c.format, c.shift, c.mask, c.start);
        // Made from the same registers as the key, so the lookup and the hash work with the same
        // palette settings.
        const GeTextureLevel level = make_texture_level(registers, 0);
        const std::uint32_t base_hash = key().clut_hash;
        ASSERT_NE(base_hash, 0u);
        int reached = 0;
        for (std::uint32_t e = 0; e < 512; ++e) {
            const std::uint32_t at = clut_area + e * level.clut_entry_size;
            std::vector<std::uint32_t> before(256);
            for (std::uint32_t m = 0; m < 256; ++m) {
                // Shifting m left undoes the shift inside the lookup, so the 256 values try every
                // index before the mask.
                before[m] = lookup_clut(memory, level, m << c.shift);
            }
            // Flips the top and bottom bits of the entry's first byte; the same xor after the
            // check restores it for the next round.
            memory.write8(at, memory.read8(at) ^ 0x81);
            bool seen = false;
            for (std::uint32_t m = 0; m < 256 && !seen; ++m) {
                seen = lookup_clut(memory, level, m << c.shift) != before[m];
            }
            // Entries that no lookup reaches are not judged: the hash may cover them or not.
            if (seen) {
                ++reached;
                EXPECT_NE(key().clut_hash, base_hash) << "entry " << e << " start " << c.start << " mask " << c.mask;
            }
            memory.write8(at, memory.read8(at) ^ 0x81);
        }
        // Guards against a case in which no entry is ever reached and nothing is checked.
        EXPECT_GT(reached, 0);
    }
}

TEST_F(DrawStateKey, ClutHashIsZeroWithoutAClutInMemory) {
    fill_clut();
    set_clut(3, 0, 0xFF, 0);
    registers.words[0xC3] = 3; // not a CLUT format
    EXPECT_EQ(key().clut_hash, 0u);
    registers.words[0xC3] = 7;
    EXPECT_NE(key().clut_hash, 0u);
    registers.words[0xB0] = 0;
    registers.words[0xB1] = 0; // address 0
    EXPECT_EQ(key().clut_hash, 0u);
    // 256 entries of 4 bytes from 0x400 below the end of RAM: the block runs past it.
    const std::uint32_t near_end = ram_end - 0x400 + 0x10;
    // The palette starts 0x3F0 bytes before the end of RAM, so 1024 bytes would run 16 past it.
    registers.words[0xB0] = near_end & 0xFFFFF0;
    registers.words[0xB1] = (near_end >> 8) & 0x0F0000;
    EXPECT_EQ(key().clut_hash, 0u);
    // The highest index is 251, so 252 entries take exactly 0x3F0 bytes. set_clut also resets the
    // address, which is why it is written again below.
    set_clut(3, 0, 0xFB, 0); // 252 entries end with RAM
    registers.words[0xB0] = near_end & 0xFFFFF0;
    registers.words[0xB1] = (near_end >> 8) & 0x0F0000;
    EXPECT_NE(key().clut_hash, 0u);
}

TEST_F(DrawStateKey, ClearModeBatchState) {
    auto& r = registers.words;
    r[0x1E] = r[0x21] = r[0x22] = r[0x23] = r[0x1F] = 1;
    r[0xE7] = 1; // depth writes masked outside the clear
    r[0xE8] = 0x0000FF;
    r[0xD5] = 0x043DDF;
    // Bit 0 turns clear mode on; bits 8, 9 and 10 choose colour, alpha and depth.
    r[0xD3] = 0x501; // clear colour and depth, keep alpha
    const GeDrawStateKey k = key();
    const GeDrawStateKey s = draw_batch_state(k);
    // A set bit protects, so only alpha is kept. The mask 0x0000FF from the register plays no part
    // in a clear.
    EXPECT_EQ(s.write_mask, 0xFF000000u);
    EXPECT_TRUE(s.depth_write_enabled);
    EXPECT_FALSE(s.depth_test_enabled);
    EXPECT_FALSE(s.texture_enabled);
    EXPECT_FALSE(s.blend_enabled);
    EXPECT_FALSE(s.alpha_test_enabled);
    EXPECT_FALSE(s.fog_enabled);
    EXPECT_EQ(s.scissor_x2, 479u);
    EXPECT_TRUE(s.clear_mode);

    r[0xD3] = 0x201; // alpha only, no depth
    const GeDrawStateKey a = draw_batch_state(key());
    EXPECT_EQ(a.write_mask, 0x00FFFFFFu);
    EXPECT_FALSE(a.depth_write_enabled);

    r[0xD3] = 0x700; // the bits without clear mode change nothing
    const GeDrawStateKey n = key();
    EXPECT_EQ(draw_batch_state(n), n);
}

} // namespace
} // namespace mox::test
