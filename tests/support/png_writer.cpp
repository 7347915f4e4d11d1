#include "tests/support/png_writer.h"

#include <gtest/gtest.h>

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

void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

std::string encode_png_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    std::string png;
    const int stride = static_cast<int>(width * 4);
    if (stbi_write_png_to_func(append_bytes, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba,
                               stride) == 0) {
        return {};
    }
    return png;
}

bool decode_png_rgba(const std::string& png, RgbaImage& image) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &w, &h, &channels, 4);
    if (pixels == nullptr) {
        return false;
    }
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.pixels.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
    stbi_image_free(pixels);
    return true;
}

void expect_matches_golden(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                           const std::filesystem::path& golden, const std::filesystem::path& output_dir) {
    const std::string golden_bytes = read_file_bytes(golden);
    RgbaImage expected;
    const bool readable = !golden_bytes.empty() && decode_png_rgba(golden_bytes, expected);
    const std::size_t size = std::size_t{width} * height * 4;
    if (readable && expected.width == width && expected.height == height &&
        std::memcmp(expected.pixels.data(), rgba, size) == 0) {
        return;
    }
    const std::string name = golden.stem().string();
    const std::filesystem::path actual = output_dir / (name + ".actual.png");
    write_file_bytes(actual, encode_png_rgba(rgba, width, height));
    if (!readable) {
        ADD_FAILURE() << "golden image " << golden.string() << " is missing or unreadable; the bitmap is "
                      << actual.string();
        return;
    }
    const std::filesystem::path copy = output_dir / (name + ".expected.png");
    write_file_bytes(copy, golden_bytes);
    ADD_FAILURE() << golden.filename().string() << " differs (" << width << " x " << height << " against "
                  << expected.width << " x " << expected.height << "): expected " << copy.string() << ", actual "
                  << actual.string();
}

void expect_bitmaps_equal(const std::uint8_t* expected, const std::uint8_t* actual, std::uint32_t width,
                          std::uint32_t height, const std::string& name, const std::filesystem::path& output_dir) {
    const std::size_t size = std::size_t{width} * height * 4;
    if (std::memcmp(expected, actual, size) == 0) {
        return;
    }
    std::size_t first = 0;
    while (expected[first] == actual[first]) {
        ++first;
    }
    std::vector<std::uint8_t> diff(size);
    for (std::size_t i = 0; i < size; ++i) {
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
    const std::size_t pixel = first / 4;
    ADD_FAILURE() << name << " differs first at pixel (" << pixel % width << ", " << pixel / width << "): expected "
                  << e.string() << ", actual " << a.string() << ", difference " << d.string();
}

std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace orvix::test
