// The attribute readers: indices with and without a host view, texture coordinates, vectors and colours, the morph
// blend of colours, the material fallback and the bone-matrix blend.
#include "ge/vertex_readers.h"
#include "tests/ge/vertex_fixture.h"

#include <limits>
#include <string>

namespace mox::test {
namespace {

// Each case puts known bytes at the fixture's guest address, calls one reader on them and compares
// the result exactly. The fixture tests share guest memory, and the morph and bone tests also
// share the matrix state, so their order matters: a vertex and its weights or matrices go in
// before the read. Where a reader needs a layout, it is decoded from a vertex-type word, which
// fixes the offsets and stride the bytes must follow.
class VertexReaders : public VertexFixture {};

TEST_F(VertexReaders, IndexFormatsWithAndWithoutAHostView) {
    put8(vertex_area, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67});
    struct Case {
        std::uint32_t format, i, expected;
    };
    // Format 0 has no index data and returns i itself. The others read little-endian elements of
    // 1, 2 or 4 bytes: format 2, index 3 takes bytes 6 and 7, DC FE, as 0xFEDC.
    const Case cases[] = {
        {0, 7, 7}, {1, 0, 0x10}, {1, 5, 0xBA}, {2, 1, 0x7654}, {2, 3, 0xFEDC}, {3, 0, 0x76543210}, {3, 2, 0x67452301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " index " << c.i);
        GeIndexStream guest{&memory, nullptr, vertex_area, c.format};
        EXPECT_EQ(read_vertex_index(guest, c.i), c.expected);
        // The host view spans all 12 bytes because format 3, index 2 reads bytes 8 to 11. Both
        // routes must agree.
        GeIndexStream host{&memory, memory.host_pointer(vertex_area, 12), vertex_area, c.format};
        EXPECT_EQ(read_vertex_index(host, c.i), c.expected);
    }
}

TEST_F(VertexReaders, TextureCoordinatesScaleOnlyOutsideThroughMode) {
    put8(vertex_area, {200, 64});
    put16(vertex_area + 4, {49152, 16384});
    putf(vertex_area + 8, {300.5f, -2.0f});
    struct Case {
        std::uint32_t offset, format;
        bool through;
        float u, v;
    };
    // Integers divide by 128 or 32768 outside through mode: 200 / 128 = 1.5625. They are unsigned:
    // 200 and 49152 would come out negative if sign-extended. Floats pass unchanged in both modes,
    // and format 0 gives (0, 0).
    const Case cases[] = {
        {0, 1, false, 1.5625f, 0.5f}, {0, 1, true, 200, 64},        {4, 2, false, 1.5f, 0.5f},
        {4, 2, true, 49152, 16384},   {8, 3, false, 300.5f, -2.0f}, {8, 3, true, 300.5f, -2.0f},
        {8, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " through " << c.through);
        const Vec2 t = read_texcoords(memory, vertex_area + c.offset, c.format, c.through);
        EXPECT_EQ(t.x, c.u);
        EXPECT_EQ(t.y, c.v);
    }
}

// The divisors are the same powers of two for positive and negative values, so the lowest integer
// gives exactly -1 while the highest stays just below 1. Floats are neither scaled nor clamped,
// hence 1e30.
TEST_F(VertexReaders, VectorsAreSignedAndScaled) {
    put16(vertex_area, {-32768, 0, 32767});
    put8(vertex_area + 8, {0x80, 0x40, 0x7F});
    putf(vertex_area + 12, {1.25f, -8.0f, 1e30f});
    const Vec3 n16 = read_vec3(memory, vertex_area, 2);
    EXPECT_EQ(n16.x, -1.0f);
    EXPECT_EQ(n16.y, 0.0f);
    EXPECT_EQ(n16.z, 32767.0f / 32768.0f);
    const Vec3 n8 = read_vec3(memory, vertex_area + 8, 1);
    EXPECT_EQ(n8.x, -1.0f);
    EXPECT_EQ(n8.y, 0.5f);
    EXPECT_EQ(n8.z, 127.0f / 128.0f);
    const Vec3 f = read_vec3(memory, vertex_area + 12, 3);
    EXPECT_EQ(f.x, 1.25f);
    EXPECT_EQ(f.y, -8.0f);
    EXPECT_EQ(f.z, 1e30f);
    const Vec3 none = read_vec3(memory, vertex_area + 12, 0);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
}

// Red sits in the lowest bits of source and result. Format 0 is 565 and has no alpha, so it comes
// out opaque; 1 is 5551, 2 is 4444, and an unknown format gives opaque white.
TEST(ExpandRgb16, TheThreeFormatsAndAnUnknownOne) {
    EXPECT_EQ(expand_rgb16(0x8000, 1), 0xFF000000u);
    EXPECT_EQ(expand_rgb16(0x001F, 0), 0xFF0000FFu);
    EXPECT_EQ(expand_rgb16(0xF00F, 2), 0xFF0000FFu);
    EXPECT_EQ(expand_rgb16(0x1234, 3), 0xFFFFFFFFu);
    // Channels widen by repeating their top bits: 565 green 0x21 is 0x86, 5551 blue 0x10 is 0x84.
    EXPECT_EQ(expand_rgb16(0x21 << 5, 0), 0xFF008600u);
    EXPECT_EQ(expand_rgb16(0x10 << 10, 1), 0x00840000u);
    EXPECT_EQ(expand_rgb16(0x5A3C, 2), 0x55AA33CCu);
}

// One halfword, 0x001F, goes through three formats: 4 is opaque red, 5 is red with its alpha bit
// clear, and 6 splits it into red F and green 1. Formats without colour data give white.
TEST_F(VertexReaders, ColourFormats) {
    put16(vertex_area, {0x001F});
    put32(vertex_area + 4, {0x80402010});
    EXPECT_EQ(read_vertex_color(memory, vertex_area, 4), 0xFF0000FFu);
    EXPECT_EQ(read_vertex_color(memory, vertex_area, 5), 0x000000FFu);
    EXPECT_EQ(read_vertex_color(memory, vertex_area, 6), 0x000011FFu);
    EXPECT_EQ(read_vertex_color(memory, vertex_area + 4, 7), 0x80402010u);
    EXPECT_EQ(read_vertex_color(memory, vertex_area, 3), 0xFFFFFFFFu);
    EXPECT_EQ(read_vertex_color(memory, vertex_area, 0), 0xFFFFFFFFu);
}

TEST_F(VertexReaders, MorphedColourTruncatesAndAbsentColourIsTheMaterial) {
    GeVertexLayout l;
    std::string error;
    ASSERT_TRUE(decode_vertex_type((7 << 2) | (2 << 7) | (1 << 18), l, error)); // 8888 colour, two targets
    // The colour takes bytes 0 to 3 and the 16-bit position 4 to 9; the end, 10, rounds up to 12
    // for the colour's alignment. The second target's colour is therefore at +12.
    ASSERT_EQ(l.stride, 12u);
    put32(vertex_area, {0xFF0000FF});
    put32(vertex_area + 12, {0x00FF0000});
    set_morph_weight(0, 0.5f);
    set_morph_weight(1, 0.5f);
    // 127.5 per channel truncates to 127 (red and alpha from target 0, blue from target 1).
    EXPECT_EQ(vertex_color_or_material(memory, vertex_area, l, matrices, 0, 0), 0x7F7F007Fu);
    set_morph_weight(0, 2.0f);
    set_morph_weight(1, -1.0f); // red 510 clamps to 255, blue -255 to 0
    EXPECT_EQ(vertex_color_or_material(memory, vertex_area, l, matrices, 0, 0), 0xFF0000FFu);

    // Colour format 3 stores nothing, so the material answers: the low 24 bits of the first word,
    // and only the low byte of the alpha word, 0x1C0 giving C0.
    ASSERT_TRUE(decode_vertex_type(0x10C, l, error));
    EXPECT_EQ(vertex_color_or_material(memory, vertex_area, l, matrices, 0xAB112233, 0x1C0), 0xC0112233u);
}

TEST_F(VertexReaders, BoneMatrixBlend) {
    GeVertexLayout l;
    std::string error;
    ASSERT_TRUE(decode_vertex_type((3 << 7) | (1 << 9) | (2 << 14), l, error)); // three 8-bit weights
    const float inf = std::numeric_limits<float>::infinity();
    set_matrix(GeMatrixState::bones, {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 3});
    // Infinity times a zero weight is NaN, so bone 1 must be skipped, not multiplied in.
    set_matrix(GeMatrixState::bones + 12, {inf, inf, inf, inf, inf, inf, inf, inf, inf, inf, inf, inf});
    set_matrix(GeMatrixState::bones + 24, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    put8(vertex_area, {64, 0, 32}); // 0.5, 0 (bone 1 left out), 0.25
    const Matrix43 m = blend_bone_matrix(memory, vertex_area, l, matrices);
    // The weights are not normalised to 1. A diagonal entry is 0.5 x 2 + 0.25 x 4 = 2, another
    // rotation entry 0.25 x 4 = 1, and the first translation 0.5 x 1 + 0.25 x 4 = 1.5.
    const Matrix43 expected{2, 1, 1, 1, 2, 1, 1, 1, 2, 1.5f, 2, 2.5f};
    EXPECT_EQ(m, expected);

    // A layout without weights must give the identity, whatever the bone matrices still hold.
    ASSERT_TRUE(decode_vertex_type(0x180, l, error));
    EXPECT_EQ(blend_bone_matrix(memory, vertex_area, l, matrices), (Matrix43{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
}

} // namespace
} // namespace mox::test
