// Per-vertex lighting: the light kinds and types with their edge cases, and the directional fold against the full
// computation over random set-ups. Exact cases use exponents 0 and 1.
#include "ge/vertex_lighting.h"
#include "tests/ge/vertex_fixture.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace mox::test {
namespace {

class VertexLighting : public VertexFixture {
protected:
    VertexLighting() {
        registers.words[0x17] = 1;
        registers.words[0x58] = 0xFF;
    }
    // Light i of kind and type at (x, y, z) with attenuation (1, 0, 0).
    void light(std::uint32_t i, std::uint32_t kind, std::uint32_t type, float x, float y, float z) {
        registers.words[0x18 + i] = 1;
        registers.words[0x5F + i] = kind | (type << 8);
        set_vec3(0x63 + 3 * i, x, y, z);
        set_vec3(0x7B + 3 * i, 1, 0, 0);
    }
    std::uint32_t lit(std::uint32_t color = 0xFFFFFFFF, Vec3 position = {0, 0, 0}, Vec3 normal = {0, 0, 1},
                      bool has_color = false) {
        return compute_vertex_lighting(color, position, normal, build_light_block(has_color, registers), false);
    }
    // Random material, ambient and specular registers with one of `powers`, and each of the four directional lights
    // on with a chance of `light_share` in 256, of a kind below `kinds`, at a random place with random colours.
    void random_directional_setup(std::mt19937& rng, const float (&powers)[5], std::uint32_t light_share,
                                  std::uint32_t kinds) {
        std::uniform_int_distribution<std::uint32_t> byte(0, 255), bits(0, 0xFFFFFF);
        std::uniform_real_distribution<float> coord(-2, 2);
        registers = GeRegisterFile{};
        registers.words[0x17] = 1;
        for (const std::size_t reg : {0x54, 0x55, 0x56, 0x57, 0x5C}) {
            registers.words[reg] = bits(rng);
        }
        registers.words[0x58] = byte(rng);
        registers.words[0x5D] = byte(rng);
        registers.words[0x53] = byte(rng) & 7;
        set_float(0x5B, powers[byte(rng) % 5]);
        for (std::uint32_t i = 0; i < 4; ++i) {
            if (byte(rng) < light_share) {
                light(i, byte(rng) % kinds, 0, coord(rng), coord(rng), coord(rng));
                for (std::size_t c = 0; c < 3; ++c) {
                    registers.words[0x8F + 3 * i + c] = bits(rng);
                }
            }
        }
    }
};

TEST_F(VertexLighting, OffReturnsTheColourUnchanged) {
    registers.words[0x17] = 0;
    EXPECT_EQ(lit(0x12345678), 0x12345678u);
    const GeLightBlock block = build_light_block(true, registers);
    EXPECT_FALSE(block.enabled);
    EXPECT_EQ(block.material_emissive.r, 0.0f);
}

TEST_F(VertexLighting, NoLightEnabledIsEmissivePlusAmbient) {
    registers.words[0x54] = 0x000033; // emissive red 0.2
    registers.words[0x55] = 0x006600; // material ambient green 0.4
    registers.words[0x5C] = 0xFFFFFF;
    registers.words[0x5D] = 0x80;
    EXPECT_EQ(lit(), 0x80006633u);
    // With the ambient colour taken from the vertex: blue 1, alpha 0x40 x 0x80 / 255 = 32.1.
    registers.words[0x53] = 1;
    EXPECT_EQ(lit(0x40FF0000, {}, {0, 0, 1}, true), 0x20FF0033u);
    // Without a vertex colour the material mask does not apply.
    EXPECT_EQ(lit(0x40FF0000, {}, {0, 0, 1}, false), 0x80006633u);
}

TEST_F(VertexLighting, PointLightAtTheVertex) {
    light(0, 0, 1, 1, 2, 3);
    registers.words[0x8F] = 0x00FF00; // light ambient green
    registers.words[0x90] = 0xFFFFFF;
    registers.words[0x55] = 0xFFFFFF;
    registers.words[0x56] = 0x0000FF;
    set_vec3(0x7B, 0, 1, 0); // distance 0: den 0, att 0
    EXPECT_EQ(lit(0, {1, 2, 3}), 0x00000000u);
    set_vec3(0x7B, 1, 0, 0); // att 1 and L = (0, 0, 1)
    EXPECT_EQ(lit(0, {1, 2, 3}, {0, 0, 1}), 0x0000FFFFu);
    EXPECT_EQ(lit(0, {1, 2, 3}, {0, 0, -1}), 0x0000FF00u); // ambient only
}

TEST_F(VertexLighting, PointLightAttenuation) {
    light(0, 0, 1, 0, 0, 4);
    registers.words[0x90] = 0xFFFFFF;
    registers.words[0x56] = 0xFFFFFF;
    set_vec3(0x7B, 0, 0.5f, 0); // 1 / (0.5 x 4)
    EXPECT_EQ(lit() & 0xFF, 128u);
    set_vec3(0x7B, 0, 0, 0.0625f); // 1 / (0.0625 x 16)
    EXPECT_EQ(lit() & 0xFF, 255u);
    set_vec3(0x7B, 0.25f, 0, 0); // 4, clamped to 1
    EXPECT_EQ(lit() & 0xFF, 255u);
}

TEST_F(VertexLighting, SpotLights) {
    light(0, 0, 2, 0, 0, 5);
    registers.words[0x8F] = 0xFFFFFF; // light ambient
    registers.words[0x55] = 0x0000FF; // material ambient red
    set_float(0x8B, 0.5f);            // cutoff
    set_vec3(0x6F, 1, 0, 0);          // s = 0: below the cutoff, not even the ambient term
    EXPECT_EQ(lit() & 0xFF, 0u);
    set_vec3(0x6F, 0, 0, 1); // s = 1, exponent 0: f = 1
    EXPECT_EQ(lit() & 0xFF, 255u);
    set_vec3(0x6F, 0, 3, 3); // s = 0.7071 > 0.5
    set_float(0x87, 1);      // f = s
    const std::uint32_t red = lit() & 0xFF;
    EXPECT_EQ(red, 180u);           // 0.70710677 x 255 = 180.3
    registers.words[0x5F] = 3 << 8; // type 3 is a spot too
    EXPECT_EQ(lit() & 0xFF, red);
}

TEST_F(VertexLighting, KindsOfLight) {
    light(0, 2, 0, 0, 0, 1);
    registers.words[0x90] = 0xFFFFFF;
    registers.words[0x56] = 0x0000FF;
    // Kind 2 with power 0 lights with n = 1 whatever the normal.
    EXPECT_EQ(lit(0, {}, {0, 0, -1}) & 0xFF, 255u);
    set_float(0x5B, 1); // power 1: n itself, nothing from behind
    EXPECT_EQ(lit(0, {}, {0, 0, -1}) & 0xFF, 0u);
    EXPECT_EQ(lit(0, {}, {0, 0, 7}) & 0xFF, 255u);
    // Kind 1 adds specular: H = (0, 0, 1), g = 1 with power 1.
    registers.words[0x5F] = 1;
    registers.words[0x91] = 0xFFFFFF;
    registers.words[0x57] = 0xFF0000;
    EXPECT_EQ(lit(0, {}, {0, 0, 1}) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_EQ(lit(0, {}, {0, 0, -1}) & 0xFFFFFF, 0u);
    // Kind 0 has no specular term.
    registers.words[0x5F] = 0;
    EXPECT_EQ(lit(0, {}, {0, 0, 1}) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(VertexLighting, MaterialColoursFromTheVertex) {
    light(0, 1, 0, 0, 0, 1);
    registers.words[0x90] = 0xFFFFFF;
    registers.words[0x91] = 0xFFFFFF;
    set_float(0x5B, 1);
    registers.words[0x53] = 2; // diffuse from the vertex, specular from the material (0)
    EXPECT_EQ(lit(0xFF102030, {}, {0, 0, 1}, true) & 0xFFFFFF, 0x102030u);
    registers.words[0x53] = 6; // specular too: twice the vertex colour
    EXPECT_EQ(lit(0xFF102030, {}, {0, 0, 1}, true) & 0xFFFFFF, 0x204060u);
}

TEST_F(VertexLighting, DirectionalLightsAreNormalisedOnce) {
    light(0, 0, 0, 0, 0, 9);
    light(1, 0, 1, 0, 0, 9);
    const GeLightBlock block = build_light_block(false, registers);
    EXPECT_EQ(block.lights[0].position.z, 1.0f);
    EXPECT_EQ(block.lights[1].position.z, 9.0f);
    EXPECT_FALSE(block.lights[2].enabled);
}

TEST_F(VertexLighting, TransformDirectionHasNoTranslation) {
    const Matrix43 m{2, 0, 0, 0, 3, 0, 0, 0, 4, 100, 100, 100};
    const Vec3 d = transform_direction(m, Vec3{1, 1, 1});
    EXPECT_EQ(d.x, 2.0f);
    EXPECT_EQ(d.y, 3.0f);
    EXPECT_EQ(d.z, 4.0f);
}

TEST_F(VertexLighting, FoldIsFalseWithAPointLightAndIdentityWhenOff) {
    light(0, 0, 0, 0, 0, 1);
    light(2, 0, 1, 0, 0, 1);
    Vec3 n{0, 0, 1};
    Rgba scale, add;
    EXPECT_FALSE(fold_directional_lighting(build_light_block(true, registers), n, scale, add));
    registers.words[0x17] = 0;
    EXPECT_TRUE(fold_directional_lighting(build_light_block(true, registers), n, scale, add));
    EXPECT_EQ(scale.r, 1.0f);
    EXPECT_EQ(scale.a, 1.0f);
    EXPECT_EQ(add.g, 0.0f);
}

std::uint32_t channel(float v) {
    const float s = v * 255.0f;
    return s > 0 ? (s >= 255 ? 255u : static_cast<std::uint32_t>(std::lround(s))) : 0u;
}

TEST_F(VertexLighting, FoldMatchesTheFullComputationForDirectionalLights) {
    std::mt19937 rng(25);
    std::uniform_int_distribution<std::uint32_t> byte(0, 255), word;
    std::uniform_real_distribution<float> coord(-2, 2);
    const float powers[] = {0, 1, 2.5f, 8, 0.5f};
    int checked = 0;
    for (int setup = 0; setup < 400; ++setup) {
        random_directional_setup(rng, powers, 160, 3);
        const bool has_color = byte(rng) < 200;
        const GeLightBlock block = build_light_block(has_color, registers);
        Vec3 shared{coord(rng), coord(rng), coord(rng)};
        Rgba scale, add;
        ASSERT_TRUE(fold_directional_lighting(block, shared, scale, add));
        for (int vertex = 0; vertex < 8; ++vertex) {
            const std::uint32_t color = word(rng);
            Vec3 n = shared;
            const std::uint32_t full = compute_vertex_lighting(color, Vec3{coord(rng), 0, 1}, n, block, true);
            const float v[4] = {
                static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f};
            const std::uint32_t folded[4] = {channel(v[0] * scale.r + add.r), channel(v[1] * scale.g + add.g),
                                             channel(v[2] * scale.b + add.b), channel(v[3] * scale.a + add.a)};
            for (int c = 0; c < 4; ++c) {
                const int expected = static_cast<int>((full >> (8 * c)) & 0xFF);
                ASSERT_LE(std::abs(expected - static_cast<int>(folded[c])), 1)
                    << "setup " << setup << " vertex " << vertex << " channel " << c;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3200);
}

TEST_F(VertexLighting, DirectionalLanesGiveTheColoursOfThePerLightPath) {
    // A block of directional lights takes its dot products four lights at a time; with that marked off the same
    // block goes light by light. Both give the same bytes, also for degenerate and non-finite normals.
    std::mt19937 rng(2525);
    std::uniform_int_distribution<std::uint32_t> byte(0, 255), word;
    std::uniform_real_distribution<float> coord(-2, 2);
    const float powers[] = {0, 1, 4, 0.5f, 20};
    const float odd[] = {0.0f, 1e30f, -1e-20f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (int setup = 0; setup < 1000; ++setup) {
        random_directional_setup(rng, powers, 180, 4);
        const GeLightBlock lanes = build_light_block(byte(rng) < 200, registers);
        ASSERT_TRUE(lanes.directional_only);
        GeLightBlock per_light = lanes;
        per_light.directional_only = false;
        for (int vertex = 0; vertex < 32; ++vertex) {
            Vec3 n{coord(rng), coord(rng), coord(rng)};
            if (vertex < 5) {
                n.y = odd[vertex];
            }
            Vec3 m = n;
            const std::uint32_t color = word(rng);
            const bool unit = (vertex & 1) != 0;
            ASSERT_EQ(compute_vertex_lighting(color, Vec3{}, n, lanes, unit),
                      compute_vertex_lighting(color, Vec3{}, m, per_light, unit))
                << "setup " << setup << " vertex " << vertex;
        }
    }
}

} // namespace
} // namespace mox::test
