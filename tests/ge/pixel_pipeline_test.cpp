// The software pixel pipeline on a guest-memory fixture, through host views and through the guest accessors.
#include "ge/color_combine.h"
#include "ge/pixel_pipeline.h"
#include "ge/texture_sample.h"
#include "tests/ge/raster_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace mox::test {
namespace {

// Each TEST_P of this class runs twice, once with host views and once through the guest accessors,
// against the same expected values. That holds the two routes to the same result, so a change to
// one of them has to be matched in the other.
class PixelPipelineTest : public RasterFixture, public ::testing::WithParamInterface<bool> {
protected:
    // GetParam can be used in a member initialiser because gtest sets the parameter before it
    // constructs the fixture. Each test gets a new context, so settings do not carry over from one
    // test to the next.
    GeRasterContext context = make_context(GetParam());
    // Shades one pixel with the context as it stands at the call, so a test changes the fields
    // first and then shades. The counts in stats add up over the calls of one test.
    void shade(std::int32_t x, std::int32_t y, float z, std::uint32_t color, bool depth_done = false) {
        shade_pixel(memory, context, x, y, z, 0, 0, color, stats, depth_done);
    }
};

// Turns the parameter into a readable suffix, so that a failure names the route it happened on.
INSTANTIATE_TEST_SUITE_P(Views, PixelPipelineTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "host" : "guest"; });

TEST_P(PixelPipelineTest, DepthFunctionsWithWritesOnAndOff) {
    // Stored depth 100 against z 99, 100 and 101: which pass, for each function.
    struct Case {
        std::uint32_t function;
        // Entry k is the outcome for a new depth of 99 + k, that is below, equal to and above the
        // stored 100.
        bool pass[3];
    };
    const Case cases[] = {{0, {false, false, false}}, {1, {true, true, true}},   {2, {false, true, false}},
                          {3, {true, false, true}},   {4, {true, false, false}}, {5, {true, true, false}},
                          {6, {false, false, true}},  {7, {false, true, true}}};
    context.depth_test_enabled = true;
    for (const bool write : {true, false}) {
        context.depth_write_enabled = write;
        for (const Case& c : cases) {
            context.depth_function = c.function;
            for (int k = 0; k < 3; ++k) {
                // Depth and colour are set again before every shade, since a pixel that passed in
                // the previous case would otherwise leave its own values behind.
                set_depth(k, 0, 100);
                set_color(context, k, 0, 0);
                // The fraction .75 shows that depth is truncated before the test: 99.75 counts as
                // 99, and 100.75 is equal to 100. Rounding would shift all three outcomes by one.
                shade(k, 0, 99.75f + static_cast<float>(k), 0xFF112233);
                SCOPED_TRACE(::testing::Message()
                             << "function " << c.function << " z " << 99 + k << " write " << write);
                EXPECT_EQ(color_at(context, k, 0), c.pass[k] ? 0xFF112233u : 0u);
                // Depth changes only when the pixel passes and writes are on; colour depends on
                // the pass alone.
                EXPECT_EQ(depth_at(k, 0), c.pass[k] && write ? static_cast<std::uint32_t>(99 + k) : 100u);
            }
        }
    }
    // With the test off every pixel passes and writes depth when writes are on.
    context.depth_test_enabled = false;
    context.depth_write_enabled = true;
    // Function 0 rejects everything while the test is on, so a pixel that arrives here shows that
    // the function is not consulted.
    context.depth_function = 0;
    set_depth(5, 0, 100);
    shade(5, 0, 7.0f, 0xFF000001);
    EXPECT_EQ(color_at(context, 5, 0), 0xFF000001u);
    EXPECT_EQ(depth_at(5, 0), 7u);
}

TEST_P(PixelPipelineTest, AlphaFunctionsUnderTheMask) {
    struct Case {
        std::uint32_t function;
        bool pass[3]; // alpha 0x7F, 0x80, 0x81 against reference 0x80
    };
    const Case cases[] = {{0, {false, false, false}}, {1, {true, true, true}},   {2, {false, true, false}},
                          {3, {true, false, true}},   {4, {true, false, false}}, {5, {true, true, false}},
                          {6, {false, false, true}},  {7, {false, true, true}}};
    // The depth test plays no part in the expectations, so the colour left in the pixel is the
    // outcome of the alpha function.
    context.alpha_test_enabled = true;
    context.alpha_reference = 0x80;
    context.alpha_mask = 0xFF;
    for (const Case& c : cases) {
        context.alpha_function = c.function;
        for (std::uint32_t k = 0; k < 3; ++k) {
            set_color(context, static_cast<std::int32_t>(k), 1, 0);
            // Alpha is the top byte: k = 1 gives 0x80445566, which equals the reference. The low
            // bytes are not zero, so a written pixel differs from the cleared one.
            const std::uint32_t color = ((0x7F + k) << 24) | 0x445566;
            shade(static_cast<std::int32_t>(k), 1, 0, color);
            EXPECT_EQ(color_at(context, static_cast<std::int32_t>(k), 1), c.pass[k] ? color : 0u)
                << "function " << c.function << " alpha " << 0x7F + k;
        }
    }
    // The mask applies to both sides: 0xF0 makes 0x8F equal to the reference 0x80.
    context.alpha_function = 2;
    context.alpha_mask = 0xF0;
    shade(10, 1, 0, 0x8F000000);
    EXPECT_EQ(color_at(context, 10, 1), 0x8F000000u);
}

TEST_P(PixelPipelineTest, WithTheAlphaTestOnlyPassingPixelsWriteDepth) {
    context.depth_test_enabled = true;
    // Function 1 passes every depth, which leaves the decision to the alpha test.
    context.depth_function = 1;
    context.alpha_test_enabled = true;
    context.alpha_function = 6; // alpha > 0x40
    context.alpha_reference = 0x40;
    context.alpha_mask = 0xFF;
    set_depth(0, 2, 500);
    set_depth(1, 2, 500);
    shade(0, 2, 20, 0x10FFFFFF);
    shade(1, 2, 20, 0x80FFFFFF);
    // Alpha 0x10 is not above 0x40, so this pixel must keep its old depth. Writing depth ahead of
    // the alpha test would leave 20 here and hide later pixels behind one that was not drawn.
    EXPECT_EQ(depth_at(0, 2), 500u);
    EXPECT_EQ(depth_at(1, 2), 20u);
    // Both pixels count as tested, because that count is taken whether or not the alpha test then
    // rejects the pixel.
    EXPECT_EQ(stats.pixels_tested, 2u);
    EXPECT_EQ(stats.pixels_written, 1u);
    // Without the alpha test the depth is written before the colour work.
    context.alpha_test_enabled = false;
    // The same fragment that was rejected above now passes and stores its depth.
    shade(0, 2, 30, 0x10FFFFFF);
    EXPECT_EQ(depth_at(0, 2), 30u);
}

TEST_P(PixelPipelineTest, ClearModeWithOnlyTheDepthBitKeepsTheColour) {
    context.clear_mode = true;
    context.clear_depth_update = true;
    context.depth_test_enabled = true;
    context.depth_function = 0; // would reject everything
    // Set mask bits protect the destination, so this mask would block every colour write outside
    // clear mode. With it and blending on, the exact colours expected below show that clear mode
    // applies neither.
    context.write_mask = 0xFFFFFFFF;
    context.blend_enabled = true;
    set_color(context, 3, 3, 0x12345678);
    set_depth(3, 3, 9);
    shade(3, 3, 4000, 0xFFFFFFFF);
    // Depth 4000 replaces 9 although function 0 is set, so with the depth bit the depth test is
    // skipped.
    EXPECT_EQ(depth_at(3, 3), 4000u);
    EXPECT_EQ(color_at(context, 3, 3), 0x12345678u);
    // A pixel that changes depth alone still counts as written.
    EXPECT_EQ(stats.pixels_written, 1u);
    // Colour and alpha updates pick the fragment's channels.
    context.clear_color_update = true;
    shade(3, 3, 1, 0xAABBCCDD);
    // Blue, green and red come from the fragment, while alpha 0x12 stays from the stored
    // 0x12345678.
    EXPECT_EQ(color_at(context, 3, 3), 0x12BBCCDDu);
    context.clear_alpha_update = true;
    shade(3, 3, 1, 0xAABBCCDD);
    EXPECT_EQ(color_at(context, 3, 3), 0xAABBCCDDu);
}

TEST_P(PixelPipelineTest, ClearModeWithoutTheDepthBitStillTestsAndWritesDepth) {
    context.clear_mode = true;
    context.clear_color_update = true;
    context.depth_test_enabled = true;
    context.depth_function = 4; // z < stored
    // Two pixels with the same stored depth, one shaded behind it at 200 and one in front at 50,
    // separate the reject from the pass.
    set_depth(4, 4, 100);
    set_depth(5, 4, 100);
    shade(4, 4, 200, 0xFF0000FF);
    shade(5, 4, 50, 0xFF0000FF);
    EXPECT_EQ(color_at(context, 4, 4), 0u);
    EXPECT_EQ(depth_at(4, 4), 100u);
    EXPECT_EQ(color_at(context, 5, 4), 0x000000FFu); // alpha kept from the destination
    // The depth write follows the ordinary depth state here, not the clear bits.
    EXPECT_EQ(depth_at(5, 4), 50u);
}

TEST_P(PixelPipelineTest, ScissorStrideAndValidity) {
    context.scissor_x0 = 2;
    context.scissor_y0 = 2;
    context.scissor_x1 = 4;
    context.scissor_y1 = 4;
    // Each point lies outside by exactly one edge, and the last two also check that negative
    // coordinates are rejected and not turned into large addresses.
    for (const auto& [x, y] : {std::pair{1, 3}, {5, 3}, {3, 1}, {3, 5}, {-1, 3}, {3, -1}}) {
        shade(x, y, 0, 0xFFFFFFFF);
    }
    shade(2, 2, 0, 0xFFFFFFFF);
    // The end coordinates belong to the rectangle: (4, 4) is drawn, while x = 5 above was not.
    shade(4, 4, 0, 0xFFFFFFFF);
    // Pixels outside the scissor are dropped before counting, so the six points above do not
    // appear.
    EXPECT_EQ(stats.pixels_tested, 2u);
    EXPECT_EQ(stats.pixels_written, 2u);
    context.scissor_x1 = 1023; // past the stride
    // This x is inside the scissor but past the end of the row, where the address would be that of
    // the first pixel of row 3. It must be dropped and not counted.
    shade(static_cast<std::int32_t>(raster_stride), 2, 0, 0xFFFFFFFF);
    // The pixel (3, 3) is inside the scissor, so the flag alone is what stops it.
    context.valid = false;
    shade(3, 3, 0, 0xFFFFFFFF);
    EXPECT_EQ(stats.pixels_tested, 2u);
}

TEST_P(PixelPipelineTest, DepthValuesClampToSixteenBits) {
    context.depth_test_enabled = true;
    context.depth_function = 1;
    // The value is limited before it becomes an integer, as converting an out-of-range float or a
    // NaN is undefined in C++. A NaN ends at 0, and values in range are truncated: 1234.99 gives
    // 1234.
    const std::pair<float, std::uint32_t> cases[] = {{-5.0f, 0},
                                                     {65535.9f, 65535},
                                                     {1e30f, 65535},
                                                     {std::numeric_limits<float>::infinity(), 65535},
                                                     {-std::numeric_limits<float>::infinity(), 0},
                                                     {std::numeric_limits<float>::quiet_NaN(), 0},
                                                     {1234.99f, 1234}};
    // Every case has its own pixel, so a value left by the case before cannot pass for a result.
    std::int32_t x = 0;
    for (const auto& [z, expected] : cases) {
        shade(x, 6, z, 0xFF000000);
        EXPECT_EQ(depth_at(x, 6), expected) << z;
        ++x;
    }
}

TEST_P(PixelPipelineTest, BlendFactorsAndEquations) {
    struct Case {
        // Worked for red with equation 0 and factors 10 and 10, the fixed colours: 200 x 64 / 255
        // + 30 x 16 / 255 = 52, or 0x34. Equation 1 subtracts, giving 48, or 0x30, and stops at 0
        // where the destination is larger. Equations 3, 4 and 5 give minimum, maximum and absolute
        // difference without the factors: 30, 200 and 170. Factors 11 and 15 weigh by one: 200 +
        // 30 = 230, or 0xE6.
        std::uint32_t equation, source, destination, expected;
    };
    // Source 200, 100, 40, 96 over destination 30, 180, 250, 160; fixed A 64, 128, 192 and B 16, 32, 240.
    const Case cases[] = {
        {0, 0, 11, 0xDCFFFB36},  {0, 1, 11, 0xC4FBD1CE},  {0, 2, 11, 0xC4FFDA69},  {0, 3, 11, 0xDCFFF29B},
        {0, 4, 11, 0xDCFFF39B},  {0, 5, 11, 0xC4FFD969},  {0, 6, 11, 0xE8FFFFB5},  {0, 7, 11, 0xFFFFFFE6},
        {0, 8, 11, 0xFFFFFFE6},  {0, 9, 11, 0xE8FFFFB3},  {0, 10, 10, 0xFFFF4934}, {0, 10, 11, 0xFFFFE650},
        {0, 11, 0, 0x9C4FABE0},  {0, 11, 1, 0xC4FBD1CE},  {0, 11, 2, 0x9C86A8D3},  {0, 11, 3, 0xC4C4D4DB},
        {0, 11, 4, 0xC4C5D5DB},  {0, 11, 5, 0x9C85A7D3},  {0, 11, 6, 0xD8E4ECDF},  {0, 11, 7, 0xFFFFFFE6},
        {0, 11, 8, 0xFFFFFFE6},  {0, 11, 9, 0xD7E2EADE},  {0, 11, 10, 0xFFFF7BCA}, {0, 11, 15, 0xFFFFFFE6},
        {0, 15, 11, 0xFFFFFFE6}, {1, 6, 9, 0x00000080},   {1, 10, 10, 0x00001C30}, {2, 10, 10, 0x40CD0000},
        {3, 10, 10, 0x6028641E}, {4, 10, 10, 0xA0FAB4C8}, {5, 10, 10, 0x40D250AA}, {6, 10, 10, 0xFFFF4934},
        {7, 10, 10, 0xFFFF4934},
    };
    const std::uint32_t source = 0x602864C8;
    const std::uint32_t destination = 0xA0FAB41E;
    context.blend_enabled = true;
    // The fixed colours hold red in the low byte, so the factors for red are 0x40 and 0x10. Their
    // alpha of 0xFF leaves the alpha channel unweighted.
    context.fixed_a = 0xFFC08040;
    context.fixed_b = 0xFFF02010;
    for (const Case& c : cases) {
        context.blend_equation = c.equation;
        context.source_factor = c.source;
        context.destination_factor = c.destination;
        // The blend reads the pixel it then overwrites, so the destination has to be restored for
        // every case.
        set_color(context, 7, 7, destination);
        shade(7, 7, 0, source);
        EXPECT_EQ(color_at(context, 7, 7), c.expected)
            << "equation " << c.equation << " factors " << c.source << ", " << c.destination;
    }
    // The integer source-alpha path.
    context.blend_equation = 0;
    context.source_factor = 2;
    context.destination_factor = 3;
    set_color(context, 7, 7, destination);
    shade(7, 7, 0, source);
    // red (200 x 96 + 30 x 159 + 127) / 255 = 94 (94.5 truncated), alpha (96 x 96 + 159 x 160 + 127) / 255 = 136
    EXPECT_EQ(color_at(context, 7, 7), 0x88AB965Eu);
    // Blending off writes the source.
    context.blend_enabled = false;
    shade(7, 7, 0, source);
    EXPECT_EQ(color_at(context, 7, 7), source);
}

TEST_P(PixelPipelineTest, WriteMasksOfEveryFormat) {
    struct Case {
        // The old and expected values are in the format of the buffer, while colour and mask have
        // eight bits per channel. In the 16-bit formats here one mask bit protects its whole
        // channel: mask 0x00000001 in format 0 keeps all five red bits, 0x001F.
        std::uint32_t format, old, color, mask, expected;
    };
    const Case cases[] = {
        {3, 0x11223344, 0xAABBCCDD, 0xFF00FF00, 0x11BB33DD},
        {0, 0xFFFF, 0x00000000, 0x00000001, 0x001F}, // the whole red channel stays
        {0, 0x0000, 0xFFFFFFFF, 0x0000FF00, 0xF81F}, // green stays 0
        {1, 0x0000, 0x80FFFFFF, 0x00000000, 0xFFFF},
        {1, 0x0000, 0x7FFFFFFF, 0x00000000, 0x7FFF},
        {1, 0x8000, 0x00000000, 0x80000000, 0x8000}, // alpha stays
        {2, 0x0000, 0xF0E0D0C0, 0x00FF0000, 0xF0DC},
        {2, 0x1234, 0x00000000, 0xFF00FF00, 0x1030},
    };
    for (const Case& c : cases) {
        // Replaces the whole context, so the mask must be set after it. In format 1 alpha is one
        // bit, taken from the top bit of the fragment's alpha: 0x80 sets it and 0x7F does not.
        context = make_context(GetParam(), c.format);
        context.write_mask = c.mask;
        set_color(context, 1, 9, c.old);
        shade(1, 9, 0, c.color);
        EXPECT_EQ(color_at(context, 1, 9), c.expected) << "format " << c.format << " mask " << std::hex << c.mask;
    }
}

TEST_P(PixelPipelineTest, SixteenBitDestinationsExpandForBlending) {
    context = make_context(GetParam(), 0);
    context.blend_enabled = true;
    context.blend_equation = 4;       // max
    set_color(context, 2, 9, 0x001F); // red 0xFF
    shade(2, 9, 0, 0xFF00FF00);
    // Red 31 expands to 0xFF and green comes from the source, so the maximum packs to 0x1F | 0x7E0
    // = 0x07FF. Without the expansion red would enter as 31 and pack to 3.
    EXPECT_EQ(color_at(context, 2, 9), 0x07FFu);
}

TEST_P(PixelPipelineTest, TextureFunctions) {
    struct Case {
        std::uint32_t function;
        bool texture_alpha, doubling;
        // Worked for red, fragment 200 and texel 50: function 0 multiplies, 200 x 50 / 255 = 39,
        // or 0x27. Function 1 with texture alpha mixes by texel alpha, (200 x 127 + 50 x 128) /
        // 255 = 125, or 0x7D. Function 2 mixes towards the environment by the texel, (200 x 205 +
        // 10 x 50) / 255 = 163, or 0xA3. Function 4 adds, giving 250. Doubling acts on the colour
        // and not on alpha, and stops at 255.
        std::uint32_t expected;
    };
    // Fragment 200, 100, 40, 96; texel 50, 150, 250, 128; environment 10, 20, 30.
    const Case cases[] = {
        {0, false, false, 0x60273B27}, {0, false, true, 0x604E764E},  {0, true, false, 0x30273B27},
        {1, false, false, 0x60FA9632}, {1, false, true, 0x60FFFF64},  {1, true, false, 0x60917D7D},
        {1, true, true, 0x60FFFAFA},   {2, false, false, 0x601E35A3}, {2, true, true, 0x303C6AFF},
        {3, false, false, 0x60FA9632}, {3, true, false, 0x80FA9632},  {4, false, false, 0x60FFFAFA},
        {4, true, true, 0x30FFFFFF},   {5, false, false, 0x80FA9632}, {6, true, false, 0x80FA9632},
        {7, false, true, 0x80FFFF64},
    };
    context.textured = true;
    // With a single texel every coordinate samples the same colour, so the expected values depend
    // on the function alone.
    context.texture = make_texture(1, 1, {0x80FA9632});
    // In the guest run the level keeps no host pointers and its texel is read through guest
    // memory.
    if (GetParam()) {
        attach_texture_views(memory, context.texture);
    }
    context.environment_color = 0xFF1E140A;
    for (const Case& c : cases) {
        context.texture_function = c.function;
        context.texture_alpha = c.texture_alpha;
        context.color_doubling = c.doubling;
        // Calling the function directly as well tells a wrong combination apart from a fault in
        // sampling or in the pixel write.
        EXPECT_EQ(apply_texture_function(0x602864C8, 0x80FA9632, context), c.expected) << c.function;
        shade(0, 10, 0, 0x602864C8);
        EXPECT_EQ(color_at(context, 0, 10), c.expected) << "function " << c.function;
    }
    // Clear mode draws the fragment untextured.
    context.clear_mode = true;
    context.clear_color_update = context.clear_alpha_update = true;
    // The last texture function is still set, yet the fragment must arrive unchanged.
    shade(0, 10, 0, 0x602864C8);
    EXPECT_EQ(color_at(context, 0, 10), 0x602864C8u);
}

TEST_P(PixelPipelineTest, NearestAndBilinearSampling) {
    const std::vector<std::uint32_t> texels = {0xFF000010, 0xFF000020, 0xFF000030, 0xFF0000F0, // row 0
                                               0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
    GeTextureLevel level = make_texture(4, 2, texels);
    if (GetParam()) {
        attach_texture_views(memory, level);
    }
    // Coordinates are in texels and are rounded down: (1.9, 0.1) is column 1 of row 0. Rounding
    // down matters below zero, where -0.5 becomes -1 and wraps to column 3; cutting off the
    // fraction would give column 0.
    EXPECT_EQ(sample_texture(memory, level, 1.9f, 0.1f), texels[1]);
    EXPECT_EQ(sample_texture(memory, level, -0.5f, 1.5f), texels[7]); // wraps
    // Column 9 mod 4 = 1 and row 7 mod 2 = 1 make entry 4 + 1 = 5.
    EXPECT_EQ(sample_texture(memory, level, 9.0f, 7.0f), texels[5]);
    level.clamp_u = level.clamp_v = true;
    // Clamping takes column -3 to 0 and row 9 to 1, which is entry 4.
    EXPECT_EQ(sample_texture(memory, level, -3.0f, 9.0f), texels[4]);
    EXPECT_EQ(sample_texture(memory, level, 1e30f, -1e30f), texels[3]);
    // A NaN coordinate falls to texel 0 and does not reach the address calculation as a number out
    // of range.
    EXPECT_EQ(sample_texture(memory, level, std::numeric_limits<float>::quiet_NaN(), 0), texels[0]);
    level.clamp_u = level.clamp_v = false;
    level.bilinear = true;
    // Texel centres lie at .5, so sampling at a centre gives that texel unmixed.
    EXPECT_EQ(sample_texture(memory, level, 0.5f, 0.5f), texels[0]);
    // u = 0 on a width of 4 mixes texels 3 and 0 half and half: red (0xF0 + 0x10) / 2.
    EXPECT_EQ(sample_texture(memory, level, 0.0f, 0.5f), 0xFF000080u);
    // A quarter of the way to row 1: red 24 (between 0x10 and 0x20) falls to 18, blue rises from 0 to 6.
    EXPECT_EQ(sample_texture(memory, level, 1.0f, 0.75f) & 0x00FF00FFu, 0x00060012u);
    // Non-finite coordinates stay inside the level (the sanitizer builds check the conversions).
    (void)sample_texture(memory, level, std::numeric_limits<float>::infinity(), -1e30f);
    (void)sample_texture(memory, level, std::numeric_limits<float>::quiet_NaN(), 1e30f);
    // A level of non-power-of-two width wraps by remainder.
    GeTextureLevel three = make_texture(3, 1, {0xFF000001, 0xFF000002, 0xFF000003});
    EXPECT_EQ(sample_texture(memory, three, -1.0f, 0), 0xFF000003u);
    // This value tells a remainder from a bit mask: 7 mod 3 is 1, while 7 & 2 would be 2 and pick
    // the third texel.
    EXPECT_EQ(sample_texture(memory, three, 7.0f, 0), 0xFF000002u);
}

// Bilinear sampling of a swizzled CLUT4 level through its host views equals the read of each texel through guest
// memory: neighbours in one byte and in two, across the wrap and the clamp, one-texel and one-row levels, odd buffer
// widths, and every CLUT format with its shift, mask and offset.
TEST_F(RasterFixture, SwizzledClut4BilinearReadEqualsTheGeneralRead) {
    // Lies past the 0x4000 texel bytes filled below, so the palette does not overwrite them.
    constexpr std::uint32_t clut_address = raster_texture_address + 0x10000;
    // A fixed seed gives the same texels and palette on every run, so a reported difference can be
    // repeated.
    std::uint32_t seed = 12345;
    // Drops the low eight bits, since the low bits of a generator modulo a power of two repeat
    // after short periods. What remains is 24 bits wide, which is why the palette words add a
    // second value for the top byte.
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (std::uint32_t i = 0; i < 0x4000; ++i) {
        memory.write8(raster_texture_address + i, next() & 0xFF);
    }
    for (std::uint32_t i = 0; i < clut_view_bytes; i += 4) {
        memory.write32(clut_address + i, next() | (next() << 24));
    }
    struct Case {
        std::uint32_t width, height, buffer_width, clut_format, shift, mask, offset;
    };
    const Case cases[] = {
        {32, 16, 48, 3, 0, 0xFF, 0},     {32, 16, 33, 0, 0, 0x0F, 0x20}, {8, 8, 8, 1, 1, 0x07, 0x10},
        {16, 4, 64, 2, 0, 0xFF, 0x1F0}, {1, 1, 1, 3, 0, 0xFF, 0},       {64, 1, 65, 0, 2, 0x03, 0},
        {2, 32, 2, 3, 0, 0x0F, 0xF0},
    };
    for (const Case& c : cases) {
        // This level gets no host views, so it is read through guest memory and serves as the
        // reference.
        GeTextureLevel general;
        general.texture_address = raster_texture_address;
        general.clut_address = clut_address;
        general.width = c.width;
        general.height = static_cast<std::int32_t>(c.height);
        general.buffer_width = c.buffer_width;
        general.format = tex_format::clut4;
        general.clut_format = c.clut_format;
        general.clut_shift = static_cast<std::uint8_t>(c.shift);
        general.clut_mask = c.mask;
        general.clut_offset = c.offset;
        // Both limits span the same 1024 bytes of palette: 256 entries of 4 bytes or 512 entries
        // of 2 bytes. Limit and entry size must therefore change together.
        general.clut_index_limit = c.clut_format == 3 ? 255 : 511;
        general.clut_entry_size = c.clut_format == 3 ? 4 : 2;
        general.swizzled = true;
        general.bilinear = true;
        for (const bool clamp : {false, true}) {
            general.clamp_u = general.clamp_v = clamp;
            // Copied after the clamp flags are set, so the two levels differ in their host views
            // and in nothing else.
            GeTextureLevel direct = general;
            attach_texture_views(memory, direct);
            // If the views were missing, both levels would take the same route and the comparison
            // would prove nothing.
            ASSERT_NE(direct.host_data, nullptr);
            ASSERT_NE(direct.host_clut, nullptr);
            int differences = 0;
            // Starts two texels before the level and runs two past it, so that wrap and clamp are
            // met at both ends. The steps, 5/16 and 3/16, are exact in binary and pass through
            // every sixteenth of a texel without rounding drift.
            for (float v = -2.0f; v < static_cast<float>(c.height) + 2.0f; v += 0.3125f) {
                for (float u = -2.0f; u < static_cast<float>(c.width) + 2.0f; u += 0.1875f) {
                    // The right side of the && runs only on a mismatch, so it counts every
                    // difference but prints the first three. The check after the loops still fails
                    // on any count above zero.
                    if (sample_texture(memory, direct, u, v) != sample_texture(memory, general, u, v) &&
                        ++differences <= 3) {
                        ADD_FAILURE() << c.width << "x" << c.height << " buffer " << c.buffer_width << " clamp "
                                      << clamp << " at (" << u << ", " << v << ")";
                    }
                }
            }
            EXPECT_EQ(differences, 0);
        }
    }
}

TEST_P(PixelPipelineTest, DepthPastTheDepthStrideUsesTheGuestAccessors) {
    // A depth buffer narrower than the colour buffer: x at or past its stride lands on the next row.
    context.depth_stride = 16;
    context.scissor_y1 = 3;
    if (GetParam()) {
        // Stride and scissor were changed after the fixture built the context, so the views have
        // to be made again to match them.
        attach_views(context);
    }
    context.depth_test_enabled = true;
    context.depth_function = 1;
    shade(20, 3, 77, 0xFFFFFFFF);
    // The depth entry is 3 * 16 + 20 = 68, past the 64 entries that rows 0 to 3 hold, and lands on
    // column 4 of row 4.
    EXPECT_EQ(memory.read16(raster_depth_address + (3 * 16 + 20) * 2), 77u);
    // Colour has its own stride, so the pixel stays in its place there.
    EXPECT_EQ(color_at(context, 20, 3), 0xFFFFFFFFu);
}

TEST_F(RasterFixture, BuffersAtTheEndOfMemoryDropOrPassOutsidePixels) {
    // Colour at the last 8888 pixel of EDRAM's window and depth past RAM: the pixel after the end is dropped, the
    // depth outside memory passes without access.
    GeRasterContext c = make_context(false);
    // Pixels 0 and 1 take the last eight bytes, at 0x047FFFF8 and 0x047FFFFC. Pixel 2 would start
    // at 0x04800000, outside the window.
    c.framebuffer_address = 0x047FFFF8;
    // Pixel 0 has the last 16-bit depth in RAM; those of pixels 1 and 2 lie past the end.
    c.depth_address = ram_end - 2;
    c.depth_test_enabled = true;
    c.depth_function = 1;
    shade_pixel(memory, c, 0, 0, 5, 0, 0, 0xFF0000FF, stats, false);
    shade_pixel(memory, c, 1, 0, 5, 0, 0, 0xFF0000FF, stats, false);
    shade_pixel(memory, c, 2, 0, 5, 0, 0, 0xFF0000FF, stats, false);
    // Pixel 1 is drawn although it has no depth in memory.
    EXPECT_EQ(memory.read32(0x047FFFFC), 0xFF0000FFu);
    EXPECT_EQ(memory.read16(ram_end - 2), 5u);
    EXPECT_EQ(stats.pixels_tested, 3u);
    // Pixel 2 passes the tests and is counted there, but is not written.
    EXPECT_EQ(stats.pixels_written, 2u);
}

TEST_F(RasterFixture, ContextFromRegisters) {
    auto& r = registers.words;
    // Low bits are set here and in 0x9C to show that they are dropped: the stride stays 512 and
    // the address loses the 0xF. The buffer addresses also gain the base 0x04000000.
    r[0x9D] = 512 | 3;
    r[0x9C] = 0x088000 | 0xF;
    r[0xD2] = 1;
    r[0xD4] = 4 | (8 << 10);
    r[0xD5] = 0;
    r[0xE8] = 0x123456;
    r[0xE9] = 0xAB;
    r[0x9F] = 512;
    r[0x9E] = 0x110000;
    r[0xDE] = 6;
    // The fields are four bits each, from the bottom: source factor 2, destination factor 3,
    // equation 5.
    r[0xDF] = 0x532;
    r[0xE0] = 0x010203;
    // Function 4 is in the low bits, bit 8 turns on texture alpha and bit 16 colour doubling.
    r[0xC9] = 0x10104;
    r[0xCA] = 0x0A0B0C;
    // From the bottom byte up: function 7, reference 0x80, mask 0xF0.
    r[0xDB] = 0xF08007;
    // The bit works in reverse: 1 turns depth writes off.
    r[0xE7] = 1;
    const GeRasterContext c = make_raster_context(memory, registers, GeTextureLevel{});
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.framebuffer_stride, 512u);
    EXPECT_EQ(c.framebuffer_address, 0x04088000u);
    EXPECT_EQ(c.bytes_per_pixel, 2u);
    EXPECT_EQ(c.scissor_x0, 4);
    EXPECT_EQ(c.scissor_y0, 8);
    // With 0xD5 at zero the end is not 0, 0 but the last column of the stride, 511, and row 271.
    EXPECT_EQ(c.scissor_x1, 511);
    EXPECT_EQ(c.scissor_y1, 271);
    // The low 24 bits come from 0xE8 and the alpha byte from 0xE9.
    EXPECT_EQ(c.write_mask, 0xAB123456u);
    EXPECT_EQ(c.depth_address, 0x04110000u);
    EXPECT_EQ(c.depth_function, 6u);
    EXPECT_FALSE(c.depth_write_enabled);
    EXPECT_EQ(c.blend_equation, 5u);
    EXPECT_EQ(c.source_factor, 2u);
    EXPECT_EQ(c.destination_factor, 3u);
    EXPECT_EQ(c.fixed_a, 0xFF010203u);
    EXPECT_EQ(c.texture_function, 4u);
    EXPECT_TRUE(c.texture_alpha);
    EXPECT_TRUE(c.color_doubling);
    EXPECT_EQ(c.environment_color, 0xFF0A0B0Cu);
    EXPECT_EQ(c.alpha_function, 7u);
    EXPECT_EQ(c.alpha_reference, 0x80u);
    EXPECT_EQ(c.alpha_mask, 0xF0u);
    // The view has to cover every row down to the scissor end: 512 pixels of 2 bytes over 272
    // rows.
    EXPECT_EQ(c.host_framebuffer, memory.host_pointer(0x04088000, 512 * 2 * 272));
    EXPECT_NE(c.host_depth, nullptr);
    r[0x9D] = 0;
    // A stride of zero gives no usable rows, so the context is marked invalid, and shade_pixel
    // then draws nothing with it.
    EXPECT_FALSE(make_raster_context(memory, registers, GeTextureLevel{}).valid);
}

} // namespace
} // namespace mox::test
