#pragma once

// PNG files of RGBA8 bitmaps for golden images: 8-bit RGBA, no filter, one deflate block with the fixed Huffman codes
// and repeats of the previous pixel or the row above. The same pixels always give the same bytes, so a golden image
// is compared byte for byte.

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvix::test {

// rgba holds width x height pixels of red, green, blue and alpha bytes, rows top first.
std::string encode_png_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

// The file's bytes; empty when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Writes bytes to a file (created or truncated); false on failure.
bool write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace orvix::test
