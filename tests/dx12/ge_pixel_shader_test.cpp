// PSMain on the GPU: every branch of the GE pixel shader, against the shader's formulas and, where the GPU path must
// give the software pipeline's pixels (texture functions 0-4 without doubling, the alpha test), against the software
// pipeline itself.
#include "tests/dx12/shader_fixture.h"

#include "base/format_hex.h"
#include "ge/color_combine.h"
#include "ge/pixel_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mox::test {
namespace {

constexpr std::uint32_t side = 4; // a 4 x 4 texture drawn onto a 4 x 4 target: pixel (x, y) samples texel (x, y)
// The test reads a pixel still holding this value as discarded, so no kept pixel of an alpha-test
// case may equal it. Its alpha 0x5A is neither among the texel alphas nor the vertex alpha 0xC0
// used there.
constexpr std::uint32_t clear_color = 0x5A3C1E0F;

// Channels as 0..1 floats; r comes from the lowest byte of a packed colour and a from the highest.
struct Rgba {
    float r, g, b, a;
};

Rgba unit(std::uint32_t c) {
    return {channel(c, 0) / 255.0f, channel(c, 1) / 255.0f, channel(c, 2) / 255.0f, channel(c, 3) / 255.0f};
}

float sat(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
// Gives a at t = 0 and moves to b as t reaches 1, so the argument order decides which side a
// factor of 1 keeps.
float lerp(float a, float b, float t) { return a + t * (b - a); }
// Saturates first, then rounds to nearest: 0.25 gives 63.75 and so 64, and 1.5 gives 255 instead
// of spilling into the next byte in pack.
std::uint32_t unorm(float v) { return static_cast<std::uint32_t>(std::lround(sat(v) * 255.0f)); }
std::uint32_t pack(const Rgba& c) { return unorm(c.r) | unorm(c.g) << 8 | unorm(c.b) << 16 | unorm(c.a) << 24; }
// levels is the highest code of the field, 31 for 5 bits. 134 / 255 x 31 = 16.29 becomes code 16,
// and 16 / 31 packs as 132.
float quantise(float v, float levels) { return std::floor(sat(v) * levels + 0.5f) / levels; }

// The pixel shader's computation for one fragment; false when it discards.
bool shader_pixel(const PixelState& s, std::uint32_t vertex, std::uint32_t texel, float fog, std::uint32_t& out) {
    Rgba c = unit(vertex);
    if (s.textured) {
        const Rgba t = unit(texel);
        const bool ta = s.texture_alpha;
        // Functions 0, 2 and 4 share this alpha: the product with the texel's alpha, or the
        // fragment's own when texture alpha is off.
        const float modulated = ta ? c.a * t.a : c.a;
        const Rgba env = unit(s.environment);
        switch (s.texture_function) {
        case 0: c = {c.r * t.r, c.g * t.g, c.b * t.b, modulated}; break;
        case 1: {
            // Without texture alpha the weight is 1, so decal gives the texel's colour; the
            // fragment's alpha is kept either way.
            const float k = ta ? t.a : 1.0f;
            c = {lerp(c.r, t.r, k), lerp(c.g, t.g, k), lerp(c.b, t.b, k), c.a};
            break;
        }
        // The texel is a weight per channel here: 0 keeps the fragment's colour and 1 gives the
        // environment colour.
        case 2: c = {lerp(c.r, env.r, t.r), lerp(c.g, env.g, t.g), lerp(c.b, env.b, t.b), modulated}; break;
        case 3: c = {t.r, t.g, t.b, ta ? t.a : c.a}; break;
        case 4: c = {sat(c.r + t.r), sat(c.g + t.g), sat(c.b + t.b), modulated}; break;
        // Functions 5 to 7 leave the fragment's colour as it was, although texturing is on;
        // doubling and the later stages still apply.
        default: break;
        }
        // Sits inside the textured branch, so an untextured fragment is never doubled. Alpha is
        // left out of the doubling.
        if (s.color_doubling) {
            c = {sat(c.r * 2), sat(c.g * 2), sat(c.b * 2), c.a};
        }
    }
    if (s.fog) {
        const Rgba f = unit(s.fog_color);
        const float k = sat(fog);
        // A factor of 1 keeps the fragment and 0 gives the fog colour. With factor 0.25, a red of
        // 128 over a fog red of 80 becomes 80 + 12 = 92. Fog does not touch alpha.
        c = {lerp(f.r, c.r, k), lerp(f.g, c.g, k), lerp(f.b, c.b, k), c.a};
    }
    if (s.alpha_test) {
        // The comparison works on integers, so alpha goes back to its 8-bit value by rounding;
        // plain truncation could lose one when the float lands just under a whole number. The mask
        // is applied to both sides after that.
        const auto a = static_cast<std::uint32_t>(std::floor(sat(c.a) * 255.0f + 0.5f));
        if (!compare_by_function(s.alpha_function, a & s.alpha_mask, s.alpha_reference & s.alpha_mask)) {
            return false;
        }
    }
    switch (s.format) {
    // The alpha of 565 and 5551 stays the fragment's: the blend reads it as its source factor.
    case 0: c = {quantise(c.r, 31), quantise(c.g, 63), quantise(c.b, 31), sat(c.a)}; break;
    case 1: c = {quantise(c.r, 31), quantise(c.g, 31), quantise(c.b, 31), sat(c.a)}; break;
    case 2: c = {quantise(c.r, 15), quantise(c.g, 15), quantise(c.b, 15), quantise(c.a, 15)}; break;
    default: break;
    }
    out = pack(c);
    return true;
}

// Sixteen texels with varied channels; the alphas cover 0, 127/128 and the values the alpha-test cases compare.
std::vector<std::uint32_t> test_texels() {
    // 0x7F, 0x80 and 0x81 sit on either side of and on the reference 0x80, so strict and
    // non-strict comparisons give different pixels.
    constexpr std::uint32_t alphas[16] = {0x00, 0x7F, 0x80, 0xFF, 0x01, 0x85, 0x8F, 0x90,
                                          0xC8, 0x32, 0xF0, 0x0F, 0x40, 0xC0, 0x7E, 0x81};
    std::vector<std::uint32_t> texels(side * side);
    for (std::uint32_t i = 0; i < texels.size(); ++i) {
        // The multipliers are odd, so modulo 256 no two of the sixteen texels share a value in any
        // colour channel, and a sample from the wrong texel shows up. Texel 5 has r = 282 & 0xFF =
        // 26.
        const std::uint32_t r = (i * 53 + 17) & 0xFF;
        const std::uint32_t g = (i * 97 + 200) & 0xFF;
        const std::uint32_t b = (i * 29 + 90) & 0xFF;
        texels[i] = r | g << 8 | b << 16 | alphas[i] << 24;
    }
    return texels;
}

// One colour, fog factor and q serve the whole quad, so the expected pixel needs no interpolation
// of them.
struct PixelCase {
    std::string name;
    PixelState state;
    std::uint32_t vertex_color = 0xC0406080;
    float fog = 1.0f;
    float q = 1.0f;
    bool software_agrees = false; // the software pipeline gives the same pixel (and the same alpha-test result)
};

// Each case starts from a copy of base or of an earlier state and changes the fields it is about,
// so editing a shared state such as masked or f565 also changes the cases derived from it.
std::vector<PixelCase> pixel_cases() {
    std::vector<PixelCase> cases;
    const auto add = [&](std::string name, PixelState s, bool software, std::uint32_t color = 0xC0406080,
                         float fog = 1.0f, float q = 1.0f) {
        cases.push_back({std::move(name), s, color, fog, q, software});
    };
    PixelState base;
    add("untextured", base, false);
    PixelState doubling_untextured = base;
    doubling_untextured.color_doubling = true;
    add("doubling without texturing leaves the colour", doubling_untextured, false);

    const char* function_names[8] = {"modulate", "decal", "blend", "replace", "add", "function 5", "function 6",
                                     "function 7"};
    for (std::uint32_t f = 0; f < 8; ++f) {
        for (int ta = 0; ta < 2; ++ta) {
            PixelState s = base;
            s.textured = true;
            s.texture_function = f;
            s.texture_alpha = ta != 0;
            s.environment = 0x20A0E0;
            // The software comparison is asked for with functions 0 to 4; 5 to 7 are held to the
            // formulas alone.
            add(std::string(function_names[f]) + (ta ? " with texture alpha" : " without texture alpha"), s, f < 5);
        }
    }
    for (std::uint32_t f : {0u, 3u, 4u}) {
        PixelState s = base;
        s.textured = true;
        s.texture_function = f;
        s.texture_alpha = true;
        s.color_doubling = true;
        add(std::string(function_names[f]) + " doubled", s, false, 0xC0406080);
    }

    PixelState fog = base;
    fog.fog = true;
    fog.fog_color = 0x30C050;
    // One factor inside the range, both ends, and one beyond each end, which must saturate to 1
    // and 0.
    for (float f : {0.25f, 0.0f, 1.0f, 1.5f, -0.5f}) {
        add("fog factor " + std::to_string(f), fog, false, 0xC0406080, f);
    }
    PixelState textured_fog = fog;
    textured_fog.textured = true;
    add("modulate then fog", textured_fog, false, 0xFFFFFFFF, 0.6f);

    for (std::uint32_t f = 0; f < 8; ++f) {
        PixelState s = base;
        s.textured = true;
        // Replace with texture alpha makes the tested alpha the texel's own, so a single draw puts
        // all sixteen alphas through the comparison.
        s.texture_function = 3;
        s.texture_alpha = true;
        s.alpha_test = true;
        s.alpha_function = f;
        s.alpha_reference = 0x80;
        add("alpha test function " + std::to_string(f), s, true);
    }
    PixelState masked = base;
    masked.textured = true;
    masked.texture_function = 3;
    masked.texture_alpha = true;
    masked.alpha_test = true;
    masked.alpha_function = 2;
    masked.alpha_reference = 0x8A;
    // The reference 0x8A becomes 0x80 under this mask, so alphas 0x80, 0x81, 0x85 and 0x8F count
    // as equal while 0x90 and 0x7F do not.
    masked.alpha_mask = 0xF0;
    add("alpha test equal under mask 0xF0", masked, true);
    PixelState key = masked;
    key.alpha_function = 6;
    key.alpha_reference = 0;
    key.alpha_mask = 0xFF;
    add("colour-keyed texels (alpha 0) fail alpha greater than 0", key, true);
    PixelState untextured_test = base;
    untextured_test.alpha_test = true;
    untextured_test.alpha_function = 4;
    untextured_test.alpha_reference = 0xC1;
    add("alpha test of the vertex alpha", untextured_test, true);

    PixelState f565 = base;
    f565.format = 0;
    // r 132, g 134, b 12 become 132, 134, 8: green has 6 bits and keeps 134, which the 5-bit green
    // of 5551 turns into 132.
    add("format 565", f565, false, 0x400C8684);
    PixelState f5551 = base;
    f5551.format = 1;
    // Alphas 127 and 128 lie on either side of the one-bit threshold, yet both must come out
    // unchanged.
    add("format 5551 alpha 127", f5551, false, 0x7F0C8684);
    add("format 5551 alpha 128", f5551, false, 0x800C8684);
    PixelState f4444 = base;
    f4444.format = 2;
    // Alpha is rounded too in this format: 0x97 = 151 gives code 9, which packs as 153.
    add("format 4444", f4444, false, 0x970C8684);
    PixelState textured_565 = f565;
    textured_565.textured = true;
    textured_565.texture_function = 3;
    add("replace into 565", textured_565, false);

    PixelState projected = base;
    projected.textured = true;
    projected.texture_function = 3;
    projected.texture_alpha = true;
    // Halving the coordinates makes pixels 0 to 3 read texels 0, 0, 1, 1 on each axis, the
    // top-left quarter of the texture.
    add("uv divided by q 2", projected, false, 0xC0406080, 1.0f, 2.0f);
    add("q near 0 counts as 1", projected, false, 0xC0406080, 1.0f, 1e-21f);
    return cases;
}

// Carries over the texture function and alpha-test settings alone. Fog and the target format have
// no counterpart here, so cases using them must not set software_agrees.
GeRasterContext software_context(const PixelState& s) {
    GeRasterContext c;
    c.texture_function = s.texture_function;
    c.texture_alpha = s.texture_alpha;
    c.color_doubling = s.color_doubling;
    c.environment_color = s.environment | 0xFF000000u;
    c.alpha_test_enabled = s.alpha_test;
    c.alpha_function = s.alpha_function;
    c.alpha_reference = s.alpha_reference;
    c.alpha_mask = s.alpha_mask;
    return c;
}

class GePixelShaderTest : public ShaderTest {};

TEST_F(GePixelShaderTest, EveryBranchGivesTheShaderFormulasPixels) {
    const std::vector<std::uint32_t> texels = test_texels();
    for (const PixelCase& pc : pixel_cases()) {
        SCOPED_TRACE(pc.name);
        DrawTransformBlock transform; // mode 0: clip-space vertices pass through
        GpuVertex36 v;
        v.color = pc.vertex_color;
        v.fog = pc.fog;
        v.q = pc.q;
        HarnessDraw d = ge_draw(transform, pc.state, quad(v, -1, 1, 1, -1), side, side);
        d.texture.width = side;
        d.texture.height = side;
        d.texture.texels = texels;
        d.clear_color = clear_color;
        const HarnessResult r = run(d);
        int drawn = 0;
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                // uv / q at the pixel centre, nearest texel.
                const float q = std::fabs(pc.q) < 1e-20f ? 1.0f : pc.q;
                const auto tx = static_cast<std::uint32_t>((x + 0.5f) / side / q * side);
                const auto ty = static_cast<std::uint32_t>((y + 0.5f) / side / q * side);
                const std::uint32_t texel = texels[ty * side + tx];
                std::uint32_t expected = 0;
                const bool kept = shader_pixel(pc.state, pc.vertex_color, texel, pc.fog, expected);
                const std::uint32_t got = r.color[y * side + x];
                if (!kept) {
                    EXPECT_EQ(got, clear_color) << "pixel " << x << "," << y << " should be discarded, got "
                                                << orvix::format_hex32(got);
                    continue;
                }
                ++drawn;
                // A tolerance of 0: the GPU must match the formulas bit for bit.
                EXPECT_TRUE(near_color(got, expected, 0))
                    << "pixel " << x << "," << y << " texel " << orvix::format_hex32(texel) << ": got "
                    << orvix::format_hex32(got) << ", expected " << orvix::format_hex32(expected);
                if (pc.software_agrees) {
                    const GeRasterContext context = software_context(pc.state);
                    const std::uint32_t software =
                        pc.state.textured ? apply_texture_function(pc.vertex_color, texel, context) : pc.vertex_color;
                    EXPECT_EQ(got, software) << "pixel " << x << "," << y << " against the software pipeline";
                    if (pc.state.alpha_test) {
                        EXPECT_TRUE(alpha_test_passes(context, software));
                    }
                }
            }
        }
        // This pass also covers the discarded pixels, which the loop above skips. It pairs pixel i
        // with texel i, which holds because every alpha-test case leaves q at 1.
        if (pc.software_agrees && pc.state.alpha_test) {
            // Pixels the shader discarded are exactly those the software alpha test rejects.
            for (std::uint32_t i = 0; i < side * side; ++i) {
                const GeRasterContext context = software_context(pc.state);
                const std::uint32_t software =
                    pc.state.textured ? apply_texture_function(pc.vertex_color, texels[i], context) : pc.vertex_color;
                EXPECT_EQ(r.color[i] != clear_color, alpha_test_passes(context, software)) << "pixel " << i;
            }
        }
        if (!pc.state.alpha_test) {
            EXPECT_EQ(drawn, static_cast<int>(side * side));
        }
    }
}

} // namespace
} // namespace mox::test
