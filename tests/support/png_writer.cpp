/*
 * Turns RGBA8 bitmaps into PNG bytes and back in memory, and fails the running GoogleTest test
 * when a bitmap or a 16-bit buffer differs from its golden file. The PNG route decodes the golden,
 * checks its size and hands both pixel buffers to expect_bitmaps_equal; the 16-bit route compares
 * raw bytes and uses PNGs only to show a difference. Both fall back to wrote_missing_golden when
 * the golden gives nothing usable. Failures go through ADD_FAILURE, so the functions return
 * normally and the test goes on.
 */
#include "tests/support/png_writer.h"

#include "base/env_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <fstream>
#include <iterator>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace orvix::test {

namespace {

// Callback for stb_image_write: context is the std::string being filled, and each call appends its
// bytes, so the result does not depend on how the encoder splits its output.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

std::string encode_png_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    std::string png;
    // The rows are packed without padding, so one row is 4 bytes per pixel: 480 pixels give a
    // stride of 1920.
    const int stride = static_cast<int>(width * 4);
    if (stbi_write_png_to_func(append_bytes, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba,
                               stride) == 0) {
        // An empty string stands for a failed encoding.
        return {};
    }
    return png;
}

bool decode_png_rgba(const std::string& png, RgbaImage& image) {
    int w = 0, h = 0, channels = 0;
    // The last argument asks for 4 channels whatever the PNG stores, so a file without alpha comes
    // back opaque; channels receives the file's own count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &w, &h, &channels, 4);
    if (pixels == nullptr) {
        // image keeps its earlier contents on failure.
        return false;
    }
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    // The pixels are copied out because stb_image owns its buffer, which is freed next. Widening
    // the width first makes the product a std::size_t.
    image.pixels.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
    stbi_image_free(pixels);
    return true;
}

bool write_missing_goldens() {
    // Read once, on the first call; a later change of the variable in the same process has no
    // effect.
    static const bool on = orvix::env_present("MOX_TEST_WRITE_GOLDEN");
    return on;
}

namespace {

// Writes a missing golden when asked; true when it was written (the test then names it and passes).
bool wrote_missing_golden(const std::filesystem::path& golden, const std::string& bytes) {
    // An existing file is never replaced here, even one that could not be decoded.
    if (!write_missing_goldens() || std::filesystem::exists(golden)) {
        return false;
    }
    if (!write_file_bytes(golden, bytes)) {
        ADD_FAILURE() << "cannot write the golden file " << golden.string();
        // True after a failed write as well: the failure is already recorded, and the caller
        // returns without adding a second one.
        return true;
    }
    std::printf("wrote the missing golden file %s: review it before committing\n", golden.string().c_str());
    return true;
}

// Keeps the high byte of each value as an opaque grey, so 0x1234 becomes 0x12 in red, green and
// blue.
std::vector<std::uint8_t> grey_of(const std::uint16_t* values, std::size_t count) {
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto g = static_cast<std::uint8_t>(values[i] >> 8);
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = g;
        rgba[4 * i + 3] = 0xFF;
    }
    return rgba;
}

} // namespace

void expect_matches_golden(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                           const std::filesystem::path& golden, const std::filesystem::path& output_dir) {
    const std::string golden_bytes = read_file_bytes(golden);
    RgbaImage expected;
    const bool readable = !golden_bytes.empty() && decode_png_rgba(golden_bytes, expected);
    // The sizes must agree first, since expect_bitmaps_equal reads width x height x 4 bytes from
    // both buffers.
    if (readable && expected.width == width && expected.height == height) {
        expect_bitmaps_equal(expected.pixels.data(), rgba, width, height, golden.stem().string(), output_dir);
        return;
    }
    // A golden that exists but does not decode also gets here; wrote_missing_golden declines it
    // and the test fails below.
    if (!readable && wrote_missing_golden(golden, encode_png_rgba(rgba, width, height))) {
        return;
    }
    const std::filesystem::path actual = output_dir / (golden.stem().string() + ".actual.png");
    write_file_bytes(actual, encode_png_rgba(rgba, width, height));
    if (!readable) {
        ADD_FAILURE() << "golden image " << golden.string() << " is missing or unreadable (MOX_TEST_WRITE_GOLDEN=1 "
                      << "writes it); the bitmap is " << actual.string();
        return;
    }
    ADD_FAILURE() << golden.filename().string() << " differs in size (" << width << " x " << height << " against "
                  << expected.width << " x " << expected.height << "): actual " << actual.string();
}

void expect_matches_golden16(const std::uint16_t* values, std::uint32_t width, std::uint32_t height,
                             const std::filesystem::path& golden, const std::filesystem::path& output_dir) {
    const std::size_t count = std::size_t{width} * height;
    std::string actual_bytes(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
        actual_bytes[2 * i] = static_cast<char>(values[i] & 0xFF);
        actual_bytes[2 * i + 1] = static_cast<char>(values[i] >> 8);
    }
    const std::string golden_bytes = read_file_bytes(golden);
    if (golden_bytes == actual_bytes) {
        return;
    }
    if (golden_bytes.empty() && wrote_missing_golden(golden, actual_bytes)) {
        return;
    }
    const std::string name = golden.filename().string();
    // Past this check the golden holds exactly count * 2 bytes, which the decoding loop below
    // relies on.
    if (golden_bytes.size() != actual_bytes.size()) {
        ADD_FAILURE() << "golden depth " << golden.string() << " is missing or of another size (" << golden_bytes.size()
                      << " bytes against " << actual_bytes.size() << "; MOX_TEST_WRITE_GOLDEN=1 writes a missing one)";
        return;
    }
    std::vector<std::uint16_t> expected(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The casts to std::uint8_t come before widening; where char is signed, a byte of 0x80
        // would otherwise spread its sign bit over the high byte.
        expected[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(golden_bytes[2 * i]) |
                                                 (static_cast<std::uint8_t>(golden_bytes[2 * i + 1]) << 8));
    }
    std::size_t first = 0;
    // Needs no bound: the byte strings have equal length and differ, so some value differs.
    while (expected[first] == values[first]) {
        ++first;
    }
    std::vector<std::uint8_t> e = grey_of(expected.data(), count);
    std::vector<std::uint8_t> a = grey_of(values, count);
    std::vector<std::uint16_t> d16(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int diff = static_cast<int>(expected[i]) - static_cast<int>(values[i]);
        // Lifts small differences into the visible high byte: a difference of 1 gives 0x4100, grey
        // 0x41, while 0xC0 and more are clamped to 0xFFFF. Equal values stay black.
        d16[i] = static_cast<std::uint16_t>(diff == 0 ? 0 : std::min(0xFFFF, std::abs(diff) * 256 + 0x4000));
    }
    std::vector<std::uint8_t> d = grey_of(d16.data(), count);
    const std::filesystem::path pe = output_dir / (name + ".expected.png");
    const std::filesystem::path pa = output_dir / (name + ".actual.png");
    const std::filesystem::path pd = output_dir / (name + ".diff.png");
    write_file_bytes(pe, encode_png_rgba(e.data(), width, height));
    write_file_bytes(pa, encode_png_rgba(a.data(), width, height));
    write_file_bytes(pd, encode_png_rgba(d.data(), width, height));
    ADD_FAILURE() << name << " differs first at (" << first % width << ", " << first / width << "): expected "
                  << expected[first] << ", actual " << values[first] << "; expected " << pe.string() << ", actual "
                  << pa.string() << ", difference " << pd.string();
}

void expect_bitmaps_equal(const std::uint8_t* expected, const std::uint8_t* actual, std::uint32_t width,
                          std::uint32_t height, const std::string& name, const std::filesystem::path& output_dir) {
    const std::size_t size = std::size_t{width} * height * 4;
    if (std::memcmp(expected, actual, size) == 0) {
        return;
    }
    std::size_t first = 0;
    // Ends inside the buffer because memcmp has found a difference.
    while (expected[first] == actual[first]) {
        ++first;
    }
    std::vector<std::uint8_t> diff(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The larger byte minus the smaller avoids wrapping below zero. Pixels that differ in
        // alpha alone show as black, since alpha is always written as 0xFF.
        diff[i] = (i % 4 == 3) ? 0xFF
                               : static_cast<std::uint8_t>(expected[i] > actual[i] ? expected[i] - actual[i]
                                                                                   : actual[i] - expected[i]);
    }
    const std::filesystem::path e = output_dir / (name + ".expected.png");
    const std::filesystem::path a = output_dir / (name + ".actual.png");
    const std::filesystem::path d = output_dir / (name + ".diff.png");
    write_file_bytes(e, encode_png_rgba(expected, width, height));
    write_file_bytes(a, encode_png_rgba(actual, width, height));
    write_file_bytes(d, encode_png_rgba(diff.data(), width, height));
    // From byte to pixel index: with width 10, byte 94 is in pixel 23, reported as (3, 2).
    const std::size_t pixel = first / 4;
    ADD_FAILURE() << name << " differs first at pixel (" << pixel % width << ", " << pixel / width << "): expected "
                  << e.string() << ", actual " << a.string() << ", difference " << d.string();
}

std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that did not open yields no characters, so it looks the same as an empty one; the
    // golden checks treat both as missing.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out errors of data still in the stream's buffer.
    return static_cast<bool>(out.flush());
}

} // namespace orvix::test
