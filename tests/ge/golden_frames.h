#pragma once

// The result of a golden scene: its region of the frame as RGBA8 (16-bit pixels widened by expand_rgb16, which is
// one-to-one for every pixel format) and its depth values, compared with tests/ge/golden/scene_NAME.png and
// scene_NAME.depth.

#include "ge/rgb16.h"
#include "tests/ge/golden_scenes.h"
#include "tests/support/png_writer.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace mox::test {

struct GoldenFrame {
    std::vector<std::uint8_t> rgba;   // width x height x 4
    std::vector<std::uint16_t> depth; // width x height
};

inline std::uint32_t scene_bytes_per_pixel(const GsScene& s) { return s.pixel_format == 3 ? 4 : 2; }

// The frame from the scene's raw rows: height rows of width pixels in the scene's format (row_stride bytes apart),
// then, depth_rows bytes apart, height rows of width 16-bit depth values.
inline GoldenFrame golden_frame_from_rows(const GsScene& s, const std::uint8_t* color, std::size_t color_row_stride,
                                          const std::uint8_t* depth, std::size_t depth_row_stride) {
    GoldenFrame f;
    f.rgba.resize(std::size_t{s.width} * s.height * 4);
    f.depth.resize(std::size_t{s.width} * s.height);
    for (std::uint32_t y = 0; y < s.height; ++y) {
        const std::uint8_t* row = color + y * color_row_stride;
        for (std::uint32_t x = 0; x < s.width; ++x) {
            std::uint32_t c;
            if (s.pixel_format == 3) {
                std::memcpy(&c, row + 4 * x, 4);
            } else {
                c = expand_rgb16(row[2 * x] | (row[2 * x + 1] << 8), s.pixel_format);
            }
            std::uint8_t* out = &f.rgba[(std::size_t{y} * s.width + x) * 4];
            out[0] = static_cast<std::uint8_t>(c);
            out[1] = static_cast<std::uint8_t>(c >> 8);
            out[2] = static_cast<std::uint8_t>(c >> 16);
            out[3] = static_cast<std::uint8_t>(c >> 24);
        }
        const std::uint8_t* drow = depth + y * depth_row_stride;
        for (std::uint32_t x = 0; x < s.width; ++x) {
            f.depth[std::size_t{y} * s.width + x] = static_cast<std::uint16_t>(drow[2 * x] | (drow[2 * x + 1] << 8));
        }
    }
    return f;
}

// The scene's frame as it stands in VRAM (vram: GS_VRAM_BYTES from GS_FRAME_ADDRESS).
inline GoldenFrame golden_frame_from_vram(const GsScene& s, const std::uint8_t* vram) {
    return golden_frame_from_rows(s, vram, GS_FRAME_STRIDE * scene_bytes_per_pixel(s),
                                  vram + (GS_DEPTH_ADDRESS - GS_FRAME_ADDRESS), GS_FRAME_STRIDE * 2);
}

// Compares the frame with the scene's goldens (the depth only for scenes whose depth counts); a difference is
// reported under NAME_SUFFIX.
inline void expect_golden_frame(const GsScene& s, const GoldenFrame& f, const std::string& suffix) {
    const std::filesystem::path dir(MOX_GOLDEN_DIR);
    const std::filesystem::path out = std::filesystem::path(MOX_TEST_OUTPUT_DIR) / suffix;
    std::filesystem::create_directories(out);
    orvix::test::expect_matches_golden(f.rgba.data(), s.width, s.height, dir / ("scene_" + std::string(s.name) + ".png"),
                                       out);
    if (s.has_depth) {
        orvix::test::expect_matches_golden16(f.depth.data(), s.width, s.height,
                                             dir / ("scene_" + std::string(s.name) + ".depth"), out);
    }
}

} // namespace mox::test
