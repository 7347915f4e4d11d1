// Texture decoding: every format in the plain and swizzled layouts, the CLUT rules, the DXT blocks, levels outside
// guest memory, the row decode with its CLUT4 palette path, and one golden image per format. Every decode is run with
// and without host views and must give the same texels.
#include "ge/clut.h"
#include "ge/texture_decode.h"
#include "tests/ge/vertex_fixture.h"
#include "tests/support/png_writer.h"
#include "tests/support/scoped_env.h"

#include <filesystem>
#include <vector>

namespace mox::test {
namespace {

// The three areas lie 1 MiB apart, far more than the few KiB a test writes, so texels, palette and
// swizzled copy can't overwrite one another.
constexpr std::uint32_t tex_area = 0x08900000;
constexpr std::uint32_t clut_area = 0x08A00000;
constexpr std::uint32_t swizzle_area = 0x08B00000;

class TextureDecode : public VertexFixture {
protected:
    // Sizes are in texels, and bw is the stored row length, which may be larger or smaller than
    // the width. The CLUT starts as 32-bit entries with the index used as it is; tests that need
    // other rules call set_clut afterwards.
    GeTextureLevel level(std::uint32_t format, std::uint32_t width, std::int32_t height, std::uint32_t bw,
                         std::uint32_t address = tex_area) {
        GeTextureLevel l;
        l.texture_address = address;
        l.clut_address = clut_area;
        l.width = width;
        l.height = height;
        l.buffer_width = bw;
        l.format = format;
        set_clut(l, 3, 0, 0xFF, 0);
        return l;
    }
    static void set_clut(GeTextureLevel& l, std::uint32_t format, std::uint8_t shift, std::uint32_t mask,
                         std::uint32_t offset) {
        l.clut_format = format;
        l.clut_shift = shift;
        l.clut_mask = mask;
        l.clut_offset = offset;
        // 256 entries of 4 bytes and 512 entries of 2 bytes both take 1,024 bytes, which is why
        // the tests fill that much of clut_area for either kind.
        l.clut_index_limit = format == 3 ? 255 : 511;
        l.clut_entry_size = format == 3 ? 4 : 2;
    }
    // The level's texels through guest memory, and checks that host views give the same.
    std::vector<std::uint32_t> decode(const GeTextureLevel& l) {
        // A texel that the row decode skipped would keep this filler in both buffers and pass the
        // comparison of the two; the fetch_texel loop below is what exposes it.
        std::vector<std::uint32_t> guest(std::size_t{l.width} * l.height, 0x12345678);
        GeTextureLevel plain = l;
        // Clears views the caller may have attached, so that this pass really goes through guest
        // memory.
        plain.host_data = nullptr;
        plain.host_clut = nullptr;
        // Both row numbers are inclusive, so the last is height - 1.
        decode_texture_rows(make_texture_decode_job(memory, plain, guest.data()), 0, l.height - 1);
        GeTextureLevel viewed = l;
        // Attaching may leave host_data null, for example where the level runs past the end of
        // RAM. The second decode then has to fall back to guest reads and still agree.
        attach_texture_views(memory, viewed);
        std::vector<std::uint32_t> host(guest.size(), 0x12345678);
        decode_texture_rows(make_texture_decode_job(memory, viewed, host.data()), 0, l.height - 1);
        EXPECT_EQ(host, guest) << "host views differ from guest reads";
        for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(l.height); ++y) {
            for (std::uint32_t x = 0; x < l.width; ++x) {
                EXPECT_EQ(fetch_texel(memory, viewed, x, y), guest[y * l.width + x]);
            }
        }
        return guest;
    }
    void fill_pattern(std::uint32_t address, std::uint32_t bytes, std::uint32_t seed) {
        // 73 is odd, so any 256 consecutive bytes hold each value once. The seed shifts the start:
        // seed 9 begins with 266 & 0xFF = 10, then 83.
        for (std::uint32_t i = 0; i < bytes; ++i) {
            memory.write8(address + i, (i * 73 + seed * 29 + 5) & 0xFF);
        }
    }
    // A DXT colour block: indices per row, then colour 0 and colour 1 (565, red in the top bits).
    void put_color_block(std::uint32_t a, std::uint16_t c0, std::uint16_t c1, std::uint32_t index_rows) {
        // Guest words are little-endian, so the lowest byte of index_rows is row 0, and its lowest
        // two bits are the leftmost texel.
        put32(a, {index_rows});
        put16(a + 4, {c0, c1});
    }
    // The plain image at tex_area stored as the swizzled layout: blocks of 16 bytes x 8 rows, 128 bytes each, left
    // to right and top to bottom.
    void swizzle(std::uint32_t row_bytes, std::uint32_t rows) {
        // A partly filled block still takes 128 bytes. For 4 rows of 4 bytes, 16 bytes come from
        // the image and the other 112 are written as zero, which keeps later blocks in place.
        const std::uint32_t blocks_per_row = (row_bytes + 15) / 16;
        std::uint32_t out = swizzle_area;
        for (std::uint32_t by = 0; by < (rows + 7) / 8; ++by) {
            for (std::uint32_t bx = 0; bx < blocks_per_row; ++bx) {
                for (std::uint32_t r = 0; r < 8; ++r) {
                    for (std::uint32_t c = 0; c < 16; ++c) {
                        const std::uint32_t x = bx * 16 + c, y = by * 8 + r;
                        const bool inside = x < row_bytes && y < rows;
                        memory.write8(out++, inside ? memory.read8(tex_area + y * row_bytes + x) : 0);
                    }
                }
            }
        }
    }
};

TEST_F(TextureDecode, SwizzledTexelOffsets) {
    GeTextureLevel l = level(3, 8, 16, 8);
    l.swizzled = true;
    EXPECT_EQ(texel_byte_offset(l, 5, 9), 404u); // (1 x 2 + 1) x 128 + 16 + 4
    put32(tex_area + 404, {0xCAFEF00D});
    EXPECT_EQ(fetch_texel(memory, l, 5, 9), 0xCAFEF00Du);
    l.format = 4; // CLUT4: byte column 2 of row 1 in block 0
    // Two CLUT4 texels share a byte, so x = 5 lies in byte 2, and row 1 of a block adds 16.
    EXPECT_EQ(texel_byte_offset(l, 5, 1), 18u);
    l.swizzled = false;
    EXPECT_EQ(texel_byte_offset(l, 5, 1), 6u); // 1 x 4 + 2
}

TEST_F(TextureDecode, EveryFormatPlainAndSwizzledAlike) {
    struct Case {
        std::uint32_t format, bits;
    };
    const Case cases[] = {{0, 16}, {1, 16}, {2, 16}, {3, 32}, {4, 4}, {5, 8}, {6, 16}, {7, 32}};
    fill_pattern(clut_area, 1024, 9);
    for (const Case& c : cases) {
        for (const std::uint32_t size : {4u, 8u}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " size " << size);
            const std::uint32_t bw = size * 2; // rows wider than the level
            // Must follow the buffer width, not the level's width, because swizzle has to copy the
            // padding too. For 8888 at size 8, the 16 texels take 64 bytes, or four blocks across.
            const std::uint32_t row_bytes = (bw * c.bits + 7) / 8;
            fill_pattern(tex_area, row_bytes * size, c.format);
            GeTextureLevel l = level(c.format, size, static_cast<std::int32_t>(size), bw);
            const std::vector<std::uint32_t> plain = decode(l);
            swizzle(row_bytes, size);
            l.texture_address = swizzle_area;
            l.swizzled = true;
            // The swizzled copy holds the same texels, so the plain result serves as the expected
            // value and no table per format is needed.
            EXPECT_EQ(decode(l), plain);
        }
    }
}

TEST_F(TextureDecode, DirectFormatValues) {
    put16(tex_area, {0x001F, 0x8000, 0xF00F, 0x07E0});
    // Red is in the low bits of a 565 texel and in the lowest byte of the result, with alpha in
    // the top byte. Five set bits widen to 0xFF, not 0xF8.
    EXPECT_EQ(fetch_texel(memory, level(0, 4, 1, 4), 0, 0), 0xFF0000FFu);
    EXPECT_EQ(fetch_texel(memory, level(0, 4, 1, 4), 3, 0), 0xFF00FF00u);
    EXPECT_EQ(fetch_texel(memory, level(1, 4, 1, 4), 1, 0), 0xFF000000u);
    EXPECT_EQ(fetch_texel(memory, level(2, 4, 1, 4), 2, 0), 0xFF0000FFu);
    put32(tex_area + 16 * 4 + 8, {0x80402010}); // texel (2, 1) of buffer width 16
    EXPECT_EQ(fetch_texel(memory, level(3, 4, 4, 16), 2, 1), 0x80402010u);
}

TEST_F(TextureDecode, ClutIndicesAndTheirRules) {
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Each entry carries its own number, so a decoded colour shows directly which entry was
        // read.
        put32(clut_area + 4 * i, {0xFF000000u | i});
    }
    put8(tex_area, {0x21, 0x43});
    GeTextureLevel l = level(4, 4, 1, 4);
    // The low nibble is the left texel: 0x21 gives entry 1, then entry 2.
    EXPECT_EQ(decode(l), (std::vector<std::uint32_t>{0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}));
    put16(tex_area, {0x1FF});
    l.format = 6;
    EXPECT_EQ(fetch_texel(memory, l, 0, 0), 0xFF0000FFu); // 0x1FF limited to 0xFF in CLUT format 3
    struct Case {
        std::uint8_t shift;
        std::uint32_t mask, offset, index, entry;
    };
    // The index is shifted, masked, joined with the offset and then cut to the limit. For 0xAB
    // with mask 0x0F and offset 0x10, that is 0x0B, then 0x1B. With mask 0 and offset 0x1F0, only
    // the offset is left, and the limit 255 cuts it to 0xF0.
    const Case cases[] = {
        {0, 0xFF, 0, 0x1FF, 0xFF},  {4, 0x0F, 0, 0xAB, 0x0A},     {0, 0x0F, 0x10, 0xAB, 0x1B},
        {8, 0xFF, 0, 0xCD00, 0xCD}, {0, 0x00, 0x1F0, 0x55, 0xF0}, {31, 0xFF, 0, 0x80000000u, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        set_clut(l, 3, c.shift, c.mask, c.offset);
        EXPECT_EQ(lookup_clut(memory, l, c.index), 0xFF000000u | c.entry);
        attach_texture_views(memory, l);
        EXPECT_EQ(lookup_clut(memory, l, c.index), 0xFF000000u | c.entry);
        // Drops the CLUT view, so that the next case's first lookup reads guest memory again.
        l.host_clut = nullptr;
    }
    // 16-bit entries reach index 511.
    put16(clut_area + 2 * 0x1F5, {0x001F});
    set_clut(l, 0, 0, 0xFF, 0x1F0);
    EXPECT_EQ(lookup_clut(memory, l, 0x05), 0xFF0000FFu);
    // The mask removes the upper bits before the offset is joined: 0x305 & 0xFF = 0x05, which
    // again gives entry 0x1F5.
    EXPECT_EQ(lookup_clut(memory, l, 0x305), 0xFF0000FFu);
}

TEST_F(TextureDecode, Clut4OfOddWidthWritesNothingPastTheRow) {
    for (std::uint32_t i = 0; i < 16; ++i) {
        put32(clut_area + 4 * i, {0xFF000000u | (i * 0x11)});
    }
    put8(tex_area, {0x9A, 0xBC, 0xDE});
    // The high nibble of each byte is padding. If the palette path wrote both nibbles of a pair,
    // the last byte, 0xDE, would put entry 0xD into out[3], the spare element after the three
    // texels.
    GeTextureLevel l = level(4, 1, 3, 2); // one texel per row, one byte per stored row
    for (const bool views : {false, true}) {
        SCOPED_TRACE(views);
        GeTextureLevel v = l;
        if (views) {
            attach_texture_views(memory, v);
        }
        std::vector<std::uint32_t> out(4, 0x55555555);
        const TextureDecodeJob job = make_texture_decode_job(memory, v, out.data());
        // The palette path is chosen only when the views are attached, so the loop covers both
        // paths.
        EXPECT_EQ(job.clut4_fast_path, views);
        decode_texture_rows(job, 0, 2);
        EXPECT_EQ(out, (std::vector<std::uint32_t>{0xFF0000AA, 0xFF0000CC, 0xFF0000EE, 0x55555555}));
    }
}

TEST_F(TextureDecode, Clut4PalettePathMatchesTheGeneralPath) {
    fill_pattern(clut_area, 1024, 3);
    fill_pattern(tex_area, 4096, 4);
    for (const bool swizzled : {false, true}) {
        GeTextureLevel l = level(4, 64, 32, 72);
        l.swizzled = swizzled;
        // Shifting a 4-bit index right by 2 leaves 0 to 3, so the sixteen indices share entries
        // 0x40 to 0x43. The palette path must apply these rules just as the general one does.
        set_clut(l, 1, 2, 0x3F, 0x40);
        attach_texture_views(memory, l);
        std::vector<std::uint32_t> fast(64 * 32), general(64 * 32);
        TextureDecodeJob job = make_texture_decode_job(memory, l, fast.data());
        ASSERT_TRUE(job.clut4_fast_path);
        // Decoding in two parts checks that a call can start at a later row and still write to
        // that row's place in the output, as a decode split between threads needs.
        decode_texture_rows(job, 0, 15);
        decode_texture_rows(job, 16, 31);
        // Reusing the job with only the path and output changed keeps the level and its views
        // identical for both decodes.
        job.clut4_fast_path = false;
        job.output = general.data();
        decode_texture_rows(job, 0, 31);
        EXPECT_EQ(fast, general) << swizzled;
    }
}

TEST_F(TextureDecode, Dxt1FourAndThreeColourBlocks) {
    // Row 0 uses indices 0, 1, 2, 3.
    const std::uint32_t rows = 0b11100100;
    put_color_block(tex_area, 0xF800, 0x001F, rows); // red over blue: four colours
    const GeTextureLevel l = level(8, 4, 4, 4);
    std::vector<std::uint32_t> t = decode(l);
    // DXT endpoints are widened by shifting alone, so full red is 31 << 3 = 0xF8, unlike the 0xFF
    // of a plain 565 texel.
    EXPECT_EQ(t[0], 0xFF0000F8u);
    EXPECT_EQ(t[1], 0xFFF80000u);
    EXPECT_EQ(t[2], 0xFF5200A5u); // (2 x 248 + 0) x 21846 >> 16 = 165, (0 + 248) x 21846 >> 16 = 82
    EXPECT_EQ(t[3], 0xFFA50052u);
    EXPECT_EQ(t[4], 0xFF0000F8u);                    // row 1: all index 0
    put_color_block(tex_area, 0x001F, 0xF800, rows); // colour 0 below colour 1: three colours
    t = decode(l);
    EXPECT_EQ(t[2], 0xFF7C007Cu); // the mean
    // In a three-colour block index 3 is transparent black, with alpha zero as well.
    EXPECT_EQ(t[3], 0x00000000u);
    put_color_block(tex_area, 0x07E0, 0x07E0, rows); // equal colours: three colours too
    t = decode(l);
    EXPECT_EQ(t[2], 0xFF00FC00u);
    EXPECT_EQ(t[3], 0x00000000u);
}

TEST_F(TextureDecode, Dxt3AlphaNibbles) {
    put_color_block(tex_area, 0x001F, 0xF800, 0b11100100);
    // The alpha words follow the eight colour bytes, one per row with the left texel in the lowest
    // nibble. 0x0F5A therefore reads A, 5, F, 0, and each nibble is doubled: A becomes 0xAA.
    put16(tex_area + 8, {0x0F5A, 0, 0, 0xF000});
    const std::vector<std::uint32_t> t = decode(level(9, 4, 4, 4));
    EXPECT_EQ(t[0] >> 24, 0xAAu);
    EXPECT_EQ(t[1] >> 24, 0x55u);
    EXPECT_EQ(t[2] >> 24, 0xFFu);
    EXPECT_EQ(t[3] >> 24, 0x00u);
    EXPECT_EQ(t[15] >> 24, 0xFFu);
    EXPECT_EQ(t[3] & 0xFFFFFF, 0x5200A5u); // four colours even with colour 0 below colour 1
}

TEST_F(TextureDecode, Dxt5AlphaTables) {
    // Texels 0-7 of the block take alpha indices 0-7.
    std::uint64_t indices = 0;
    for (std::uint64_t i = 0; i < 8; ++i) {
        // Three bits per texel, lowest first, so the first byte is 1 << 3 | 2 << 6 = 0x88. Texels
        // 8 to 15 stay at index 0 and aren't checked.
        indices |= i << (3 * i);
    }
    const GeTextureLevel l = level(10, 4, 4, 4);
    struct Case {
        std::uint32_t a0, a1;
        std::uint32_t table[8];
    };
    // With a0 above a1, six steps lie between them: index 2 is 6 x 255 / 7 = 218, rounded down.
    // Otherwise there are four, index 2 being 255 / 5 = 51, and indices 6 and 7 are fixed at 0 and
    // 255.
    const Case cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a0);
        for (std::uint32_t i = 0; i < 6; ++i) {
            memory.write8(tex_area + 8 + i, static_cast<std::uint32_t>(indices >> (8 * i)) & 0xFF);
        }
        // The two end values come after the six index bytes, in the last two bytes of the block.
        put8(tex_area + 14, {c.a0, c.a1});
        const std::vector<std::uint32_t> t = decode(l);
        for (std::uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(t[i] >> 24, c.table[i]) << i;
        }
    }
}

TEST_F(TextureDecode, DxtBlocksOfABufferWidth) {
    // Buffer width 12: three blocks per row; texel (4, 4) lies in block 4.
    GeTextureLevel l = level(8, 8, 8, 12);
    // Block 4 is one row of three blocks plus one. DXT1 blocks take 8 bytes, giving 32, and DXT5
    // blocks take 16, giving 64. The swizzled flag must not change a DXT offset.
    EXPECT_EQ(texel_byte_offset(l, 4, 4), 32u);
    l.format = 10;
    EXPECT_EQ(texel_byte_offset(l, 4, 4), 64u);
    l.swizzled = true;
    EXPECT_EQ(texel_byte_offset(l, 4, 4), 64u);
}

TEST_F(TextureDecode, OutsideGuestMemoryAndUnknownFormatsAreWhite) {
    const std::vector<std::uint32_t> white(16, 0xFFFFFFFF);
    for (const std::uint32_t format : {0u, 3u, 4u, 5u, 7u, 8u, 10u}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(decode(level(format, 4, 4, 4, 0x00010000)), white);
    }
    // Puts varied bytes under the level, so that white can only come from the format being
    // unknown.
    fill_pattern(tex_area, 64, 1);
    for (const std::uint32_t format : {11u, 12u, 15u}) {
        EXPECT_EQ(decode(level(format, 4, 4, 4)), white);
    }
    // A CLUT outside guest memory gives white texels too.
    GeTextureLevel l = level(5, 4, 4, 4);
    // The texel bytes themselves are readable here; only the palette lookup fails.
    l.clut_address = 0x00020000;
    EXPECT_EQ(decode(l), white);
    // A level that starts in RAM and runs past its end: the texels inside are read, the rest are white.
    l = level(3, 4, 4, 4, ram_end - 24);
    // 24 bytes hold six 32-bit texels, so texel 5 is the last one inside RAM and texel 6 the first
    // outside.
    put32(ram_end - 24, {1, 2, 3, 4, 5, 6});
    const std::vector<std::uint32_t> t = decode(l);
    EXPECT_EQ(t[0], 1u);
    EXPECT_EQ(t[5], 6u);
    EXPECT_EQ(t[6], 0xFFFFFFFFu);
    EXPECT_EQ(t[15], 0xFFFFFFFFu);
}

TEST_F(TextureDecode, AViewCoversWhatTheLevelReachesAndNoMore) {
    struct Case {
        const char* what;
        std::uint32_t format, width, height, bw;
        bool swizzled;
        std::uint64_t extent;
    };
    // The extent is the end of the furthest byte a texel touches, not rows times row size. For
    // clut4, a row of 9 texels takes 5 bytes, and texel 7 of row 1 is in byte 5 + 3, so the extent
    // is 9.
    const Case cases[] = {
        {"8888", 3, 8, 4, 16, false, (3 * 16 + 7) * 4 + 4},
        {"wider than the buffer", 3, 1024, 1, 1, false, 4096},
        {"clut4", 4, 8, 2, 9, false, 5 + 3 + 1},
        {"swizzled 16-bit", 0, 16, 16, 16, true, (1 * 2 + 1) * 128 + 7 * 16 + 15 + 1},
        {"dxt5", 10, 8, 8, 8, false, 4 * 16},
        {"format 11", 11, 8, 8, 8, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeTextureLevel l = level(c.format, c.width, static_cast<std::int32_t>(c.height), c.bw);
        l.swizzled = c.swizzled;
        EXPECT_EQ(texture_level_extent(l), c.extent);
    }
    // 1,024 texels of buffer width 1 near the end of RAM: 4,096 bytes reach past it, so there is no view even
    // though buffer width x 4 + 128 rows of height + 8 would fit.
    GeTextureLevel l = level(3, 1024, 1, 1, ram_end - 2048);
    attach_texture_views(memory, l);
    EXPECT_EQ(l.host_data, nullptr);
    EXPECT_EQ(l.host_data_size, 0u);
    memory.write32(ram_end - 4, 0x11223344);
    const std::vector<std::uint32_t> t = decode(l);
    // Texel 511 occupies the last four bytes of RAM, at 2,044 from the start, so the fallback must
    // still read it although the level has no view.
    EXPECT_EQ(t[511], 0x11223344u);
    EXPECT_EQ(t[512], 0xFFFFFFFFu);
    // 512 texels end exactly at the end of RAM, the largest level that may still have a view at
    // this address.
    l = level(3, 512, 1, 1, ram_end - 2048);
    attach_texture_views(memory, l);
    EXPECT_NE(l.host_data, nullptr);
    EXPECT_EQ(l.host_data_size, 2048u);
}

TEST_F(TextureDecode, LevelsFromTheRegisters) {
    registers.words[0xA2] = 0x123456;
    registers.words[0xAA] = 0x090000 | 0x7FF;
    registers.words[0xBA] = 0x0A03;
    registers.words[0xB0] = 0xABCDEF;
    registers.words[0xB1] = 0x0F0000;
    registers.words[0xC3] = 0x15;
    registers.words[0xC5] = 0x1F3F00 | (3 << 2) | 2;
    registers.words[0xC2] = 1;
    registers.words[0xC6] = 0x100;
    registers.words[0xC7] = 0x101;
    const GeTextureLevel l = make_texture_level(registers, 2);
    // The upper address bits come from the buffer width register, giving 0x09123456, and the low
    // four bits are then cleared. The CLUT address is joined and aligned the same way.
    EXPECT_EQ(l.texture_address, 0x09123450u);
    EXPECT_EQ(l.clut_address, 0x0FABCDE0u);
    EXPECT_EQ(l.width, 8u);
    EXPECT_EQ(l.height, 1024);
    EXPECT_EQ(l.buffer_width, 0x7FFu);
    EXPECT_EQ(l.format, 5u);
    EXPECT_EQ(l.clut_format, 2u);
    EXPECT_EQ(l.clut_shift, 3u);
    EXPECT_EQ(l.clut_mask, 0x3Fu);
    // The offset field counts in steps of 16 entries: 0x1F x 16 = 0x1F0.
    EXPECT_EQ(l.clut_offset, 0x1F0u);
    EXPECT_EQ(l.clut_index_limit, 511u);
    EXPECT_EQ(l.clut_entry_size, 2u);
    EXPECT_TRUE(l.swizzled && l.bilinear && l.clamp_u && l.clamp_v);
    registers.words[0xAA] = 0;
    // A buffer width of zero is raised to 1, so a level made from the registers never has rows of
    // no length.
    EXPECT_EQ(make_texture_level(registers, 2).buffer_width, 1u);
}

TEST(TextureDecodeSwitch, ParallelDecode) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    // Unset means on. Only an empty value or exactly "0" turns it off; the text isn't parsed as a
    // number, so "00" and "0x" leave it on.
    const Case cases[] = {{std::nullopt, true}, {"", false}, {"0", false}, {"0x", true}, {"00", true}, {"1", true}};
    for (const Case& c : cases) {
        // Some platforms can't hold a variable with an empty value, so that case is skipped there.
        if (c.value && c.value->empty() && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        SCOPED_TRACE(c.value.value_or("(unset)"));
        if (c.value && c.value->empty()) {
            orvix::test::set_env_empty("ORVIX_GE_PARALLEL_TEXTURE_DECODE");
        } else {
            orvix::test::set_env("ORVIX_GE_PARALLEL_TEXTURE_DECODE", c.value);
        }
        EXPECT_EQ(read_texture_decode_parallel_setting(), c.on);
    }
    // The environment belongs to the whole process, so the variable is removed again to keep the
    // last case's value from reaching later tests.
    orvix::test::set_env("ORVIX_GE_PARALLEL_TEXTURE_DECODE", std::nullopt);
}

TEST_F(TextureDecode, GoldenImagePerFormat) {
    // Indexed by format number and used in the golden file names, so both the order and the
    // spelling must match the stored images.
    const char* names[] = {"565", "5551", "4444", "8888", "clut4", "clut8", "clut16", "clut32", "dxt1", "dxt3", "dxt5"};
    fill_pattern(clut_area, 1024, 11);
    for (std::uint32_t format = 0; format < 11; ++format) {
        SCOPED_TRACE(names[format]);
        fill_pattern(tex_area, 2048, format);
        GeTextureLevel l = level(format, 16, 16, 16);
        // Formats 4 to 7 get CLUT formats 0 to 3, so the four indexed images together cover every
        // CLUT entry format.
        set_clut(l, format % 4, 0, 0xFF, 0);
        std::vector<std::uint32_t> t = decode(l);
        // On a little-endian host the texel words lie in memory as red, green, blue, alpha bytes,
        // so they can be passed on as image bytes without conversion.
        orvix::test::expect_matches_golden(reinterpret_cast<const std::uint8_t*>(t.data()), 16, 16,
                                           std::filesystem::path(MOX_GOLDEN_DIR) /
                                               (std::string("texture_") + names[format] + ".png"),
                                           std::filesystem::path(MOX_TEST_OUTPUT_DIR));
    }
}

} // namespace
} // namespace mox::test
