// The present source on the GPU: PresentVS's screen-covering triangle with PresentPS's copy and its minification
// taps, and the overlay quad of OverlayVS and OverlayPS.
#include "tests/dx12/shader_fixture.h"

#include "base/format_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mox::test {
namespace {

// Runs the present shaders through the harness and compares the pixels read back with values
// worked out on the CPU. A test fills a HarnessDraw with SPIR-V, a patterned texture and a target,
// passes it to run, and walks the returned colours row by row. For the present pair, taps picks
// the texels of a pixel and the test averages them; for the overlay pair, the expected pixel is a
// texel or this clear colour, which shows where nothing was drawn.
constexpr std::uint32_t clear_color = 0x5A3C1E0F;

// The four bytes follow different functions of x and y, so swapped channels, a flipped row or a
// shifted column change the result. Texel (1, 0) has the bytes 37, 45, 29 and 201 from the lowest
// up, which gives 0xC91D2D25.
std::vector<std::uint32_t> image(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> t(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t i = y * width + x;
            t[i] = ((x * 37 + y * 11) & 0xFF) | ((x * 5 + y * 73 + 40) & 0xFF) << 8 | ((i * 29) & 0xFF) << 16 |
                   ((200 + x + y) & 0xFF) << 24;
        }
    }
    return t;
}

HarnessDraw present_draw(std::uint32_t image_width, std::uint32_t image_height, std::uint32_t width,
                         std::uint32_t height) {
    HarnessDraw d;
    d.vertex_spirv = shader_spirv("present", "PresentVS");
    d.vertex_entry = "PresentVS";
    d.fragment_spirv = shader_spirv("present", "PresentPS");
    d.fragment_entry = "PresentPS";
    d.vertex_count = 3; // from the vertex index alone
    d.width = width;
    d.height = height;
    d.clear_color = clear_color;
    d.texture.width = image_width;
    d.texture.height = image_height;
    d.texture.texels = image(image_width, image_height);
    return d;
}

// The taps of one axis for the pixel at index i: the footprint of the pixel in texels, clamp(ceil, 1, 4) taps spread
// over it, each at a texel (none of the sizes below puts a tap on a texel edge).
std::vector<std::uint32_t> taps(std::uint32_t i, std::uint32_t image_size, std::uint32_t target_size, bool single) {
    // For 10 texels over 4 pixels the footprint is 2.5, so pixel 1 has its centre at 3.75 and gets
    // three taps, at about 2.92, 3.75 and 4.58, in texels 2, 3 and 4.
    const double footprint = static_cast<double>(image_size) / target_size;
    const double centre = (i + 0.5) * footprint;
    if (single) {
        return {static_cast<std::uint32_t>(centre)};
    }
    // The upper limit leaves gaps: at 14 texels per pixel, pixel 0 reads texels 1, 5, 8 and 12. A
    // footprint below 1 still gives one tap, at the centre.
    const int n = std::clamp(static_cast<int>(std::ceil(footprint)), 1, 4);
    const double step = footprint / n;
    std::vector<std::uint32_t> out;
    for (int k = 0; k < n; ++k) {
        out.push_back(static_cast<std::uint32_t>(centre - footprint / 2 + step / 2 + k * step));
    }
    return out;
}

TEST_F(ShaderTest, PresentCopiesAnImageOfTheTargetSizeAndAveragesTapsOverAMinifiedOne) {
    struct Case {
        const char* name;
        std::uint32_t image_width, image_height, width, height;
    };
    const Case cases[] = {
        {"same size: one sample, row 0 at the top", 8, 6, 8, 6},
        {"magnified: one sample", 4, 3, 8, 6},
        {"1.5 texels per pixel: 2 x 2 taps", 6, 6, 4, 4},
        {"2.5 texels per pixel: 3 x 3 taps", 10, 10, 4, 4},
        {"14 texels per pixel: 4 x 4 taps at most", 56, 56, 4, 4},
        {"minified across only: 3 x 1 taps", 10, 3, 4, 4},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const HarnessDraw d = present_draw(cs.image_width, cs.image_height, cs.width, cs.height);
        const HarnessResult r = run(d);
        // Decided for the image as a whole. With 10 x 3 over 4 x 4 it is false, yet the vertical
        // axis still gets one tap, because its footprint is 0.75.
        const bool single = cs.image_width <= cs.width && cs.image_height <= cs.height;
        for (std::uint32_t y = 0; y < cs.height; ++y) {
            for (std::uint32_t x = 0; x < cs.width; ++x) {
                const std::vector<std::uint32_t> tx = taps(x, cs.image_width, cs.width, single);
                const std::vector<std::uint32_t> ty = taps(y, cs.image_height, cs.height, single);
                std::uint32_t expected = 0;
                for (int k = 0; k < 4; ++k) {
                    double sum = 0;
                    for (std::uint32_t a : ty) {
                        for (std::uint32_t b : tx) {
                            sum += channel(d.texture.texels[a * cs.image_width + b], k);
                        }
                    }
                    // The mean of a channel is at most 255, so it cannot spill into the next byte
                    // when shifted into place.
                    expected |= static_cast<std::uint32_t>(std::lround(sum / (tx.size() * ty.size()))) << (8 * k);
                }
                const std::uint32_t got = r.color[y * cs.width + x];
                // A plain copy must match exactly; an average may differ by one step per channel,
                // which leaves room for the GPU's own rounding.
                EXPECT_TRUE(near_color(got, expected, single ? 0 : 1))
                    << "pixel " << x << "," << y << ": got " << orvix::format_hex32(got) << ", expected "
                    << orvix::format_hex32(expected);
            }
        }
    }
}

TEST_F(ShaderTest, OverlayQuadSamplesItsBitmapInsideItsBox) {
    struct OverlayVertex {
        float x, y, u, v;
    };
    // The quad's six vertices in the present pass's order, over the top-left quarter of an 8 x 8 target.
    const float L = -1, T = 1, R = 0, B = 0;
    // Clip space -1 to 0 across and 1 to 0 down covers pixels 0 to 3 of 8 on both axes. The bitmap
    // is 4 x 4, so one texel falls on one pixel and the colours can be compared exactly. The top
    // edge carries v = 0, which puts the bitmap's row 0 at the top.
    const std::vector<OverlayVertex> vertices = {{L, T, 0, 0}, {R, T, 1, 0}, {L, B, 0, 1},
                                                 {L, B, 0, 1}, {R, T, 1, 0}, {R, B, 1, 1}};
    HarnessDraw d;
    d.vertex_spirv = shader_spirv("present", "OverlayVS");
    d.vertex_entry = "OverlayVS";
    d.fragment_spirv = shader_spirv("present", "OverlayPS");
    d.fragment_entry = "OverlayPS";
    d.vertex_stride = 16;
    // Position at byte 0 and texture coordinate at byte 8, matching the four floats of
    // OverlayVertex and the stride of 16.
    d.attributes = {{0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, VK_FORMAT_R32G32_SFLOAT, 8}};
    d.vertices = bytes_of(vertices);
    d.vertex_count = 6;
    d.clear_color = clear_color;
    d.texture.width = 4;
    d.texture.height = 4;
    d.texture.texels = image(4, 4);
    const HarnessResult r = run(d);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::uint32_t want = (x < 4 && y < 4) ? d.texture.texels[y * 4 + x] : clear_color;
            EXPECT_EQ(r.color[y * 8 + x], want) << "pixel " << x << "," << y;
        }
    }
}

} // namespace
} // namespace mox::test
