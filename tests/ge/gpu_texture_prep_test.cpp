// The native draw path's textures: the stored sizes, the block hash and its windows, the content hash over the
// levels, the hash and upload steps as the renderer answers, the placeholder for unusable levels, and uploads that
// equal the software decoder's texels. CTest runs these with parallel decoding off, with four raster threads, and
// with both timer switches on.
#include "ge/draw_state_key.h"
#include "ge/ge_phase_counters.h"
#include "ge/gpu_texture_prep.h"
#include "ge/realtime_speed_counters.h"
#include "ge/texture_decode.h"
#include "ge/texture_level.h"
#include "tests/ge/recording_renderer.h"
#include "tests/ge/vertex_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace mox::test {
namespace {

// The palette lies 0x100000 bytes above the texels. The largest fill at tex_area is 0x40000 bytes,
// so texel patterns do not overwrite the palette.
constexpr std::uint32_t tex_area = 0x08900000;
constexpr std::uint32_t clut_area = 0x08A00000;

// The step 73 is odd, so 256 bytes in a row hold each byte value once, and the seed shifts them
// all by the same amount. The hash constants below are computed over these bytes; changing the
// formula invalidates them.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed = 0) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>((i * 73 + seed * 29 + 5) & 0xFF);
    }
    return b;
}

class GpuTexturePrep : public VertexFixture {
protected:
    RecordingRenderer renderer;
    RecordingRendererScope scope{renderer};
    GeVertexLayout layout;

    // Level `level` of a texture: format, log2 sizes, buffer width and address.
    void set_level(std::uint32_t level, std::uint32_t log2_w, std::uint32_t log2_h, std::uint32_t bw,
                   std::uint32_t address) {
        // The address is split over two registers: bits 4-23 go here, and bits 24-27 go into bits
        // 16-19 of the buffer width register. For 0x08900000 that is 0x900000 and 0x080000. The
        // low four bits are dropped, so level addresses have to be multiples of 16.
        registers.words[0xA0 + level] = address & 0xFFFFF0;
        registers.words[0xA8 + level] = ((address >> 8) & 0x0F0000) | bw;
        registers.words[0xB8 + level] = log2_w | (log2_h << 8);
    }
    void set_texture(std::uint32_t format, std::uint32_t log2_w, std::uint32_t log2_h, std::uint32_t bw,
                     bool swizzled = false, std::uint32_t address = tex_area) {
        registers.words[0x1E] = 1;
        registers.words[0xC3] = format;
        // Replaces only the swizzle bit and keeps the maximum level, as set_mipmaps does the other
        // way round, so the two can be called in either order. Only level 0 is set here; tests
        // with mipmaps set the others themselves.
        registers.words[0xC2] = (registers.words[0xC2] & ~1u) | (swizzled ? 1 : 0);
        set_level(0, log2_w, log2_h, bw, address);
    }
    void set_mipmaps(std::uint32_t max_level) {
        // max_level is the highest level's number, so 3 means four levels. It has an effect only
        // together with bit 2 of register 0xC6, which the next statement sets.
        registers.words[0xC2] = (registers.words[0xC2] & 1) | (max_level << 16);
        registers.words[0xC6] |= 4;
    }
    // A CLUT of 256 8888 entries at clut_area.
    void set_clut() {
        registers.words[0xB0] = clut_area & 0xFFFFF0;
        registers.words[0xB1] = (clut_area >> 8) & 0x0F0000;
        registers.words[0xC5] = 3 | (0xFF << 8);
        for (std::uint32_t i = 0; i < 256; ++i) {
            // The 256 entries are all different, so a wrong palette index changes the decoded
            // texel. Entry 1 is 0x80030507.
            memory.write32(clut_area + i * 4, 0x80000000u | (i * 0x030507u));
        }
    }
    void fill(std::uint32_t address, std::size_t n, std::uint32_t seed = 0) {
        const std::vector<std::uint8_t> b = pattern(n, seed);
        memory.copy_in(address, b.data(), b.size());
    }
    GeDrawStateKey key() {
        // The prim word is a list of three vertices. The key is rebuilt from the current
        // registers, memory and renderer answers, so a test changes one of them and calls this
        // again to see the effect.
        GeDrawStateKey k = fill_draw_state_key(registers, 0x30003, layout);
        prepare_draw_texture_key(memory, registers, k);
        return k;
    }
    // Every texel of the first `levels` levels as the software path fetches them, level after level.
    std::vector<std::uint32_t> software_texels(std::uint32_t levels) {
        // This is the reference the uploads are compared with. It lists texels by level, then row,
        // then column without padding, so it matches only if the uploaded bytes are packed in the
        // same order.
        std::vector<std::uint32_t> texels;
        for (std::uint32_t i = 0; i < levels; ++i) {
            const GeTextureLevel level = make_texture_level(registers, i);
            for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(level.height); ++y) {
                for (std::uint32_t x = 0; x < level.width; ++x) {
                    texels.push_back(fetch_texel(memory, level, x, y));
                }
            }
        }
        return texels;
    }
    static std::vector<std::uint32_t> as_texels(const std::vector<std::uint8_t>& bytes) {
        // Four bytes make a texel. The memcpy reads them without relying on the vector's
        // alignment.
        std::vector<std::uint32_t> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
        return texels;
    }
};

TEST(GpuTextureSizes, StoredBytesByFormat) {
    struct Case {
        std::uint32_t format;
        bool swizzled;
        std::uint32_t bw, h;
        std::uint64_t bytes;
    };
    // Swizzled levels round each row up to 16 bytes and the height up to 8 rows. A 32-bit level 5
    // wide and 3 high therefore takes 32 x 8 = 256 bytes instead of 60. DXT levels round both
    // sizes up to 4 texels, and formats above 10 give 0.
    for (const Case& c : {
             Case{4, true, 32, 8, 128},      // swizzled CLUT4 32 x 8: 8 rows of 16 bytes
             Case{8, false, 64, 64, 2048},   // DXT1 64 x 64: 16 x 16 blocks of 8 bytes
             Case{8, true, 64, 64, 2048},    // DXT ignores the swizzle
             Case{0, false, 10, 3, 60},      // 16-bit texels
             Case{0, true, 10, 3, 256},      // rows 20 -> 32 bytes, 3 -> 8 rows
             Case{6, false, 7, 2, 28},       // CLUT16 is 16-bit
             Case{3, false, 5, 3, 60},       // 32-bit
             Case{7, true, 5, 3, 256},       // rows 20 -> 32 bytes
             Case{4, false, 3, 5, 10},       // CLUT4 rows of ceil(3 / 2) bytes
             Case{5, true, 1, 1, 128},       // one whole block
             Case{9, false, 5, 5, 64},       // DXT3: 2 x 2 blocks of 16
             Case{10, false, 4, 1, 16},      // DXT5: a partial block row
             Case{11, false, 64, 64, 0},     // not a format
             Case{15, true, 64, 64, 0},
         }) {
        EXPECT_EQ(gpu_texture_level_bytes(c.format, c.swizzled, c.bw, c.h), c.bytes)
            << "format " << c.format << " swizzled " << c.swizzled << " " << c.bw << " x " << c.h;
    }
}

// Values worked out by hand from the rule (a second implementation, not this one).
TEST(GpuTextureBlockHash, KnownValues) {
    // With no bytes the start value comes back unchanged, and the pointer may be null because
    // nothing is read.
    EXPECT_EQ(texture_block_hash(nullptr, 0), 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(texture_block_hash(pattern(5).data(), 5), 0xba0280a71426a768ull);
    EXPECT_EQ(texture_block_hash(pattern(4096).data(), 4096), 0x8dcc34dad8c98d16ull);
    EXPECT_EQ(texture_block_hash(pattern(4100).data(), 4100), 0xe0fff5a49e2d7ec0ull);
}

// 4,096 bytes are hashed whole; 4,100 by 16 windows, the first from byte 0 and the last over 4,067-4,099.
TEST(GpuTextureBlockHash, WholeUpTo4096ThenWindows) {
    const auto changes = [](std::size_t n, std::size_t at) {
        std::vector<std::uint8_t> b = pattern(n);
        const std::uint64_t before = texture_block_hash(b.data(), n);
        // Flips a single bit, so the answer says whether that byte takes part in the hash at all.
        b[at] ^= 0x40;
        return texture_block_hash(b.data(), n) != before;
    };
    for (const std::size_t at : {0u, 2000u, 4066u, 4095u}) {
        EXPECT_TRUE(changes(4096, at)) << at;
    }
    // 63 and 64, 240 and 241, and 4,066 and 4,067 are pairs on either side of a window's edge.
    // Together with the next loop they fail if a window moves or changes its length by one byte
    // there.
    for (const std::size_t at : {0u, 63u, 241u, 4067u, 4099u}) {
        EXPECT_TRUE(changes(4100, at)) << at;
    }
    // These bytes lie between windows. A change in such a gap keeps the old hash, which is what
    // hashing a large level by samples costs.
    for (const std::size_t at : {64u, 240u, 2000u, 4066u}) {
        EXPECT_FALSE(changes(4100, at)) << at;
    }
}

TEST_F(GpuTexturePrep, ContentHashFoldsEachLevelsSize) {
    fill(tex_area, 4096);
    set_texture(3, 4, 4, 16); // 16 x 16, 1,024 bytes
    EXPECT_EQ(guest_texture_hash(memory, registers, 1), 0x70ea3180a4094eb4ull);
    const std::uint64_t square = guest_texture_hash(memory, registers, 1);
    // Stored bytes follow the buffer width and the height, not the texture width: 16 x 16 x 4 is
    // 1,024 as before. The block hash is the same, so only the folded size can tell the two
    // textures apart.
    set_texture(3, 5, 4, 16); // the same 1,024 bytes, 32 texels wide
    const std::uint64_t wide = guest_texture_hash(memory, registers, 1);
    set_texture(3, 4, 3, 32); // the same 1,024 bytes as 16 x 8 of buffer width 32
    const std::uint64_t flat = guest_texture_hash(memory, registers, 1);
    EXPECT_NE(square, wide);
    EXPECT_NE(square, flat);
    EXPECT_NE(wide, flat);
}

TEST_F(GpuTexturePrep, LevelsThatCannotBeReadHashToZero) {
    set_mipmaps(3);
    set_texture(3, 4, 4, 16, false, 0);
    // The higher levels get ordinary sizes, so address 0 is the only thing that makes them
    // unreadable.
    for (std::uint32_t i = 1; i < 4; ++i) {
        set_level(i, 4, 4, 16, 0);
    }
    // Without a refresh the hash would be 0 for another reason, and the checks below would prove
    // nothing.
    renderer.needs_refresh = true;
    EXPECT_EQ(key().texture_hash, 0u) << "all addresses 0";
    set_texture(3, 4, 4, 16, false, ram_end - 512); // 1,024 bytes past the end of RAM
    EXPECT_EQ(key().texture_hash, 0u);
    set_texture(11, 4, 4, 16); // not a format
    EXPECT_EQ(key().texture_hash, 0u);
    // Only level 0 is repaired; levels 1 to 3 still have address 0. One readable level is enough
    // for a hash that is not 0.
    set_texture(3, 4, 4, 16);
    EXPECT_NE(key().texture_hash, 0u);
}

TEST_F(GpuTexturePrep, HashStepFollowsTheRenderer) {
    fill(tex_area, 1024);
    set_texture(5, 4, 4, 16);
    set_clut();
    renderer.texture_key = 0xABCDEF;
    GeDrawStateKey k = key();
    EXPECT_EQ(k.clut_hash, compute_clut_hash(memory, k));
    EXPECT_NE(k.clut_hash, 0u);
    EXPECT_EQ(k.texture_key_hash, 0xABCDEFu);
    EXPECT_EQ(k.texture_hash, guest_texture_hash(memory, registers, 1));
    EXPECT_NE(k.texture_hash, 0u);

    // When the renderer wants no refresh, the content hash is skipped and stays 0, while the key
    // hash is still filled in. A 0 here therefore does not mean that the texture is unreadable.
    renderer.needs_refresh = false; // looked at this frame already
    k = key();
    EXPECT_EQ(k.texture_hash, 0u);
    EXPECT_EQ(k.texture_key_hash, 0xABCDEFu);

    renderer.needs_refresh = true;
    registers.words[0x1E] = 0;
    k = fill_draw_state_key(registers, 0x30003, layout);
    // A stale value that has to be overwritten. With texturing off the step must set the hash to 0
    // rather than leave the field alone.
    k.texture_hash = 77;
    hash_draw_texture(memory, registers, k);
    EXPECT_EQ(k.texture_hash, 0u) << "texturing off";
}

TEST_F(GpuTexturePrep, MipmapsGiveEveryLevelUnlessARenderTarget) {
    set_texture(3, 5, 5, 32);
    set_mipmaps(3);
    std::uint32_t address = tex_area;
    // The sizes are 32, 16, 8 and 4 texels square. Level 0 takes exactly 0x1000 bytes, the
    // distance between levels, so none overlaps the next, and each has its own seed.
    for (std::uint32_t i = 0; i < 4; ++i) {
        set_level(i, 5 - i, 5 - i, 32 >> i, address);
        fill(address, (std::size_t{32} >> i) * (32 >> i) * 4, i);
        address += 0x1000;
    }
    const std::uint32_t last_level = tex_area + 0x3000;
    const std::uint64_t four = key().texture_hash;
    // Level 3 is only 64 bytes and is hashed whole, so one flipped bit must show. In a level over
    // 4,096 bytes the bit could fall between two windows.
    memory.write8(last_level, memory.read8(last_level) ^ 1);
    EXPECT_NE(key().texture_hash, four) << "level 3 is hashed";

    upload_draw_texture(memory, registers, key());
    ASSERT_EQ(renderer.textures.size(), 1u);
    const RecordingRenderer::TextureCall& call = renderer.textures[0];
    EXPECT_TRUE(call.moved);
    EXPECT_EQ(call.width, 32u);
    EXPECT_EQ(call.height, 32u);
    EXPECT_EQ(call.levels, 4u);
    EXPECT_EQ(as_texels(call.bytes), software_texels(4));

    // The registers still describe four levels, but the renderer now answers that the texture is a
    // render target. That limits both the hash and the upload to level 0, so the same flip in
    // level 3 goes unnoticed.
    renderer.render_target = true;
    const std::uint64_t one = key().texture_hash;
    memory.write8(last_level, memory.read8(last_level) ^ 1);
    EXPECT_EQ(key().texture_hash, one) << "a render target hashes level 0 only";
    upload_draw_texture(memory, registers, key());
    ASSERT_EQ(renderer.textures.size(), 2u);
    EXPECT_EQ(renderer.textures[1].levels, 1u);
    EXPECT_EQ(renderer.textures[1].bytes.size(), 32u * 32 * 4);

    renderer.render_target = false;
    const GeDrawStateKey k = key();
    EXPECT_EQ(gpu_texture_level_count(k, false), 4u);
    set_mipmaps(7);
    EXPECT_EQ(gpu_texture_level_count(key(), false), 8u);
    // The maximum level of 7 stays in register 0xC2. Without the mipmap bit it is ignored and the
    // count falls back to 1.
    registers.words[0xC6] &= ~4u; // not mipmapped, whatever the maximum level
    EXPECT_EQ(gpu_texture_level_count(key(), false), 1u);
}

TEST_F(GpuTexturePrep, UnusableLevelsTakeThePlaceholder) {
    struct Case {
        const char* what;
        std::uint32_t format, log2_w, log2_h, max_level;
    };
    // Sizes are given as powers of two, so 12 means 4,096. At 32768 x 32768 the four-byte texels
    // come to 2^32 bytes, a size that wraps to 0 in 32 bits. The second case has usable levels 0
    // and 1 and shows that one bad level rejects the whole texture.
    for (const Case& c : {
             Case{"width 4096", 3, 12, 4, 0},
             Case{"height 4096 at level 2", 3, 4, 4, 2},
             Case{"32768 x 32768", 3, 15, 15, 0},
             Case{"format 12", 12, 4, 4, 0},
         }) {
        // Resets the mipmap bits and levels of the previous case, which set_texture on its own
        // would leave in place.
        registers = GeRegisterFile{};
        set_texture(c.format, c.log2_w, c.log2_h, 16);
        if (c.max_level != 0) {
            set_mipmaps(c.max_level);
            set_level(1, 3, 3, 8, tex_area);
            set_level(2, 2, 12, 4, tex_area);
        }
        renderer.textures.clear();
        upload_draw_texture(memory, registers, key());
        // The renderer is still called once for an unusable texture, with size 0 x 0 and no bytes.
        // That call stands for the placeholder, so leaving it out would be a different result.
        ASSERT_EQ(renderer.textures.size(), 1u) << c.what;
        EXPECT_FALSE(renderer.textures[0].moved) << c.what;
        EXPECT_EQ(renderer.textures[0].width, 0u) << c.what;
        EXPECT_EQ(renderer.textures[0].height, 0u) << c.what;
        EXPECT_TRUE(renderer.textures[0].bytes.empty()) << c.what;
    }
    // 2048 is still usable.
    registers = GeRegisterFile{};
    // The largest accepted width, 2^11, with a height of 2^0 = 1: one row of 2,048 four-byte
    // texels.
    set_texture(3, 11, 0, 2048);
    renderer.textures.clear();
    upload_draw_texture(memory, registers, key());
    ASSERT_EQ(renderer.textures.size(), 1u);
    EXPECT_TRUE(renderer.textures[0].moved);
    EXPECT_EQ(renderer.textures[0].bytes.size(), 2048u * 4);
}

TEST_F(GpuTexturePrep, NoUploadUnlessTexturedAndAsked) {
    set_texture(3, 4, 4, 16);
    // The texture is enabled but the renderer does not ask for it. The second half reverses this,
    // and one check at the end covers both, so neither call may leave a record.
    renderer.lookup_for_draw = false;
    upload_draw_texture(memory, registers, key());
    renderer.lookup_for_draw = true;
    registers.words[0x1E] = 0;
    upload_draw_texture(memory, registers, key());
    EXPECT_TRUE(renderer.textures.empty());
}

// The uploaded levels equal the software path's texels: CLUT4 through its palette path, DXT1, 5551, and swizzled
// levels, each large enough to decode over the raster pool when the switches allow it.
TEST_F(GpuTexturePrep, UploadEqualsTheSoftwareDecoder) {
    set_clut();
    struct Case {
        const char* what;
        std::uint32_t format, log2_w, log2_h, bw;
        bool swizzled;
    };
    for (const Case& c : {
             Case{"CLUT4 256 x 128", 4, 8, 7, 256, false},
             Case{"CLUT4 odd buffer width", 4, 8, 7, 255, false},
             Case{"DXT1 128 x 128", 8, 7, 7, 128, false},
             Case{"DXT5 64 x 64", 10, 6, 6, 64, false},
             Case{"5551 128 x 128", 1, 7, 7, 128, false},
             Case{"swizzled 8888 64 x 256", 3, 6, 8, 64, true},
             Case{"swizzled CLUT4 256 x 128", 4, 8, 7, 256, true},
             Case{"swizzled CLUT8 32 x 8", 5, 5, 3, 32, true},
             Case{"wider than its buffer", 3, 6, 2, 16, false},
         }) {
        // 0x40000 bytes cover the largest case, 64 x 256 x 4 = 0x10000, with room to spare. The
        // format is the seed, so cases of different formats do not decode the same bytes.
        fill(tex_area, 0x40000, c.format);
        set_texture(c.format, c.log2_w, c.log2_h, c.bw, c.swizzled);
        renderer.textures.clear();
        upload_draw_texture(memory, registers, key());
        ASSERT_EQ(renderer.textures.size(), 1u) << c.what;
        const RecordingRenderer::TextureCall& call = renderer.textures[0];
        EXPECT_TRUE(call.moved) << c.what;
        EXPECT_EQ(call.width, 1u << c.log2_w) << c.what;
        EXPECT_EQ(call.height, 1u << c.log2_h) << c.what;
        EXPECT_EQ(call.levels, 1u) << c.what;
        // In the last case 64 texels are read from rows of 16, so each row runs on into the
        // following ones. Both decoders have to do that in the same way.
        EXPECT_EQ(as_texels(call.bytes), software_texels(1)) << c.what;
    }
}

TEST_F(GpuTexturePrep, ALevelPartlyOutsideMemoryDecodesWhitePastTheEnd) {
    // Rows are 64 bytes, so the first eight lie in the last 512 bytes of RAM and the other eight
    // lie past its end. The content hash of such a level is 0, yet it is still uploaded.
    set_texture(3, 4, 4, 16, false, ram_end - 512);
    fill(ram_end - 512, 512);
    upload_draw_texture(memory, registers, key());
    ASSERT_EQ(renderer.textures.size(), 1u);
    const std::vector<std::uint32_t> texels = as_texels(renderer.textures[0].bytes);
    EXPECT_EQ(texels, software_texels(1));
    EXPECT_EQ(texels.back(), 0xFFFFFFFFu);
}

// The hash step's time goes to the realtime texture-hash counter, the upload's to both texture-upload counters,
// each only while its switch is on.
TEST_F(GpuTexturePrep, TimesGoToTheirCounters) {
    // Each round hashes and decodes 256 KiB, and there are twenty of them, so that the timers have
    // something to measure and a counter that is on grows.
    set_texture(3, 8, 8, 256);
    fill(tex_area, 256 * 256 * 4);
    // The counters are shared by the whole process and may already hold time from earlier tests,
    // so only their growth is compared.
    const std::uint64_t hash_before = realtime_speed_accumulators.texture_hash_ns.load();
    const std::uint64_t upload_before = realtime_speed_accumulators.texture_upload_ns.load();
    const std::uint64_t phase_before = ge_phase_counters.texture_upload_ns;
    for (int i = 0; i < 20; ++i) {
        upload_draw_texture(memory, registers, key());
    }
    const bool realtime = realtime_speed_diag_enabled();
    // The comparison works in both directions: the counter has to grow while its switch is on and
    // must not move while it is off.
    EXPECT_EQ(realtime_speed_accumulators.texture_hash_ns.load() > hash_before, realtime);
    EXPECT_EQ(realtime_speed_accumulators.texture_upload_ns.load() > upload_before, realtime);
    EXPECT_EQ(ge_phase_counters.texture_upload_ns > phase_before, ge_phase_diag_enabled());
}

} // namespace
} // namespace mox::test
