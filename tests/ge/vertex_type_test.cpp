// The vertex-type word as a layout: attribute offsets and strides, the through bit, morph targets, the failure of
// position format 0 and the per-thread cache.
#include "ge/vertex_type.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace mox::test {
namespace {

GeVertexLayout decode(std::uint32_t word) {
    GeVertexLayout l;
    std::string error;
    EXPECT_TRUE(decode_vertex_type(word, l, error)) << std::hex << word;
    return l;
}

bool same(const GeVertexLayout& a, const GeVertexLayout& b) {
    return a.vertex_type == b.vertex_type && a.texcoord_format == b.texcoord_format &&
           a.color_format == b.color_format && a.normal_format == b.normal_format &&
           a.position_format == b.position_format && a.weight_format == b.weight_format &&
           a.index_format == b.index_format && a.weight_count == b.weight_count && a.morph_count == b.morph_count &&
           a.weight_offset == b.weight_offset && a.texcoord_offset == b.texcoord_offset &&
           a.color_offset == b.color_offset && a.normal_offset == b.normal_offset &&
           a.position_offset == b.position_offset && a.stride == b.stride && a.vertex_size == b.vertex_size &&
           a.through == b.through;
}

TEST(VertexType, AttributeOffsetsAndStrides) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t texcoord, color, normal, position, stride;
    };
    const Case cases[] = {
        // 8-bit texture coordinates, 5551 colour, 16-bit position
        {"0x115", 0x115, 0, 2, 4, 4, 10},
        // float texture coordinates, 8888 colour, float position
        {"float uv 8888 float xyz", 3 | (7 << 2) | (3 << 7), 0, 8, 12, 12, 24},
        // three 8-bit weights, 16-bit texture coordinates, 16-bit position
        {"3 u8 weights", 2 | (2 << 7) | (1 << 9) | (2 << 14), 4, 8, 8, 8, 14},
        // colour format 3 takes no bytes
        {"0x10C", 0x10C, 0, 0, 0, 0, 6},
        // 8-bit normal after 565 colour: the normal is not aligned, the float position is
        {"s8 normal float xyz", (4 << 2) | (1 << 5) | (3 << 7), 0, 0, 2, 8, 20},
        // 8-bit everything: alignment 1, the end is the stride
        {"all 8-bit", 1 | (1 << 5) | (1 << 7), 0, 2, 2, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GeVertexLayout l = decode(c.word);
        EXPECT_EQ(l.weight_offset, 0u);
        EXPECT_EQ(l.texcoord_offset, c.texcoord);
        EXPECT_EQ(l.color_offset, c.color);
        EXPECT_EQ(l.normal_offset, c.normal);
        EXPECT_EQ(l.position_offset, c.position);
        EXPECT_EQ(l.stride, c.stride);
        EXPECT_EQ(l.vertex_size, c.stride);
        EXPECT_FALSE(l.through);
    }
}

TEST(VertexType, FieldsOfTheWord) {
    const GeVertexLayout l = decode(0x115 | (3 << 9) | (2 << 11) | (7 << 14) | (7 << 18));
    EXPECT_EQ(l.texcoord_format, 1u);
    EXPECT_EQ(l.color_format, 5u);
    EXPECT_EQ(l.position_format, 2u);
    EXPECT_EQ(l.weight_format, 3u);
    EXPECT_EQ(l.index_format, 2u);
    EXPECT_EQ(l.weight_count, 8u);
    EXPECT_EQ(l.morph_count, 8u);
    // 8 float weights (32 bytes), then u8 uv at 32, colour at 34, position at 36, stride 44 (aligned to 4)
    EXPECT_EQ(l.texcoord_offset, 32u);
    EXPECT_EQ(l.position_offset, 36u);
    EXPECT_EQ(l.stride, 44u);
    EXPECT_EQ(l.vertex_size, 44u * 8);
}

TEST(VertexType, ThroughBitLeavesTheLayoutAlone) {
    const GeVertexLayout plain = decode(0x180);
    const GeVertexLayout through = decode(0x800000 | 0x180);
    EXPECT_TRUE(through.through);
    EXPECT_FALSE(plain.through);
    GeVertexLayout expected = plain;
    expected.vertex_type = 0x800180;
    expected.through = true;
    EXPECT_TRUE(same(through, expected));
}

TEST(VertexType, EightMorphTargetsOfStrideTen) {
    const GeVertexLayout l = decode(0x115 | (7 << 18));
    EXPECT_EQ(l.morph_count, 8u);
    EXPECT_EQ(l.stride, 10u);
    EXPECT_EQ(l.vertex_size, 80u);
}

TEST(VertexType, PositionFormatZeroFailsAndKeepsTheCache) {
    const GeVertexLayout before = decode(0x115);
    GeVertexLayout l = before;
    l.stride = 999;
    std::string error;
    EXPECT_FALSE(decode_vertex_type(0x000001, l, error));
    EXPECT_EQ(error, "GE vertex type has no valid position format");
    EXPECT_EQ(l.stride, 999u); // the output is not touched either
    // The cached entry still answers the earlier word, and a following valid word decodes.
    EXPECT_TRUE(same(decode(0x115), before));
    EXPECT_EQ(decode(0x10C).stride, 6u);
}

TEST(VertexType, TheSameWordOnTwoThreads) {
    const std::uint32_t word = 3 | (7 << 2) | (3 << 7) | (2 << 18);
    const GeVertexLayout here = decode(word);
    EXPECT_TRUE(same(decode(word), here)); // answered by this thread's cache
    GeVertexLayout there;
    bool ok = false;
    std::thread t([&] {
        std::string error;
        GeVertexLayout other;
        ok = decode_vertex_type(0x115, other, error) && decode_vertex_type(word, there, error);
    });
    t.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(same(there, here));
    EXPECT_EQ(here.vertex_size, 72u);
}

} // namespace
} // namespace mox::test
