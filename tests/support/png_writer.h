#pragma once

// PNG files of RGBA8 bitmaps for golden images, written and read with stb_image_write and stb_image, and the
// comparison of a bitmap with its golden image by pixels.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvix::test {

// rgba holds width x height pixels of red, green, blue and alpha bytes, rows top first.
std::string encode_png_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width x height x 4 bytes
};

// The PNG's pixels as RGBA8; false when the bytes are no PNG stb_image can read.
bool decode_png_rgba(const std::string& png, RgbaImage& image);

// The test-only switch MOX_TEST_WRITE_GOLDEN (set, any value): a missing golden file is written instead of failing
// the test, for a person to review once and commit. Never set in a normal run.
bool write_missing_goldens();

// Compares a bitmap with the golden PNG at golden by size and pixels. A missing golden is written when
// write_missing_goldens() asks (and the test names it), else it fails the test. On a difference the golden, the bitmap
// and their difference go to output_dir as NAME.expected.png, NAME.actual.png and NAME.diff.png (NAME the golden's
// stem), and the test fails naming the three paths; a bitmap that does not match in size is written as
// NAME.actual.png.
void expect_matches_golden(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                           const std::filesystem::path& golden, const std::filesystem::path& output_dir);

// Compares a raw golden file of width x height little-endian 16-bit values (a depth buffer) with values, by the same
// rule for a missing golden. On a difference both and their difference are written as grey PNGs (the high byte of
// each value) NAME.expected.png, NAME.actual.png and NAME.diff.png, and the test fails naming them.
void expect_matches_golden16(const std::uint16_t* values, std::uint32_t width, std::uint32_t height,
                             const std::filesystem::path& golden, const std::filesystem::path& output_dir);

// Compares two bitmaps of width x height RGBA8 pixels. On a difference, writes NAME.expected.png, NAME.actual.png
// and NAME.diff.png (the absolute difference of each byte, alpha forced opaque) to output_dir and fails the test
// naming the first differing pixel and the three paths.
void expect_bitmaps_equal(const std::uint8_t* expected, const std::uint8_t* actual, std::uint32_t width,
                          std::uint32_t height, const std::string& name, const std::filesystem::path& output_dir);

// The file's bytes; empty when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Writes bytes to a file (created or truncated); false on failure.
bool write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace orvix::test
