// One vertex through the software transform: through mode, the guest-memory check, morphing, skinning, world, view
// and projection, fog, the texture map modes and reverse normals. Inputs are chosen so that every expected value is
// exact in single precision.
#include "ge/vertex_transform.h"
#include "tests/ge/vertex_fixture.h"

#include <cmath>
#include <limits>
#include <string>

namespace mox::test {
namespace {

// Runs single vertices through the software transform and compares the resulting screen vertex
// with values worked out by hand. A test writes the vertex bytes, then the registers and matrices
// it needs, and calls the transform with a layout decoded from a vertex-type word. The constructor
// starts each test from identity transforms, so only the stages a test sets up change the
// position. Registers and matrices stay set between calls within one test, which several tests use
// to change a single input and transform again. The two failure tests call the function directly,
// because the helper expects success.
class VertexTransform : public VertexFixture {
protected:
    VertexTransform() { set_identity_transforms(); }

    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns a layout. The same holds for transform below.
    GeVertexLayout layout(std::uint32_t word) {
        GeVertexLayout l;
        std::string error;
        EXPECT_TRUE(decode_vertex_type(word, l, error));
        return l;
    }
    ScreenVertex transform(std::uint32_t word, std::uint32_t address = vertex_area) {
        ScreenVertex v;
        std::string error;
        EXPECT_TRUE(transform_vertex_software(memory, address, layout(word), registers, matrices, v, error)) << error;
        return v;
    }
};

// Pieces of the vertex-type word, to be combined with |. Texture coordinates use bits 0-1, normals
// bits 5-6, positions bits 7-8, and through mode is bit 23.
constexpr std::uint32_t through = 0x800000;
constexpr std::uint32_t float_position = 3 << 7;
constexpr std::uint32_t s16_position = 2 << 7;
constexpr std::uint32_t float_normal = 3 << 5;
constexpr std::uint32_t u8_texcoords = 1;

// x and y pass through as they are, while z is held to 0..65535, so 70000 becomes 65535.
TEST_F(VertexTransform, ThroughModePositions) {
    putf(vertex_area, {10.5f, 20.25f, 70000.0f});
    ScreenVertex v = transform(through | float_position);
    EXPECT_EQ(v.x, 10.5f);
    EXPECT_EQ(v.y, 20.25f);
    EXPECT_EQ(v.z, 65535.0f);
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(v.inv_w, 1.0f);
    EXPECT_EQ(v.fog, 1.0f);

    // Comparisons with NaN are false, so a clamp written the other way round could let it through;
    // it must come out as 0, like a negative depth.
    putf(vertex_area, {1, 2, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(transform(through | float_position).z, 0.0f);
    putf(vertex_area, {1, 2, -3});
    EXPECT_EQ(transform(through | float_position).z, 0.0f);

    // In 16-bit through positions x and y are signed but z is unsigned: the bits of 65535 would
    // read as -1 if z were signed too.
    put16(vertex_area, {-5, 7, 65535});
    v = transform(through | s16_position);
    EXPECT_EQ(v.x, -5.0f);
    EXPECT_EQ(v.y, 7.0f);
    EXPECT_EQ(v.z, 65535.0f);

    // 8-bit positions have no through-mode meaning here and give zeros, not the stored 10, 20, 30.
    put8(vertex_area, {10, 20, 30});
    v = transform(through | (1 << 7));
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

// Layout 0x115 has 8-bit coordinates at 0, a 5551 colour at 2 and a 16-bit position at 4. The
// coordinates stay in texels, 200 and not 200 / 128.
TEST_F(VertexTransform, ThroughModeKeepsTexelCoordinatesAndColour) {
    put8(vertex_area, {200, 64});
    put16(vertex_area + 2, {0x801F});
    put16(vertex_area + 4, {100, 50, 3});
    const ScreenVertex v = transform(through | 0x115);
    EXPECT_EQ(v.u, 200.0f);
    EXPECT_EQ(v.v, 64.0f);
    EXPECT_EQ(v.color, 0xFF0000FFu);
    EXPECT_EQ(v.x, 100.0f);
    EXPECT_EQ(v.z, 3.0f);
}

// Layout 0x10C is six bytes long, so a start at ram_end - 6 just fits and ram_end - 5 is one byte
// over. The check comes before any output is written: the 42 put in x survives the failure.
TEST_F(VertexTransform, AVertexPastTheEndOfRamIsNotRead) {
    ScreenVertex v;
    v.x = 42;
    std::string error;
    EXPECT_FALSE(transform_vertex_software(memory, ram_end - 5, layout(0x10C), registers, matrices, v, error));
    EXPECT_EQ(error, "GE vertex lies outside guest memory at 0x09FFFFFB");
    EXPECT_EQ(v.x, 42.0f);
    EXPECT_TRUE(transform_vertex_software(memory, ram_end - 6, layout(0x10C), registers, matrices, v, error));
    EXPECT_FALSE(transform_vertex_software(memory, 0x00001000, layout(0x10C), registers, matrices, v, error));
    EXPECT_EQ(error, "GE vertex lies outside guest memory at 0x00001000");
}

TEST_F(VertexTransform, ThroughLayoutWithoutPositionFails) {
    GeVertexLayout l = layout(through | s16_position);
    // The decoder refuses position format 0, so the only way to reach this error is to alter a
    // decoded layout by hand.
    l.position_format = 0;
    ScreenVertex v;
    std::string error;
    EXPECT_FALSE(transform_vertex_software(memory, vertex_area, l, registers, matrices, v, error));
    EXPECT_EQ(error, "invalid GE position type");
}

TEST_F(VertexTransform, MorphSkinWorldViewProjection) {
    // One 8-bit weight, float position, two morph targets: the weight at 0, the position at 4, stride 16.
    const std::uint32_t word = float_position | (1 << 9) | (1 << 18);
    ASSERT_EQ(layout(word).stride, 16u);
    put8(vertex_area, {128}); // weight 1.0 (the first target's weight counts)
    putf(vertex_area + 4, {1, 2, 3});
    // A zero weight in the second target shows that skinning weights are not morphed: a blend
    // would give 0.5 and halve the bone's effect.
    put8(vertex_area + 16, {0});
    putf(vertex_area + 20, {3, 4, 5});
    set_morph_weight(0, 0.5f);
    set_morph_weight(1, 0.5f);                                                // model (2, 3, 4)
    set_matrix(GeMatrixState::bones, {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0});   // (5, 6, 8)
    set_matrix(GeMatrixState::world, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -10}); // (5, 6, -2)
    set_matrix(GeMatrixState::view, {0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0});    // x and y swapped: (7, 6, -2)
    // Each group of four is a column. From (7, 6, -2): x = 2 x 7 = 14, y = 3 x 6 = 18, z = 2 + 0.5
    // = 2.5 and w = -(-2) = 2.
    set_matrix(GeMatrixState::projection, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -1, -1, 0, 0, 0.5f, 0});
    registers.words[0x55] = 0x332211;
    registers.words[0x58] = 0x44;
    const ScreenVertex v = transform(word);
    EXPECT_EQ(v.x, 14.0f);
    EXPECT_EQ(v.y, 18.0f);
    EXPECT_EQ(v.z, 2.5f);
    EXPECT_EQ(v.w, 2.0f);
    // Outside through mode the position stays in clip space: x, y and z are not divided by w, and
    // the reciprocal is left at 0.
    EXPECT_EQ(v.inv_w, 0.0f);
    EXPECT_EQ(v.fog, 1.0f);
    EXPECT_EQ(v.q, 1.0f);
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.color, 0x44332211u); // no vertex colour: the material
}

TEST_F(VertexTransform, MorphedTextureCoordinatesAreScaledPerTarget) {
    const std::uint32_t word = u8_texcoords | s16_position | (1 << 18); // stride 8: uv at 0, position at 2
    put8(vertex_area, {64, 128});
    put8(vertex_area + 8, {192, 0});
    set_morph_weight(0, 0.5f);
    set_morph_weight(1, 0.5f);
    // The size is held as powers of two: low byte 3 gives width 8, next byte 4 gives height 16.
    registers.words[0xB8] = 0x0403; // 8 x 16
    set_float(0x48, 1);
    set_float(0x49, 1);
    const ScreenVertex v = transform(word);
    EXPECT_EQ(v.u, 8.0f); // (0.25 + 0.75) x 8
    EXPECT_EQ(v.v, 8.0f); // (0.5 + 0) x 16
}

// Scale applies before offset, and the texture size last. Mode 3 must take the same path as mode
// 0, and the source bits set along with it must change nothing.
TEST_F(VertexTransform, CoordinateModeAndModeThreeAlike) {
    put8(vertex_area, {64, 32});
    put16(vertex_area + 4, {0, 0, 0});
    registers.words[0xB8] = 0x0403;
    set_float(0x48, 2);
    set_float(0x49, 4);
    set_float(0x4A, 0.25f);
    set_float(0x4B, 0.5f);
    const ScreenVertex zero = transform(0x115);
    EXPECT_EQ(zero.u, 10.0f); // 8 x (0.5 x 2 + 0.25)
    EXPECT_EQ(zero.v, 24.0f); // 16 x (0.25 x 4 + 0.5)
    EXPECT_EQ(zero.q, 1.0f);
    registers.words[0xC0] = 3 | (1 << 8);
    const ScreenVertex three = transform(0x115);
    EXPECT_EQ(three.u, zero.u);
    EXPECT_EQ(three.v, zero.v);
    EXPECT_EQ(three.q, zero.q);
    EXPECT_EQ(three.color, zero.color);
}

TEST_F(VertexTransform, EnvironmentMapWithAZeroLightPosition) {
    // The normal has length 2 on purpose. It must be normalised first: used as it is, u would be
    // (2 + 1) x 0.5 x 8 = 12.
    putf(vertex_area, {0, 0, 2, 0, 0, 0}); // normal, position
    registers.words[0xB8] = 0x0403;
    registers.words[0xC0] = 2;
    // The low byte picks the light for u and the next byte the light for v. Normalising light 0's
    // zero position would divide by zero, hence the fixed direction.
    registers.words[0xC1] = 0 | (1 << 8); // u from light 0 (zero: taken as (0, 0, 1)), v from light 1
    set_vec3(0x66, 0, 5, 0);
    const ScreenVertex v = transform(float_normal | float_position);
    EXPECT_EQ(v.u, 8.0f); // (1 + 1) x 0.5 x 8
    EXPECT_EQ(v.v, 8.0f); // (0 + 1) x 0.5 x 16
}

TEST_F(VertexTransform, TextureMatrixSources) {
    putf(vertex_area, {0, 0, 0, 2, 3, 4}); // a zero normal, position (2, 3, 4)
    registers.words[0xB8] = 0x0403;
    // The last three values are the translation. For the position, u is 2 + 0.5 = 2.5 and v 3 +
    // 0.25 = 3.25, each then scaled by the texture size; q is 4 + 3 = 7, neither scaled nor
    // divided into u and v.
    set_matrix(GeMatrixState::tgen, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.25f, 3});
    struct Case {
        std::uint32_t source;
        float u, v, q;
    };
    const Case cases[] = {
        {0, 8 * 2.5f, 16 * 3.25f, 7}, // the position
        {2, 4, 4, 3},                 // the degenerate normal is (0, 0, 0): the translation
        {3, 4, 4, 3},                 // unnormalised
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        registers.words[0xC0] = 1 | (c.source << 8);
        const ScreenVertex v = transform(float_normal | float_position);
        EXPECT_EQ(v.u, c.u);
        EXPECT_EQ(v.v, c.v);
        EXPECT_EQ(v.q, c.q);
    }
    // Only the normal is overwritten; the position behind it stays. Length 4 separates the two
    // sources: q is 1 + 3 = 4 when normalised and 4 + 3 = 7 when not.
    putf(vertex_area, {0, 0, 4});
    registers.words[0xC0] = 1 | (2 << 8); // normalised (0, 0, 1)
    EXPECT_EQ(transform(float_normal | float_position).q, 4.0f);
    registers.words[0xC0] = 1 | (3 << 8);
    EXPECT_EQ(transform(float_normal | float_position).q, 7.0f);
}

TEST_F(VertexTransform, Fog) {
    putf(vertex_area, {0, 0, -2});
    registers.words[0x1F] = 1;
    struct Case {
        float end, scale, fog;
    };
    // The factor is (end + view z) x scale, held to 0..1, where 1 means no fog. With z = -2, end
    // -10 gives -12, so 0, and end 10 with scale 1 gives 8, so 1.
    const Case cases[] = {
        {10, 0.0625f, 0.5f}, // (10 - 2) / 16
        {0, 0, 0},           // fully fogged
        {1e38f, 1e38f, 1},   // overflows to infinity: no fog
        {-10, 1, 0},         // clamped
        {10, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        set_float(0xCD, c.end);
        set_float(0xCE, c.scale);
        EXPECT_EQ(transform(float_position).fog, c.fog);
    }
    registers.words[0x1F] = 0;
    EXPECT_EQ(transform(float_position).fog, 1.0f);
}

TEST_F(VertexTransform, ReverseNormalsFlipTheLitSide) {
    putf(vertex_area, {0, 0, 1, 0, 0, 0});
    registers.words[0x17] = 1;
    registers.words[0x18] = 1;
    set_vec3(0x63, 0, 0, 1);          // directional, kind 0
    registers.words[0x90] = 0xFFFFFF; // light diffuse
    registers.words[0x56] = 0x0000FF; // material diffuse red
    registers.words[0x58] = 0xFF;
    // Normal and light direction coincide, so the full white light times the red material remains.
    // Alpha is 0 although the material's is FF, because it is multiplied by the ambient alpha,
    // which this test does not set.
    EXPECT_EQ(transform(float_normal | float_position).color, 0x000000FFu);
    // The negated normal faces away from the light; its dot product of -1 counts as 0 and no
    // diffuse light is left.
    registers.words[0x51] = 1;
    EXPECT_EQ(transform(float_normal | float_position).color, 0x00000000u);
}

TEST_F(VertexTransform, NonFiniteInputsGiveNonFiniteResultsWithoutAFault) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    putf(vertex_area, {nan, inf, 1, 1, 2, 3});
    set_matrix(GeMatrixState::world, {inf, 0, 0, 0, nan, 0, 0, 0, 1, 0, 0, 0});
    registers.words[0x17] = 1;
    // The four lights differ in kind, so bad values run through several lighting branches. Vectors
    // take three registers per light and scalars one, hence the two strides.
    for (std::uint32_t i = 0; i < 4; ++i) {
        registers.words[0x18 + i] = 1;
        registers.words[0x5F + i] = (i << 8) | (i % 3);
        set_vec3(0x63 + 3 * i, nan, inf, -inf);
        set_vec3(0x7B + 3 * i, inf, nan, 1);
        set_float(0x87 + i, nan);
        set_float(0x8B + i, inf);
    }
    set_float(0x5B, -inf);
    // Environment mapping also sends the bad normal and light positions through the texture path.
    registers.words[0xC0] = 2;
    const ScreenVertex v = transform(float_normal | float_position);
    // World x is infinite and y is NaN. The identity view may then add NaN x 0 to x, which is NaN
    // again, so either result is accepted.
    EXPECT_TRUE(std::isnan(v.x) || std::isinf(v.x));
    // Converting NaN to an integer is undefined in C++, so channels need clamping first. Alpha is
    // the one with a known value, as its inputs are finite.
    EXPECT_EQ(v.color >> 24, 0u); // alpha: material alpha 0 x ambient alpha 0
}

} // namespace
} // namespace mox::test
