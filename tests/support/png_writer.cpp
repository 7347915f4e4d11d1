#include "tests/support/png_writer.h"

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

namespace orvix::test {

namespace {

constexpr std::size_t max_match = 258;
constexpr std::size_t min_match = 3;

constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[n] = c;
    }
    return t;
}();

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) {
        c = crc_table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t x : bytes) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((v >> shift) & 0xFF);
    }
}

void put_chunk(std::string& png, const char* type, const std::string& data) {
    put_u32(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type) + data;
    png += typed;
    put_u32(png, crc32(typed));
}

// Deflate's bit stream: values least significant bit first, Huffman codes most significant bit first.
class BitWriter {
public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bit((value >> i) & 1);
        }
    }
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bit((value >> i) & 1);
        }
    }
    std::string finish() {
        if (used_ != 0) {
            out_ += static_cast<char>(current_);
        }
        return out_;
    }

private:
    void bit(std::uint32_t b) {
        current_ |= b << used_;
        if (++used_ == 8) {
            out_ += static_cast<char>(current_);
            current_ = 0;
            used_ = 0;
        }
    }
    std::string out_;
    std::uint32_t current_ = 0;
    int used_ = 0;
};

// The fixed literal/length code of a symbol 0..287.
void put_symbol(BitWriter& w, std::uint32_t symbol) {
    if (symbol < 144) {
        w.code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        w.code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        w.code(symbol - 256, 7);
    } else {
        w.code(0xC0 + symbol - 280, 8);
    }
}

constexpr std::array<std::uint32_t, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint32_t, 30> distance_base{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                      33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> distance_extra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

template <std::size_t N>
std::size_t code_index(const std::array<std::uint32_t, N>& base, std::size_t value) {
    std::size_t i = N - 1;
    while (base[i] > value) {
        --i;
    }
    return i;
}

void put_match(BitWriter& w, std::size_t length, std::size_t distance) {
    const std::size_t l = code_index(length_base, length);
    put_symbol(w, static_cast<std::uint32_t>(257 + l));
    w.bits(static_cast<std::uint32_t>(length - length_base[l]), length_extra[l]);
    const std::size_t d = code_index(distance_base, distance);
    w.code(static_cast<std::uint32_t>(d), 5);
    w.bits(static_cast<std::uint32_t>(distance - distance_base[d]), distance_extra[d]);
}

std::string deflate_fixed(const std::vector<std::uint8_t>& data, std::size_t row_bytes) {
    BitWriter w;
    w.bits(1, 1); // the final block
    w.bits(1, 2); // fixed Huffman codes
    const std::size_t distances[] = {4, row_bytes};
    for (std::size_t i = 0; i < data.size();) {
        std::size_t best_length = 0, best_distance = 0;
        for (const std::size_t d : distances) {
            if (d > i || d > 32768) {
                continue;
            }
            std::size_t n = 0;
            while (n < max_match && i + n < data.size() && data[i + n] == data[i + n - d]) {
                ++n;
            }
            if (n > best_length) {
                best_length = n;
                best_distance = d;
            }
        }
        if (best_length >= min_match) {
            put_match(w, best_length, best_distance);
            i += best_length;
        } else {
            put_symbol(w, data[i]);
            ++i;
        }
    }
    put_symbol(w, 256); // end of block
    return w.finish();
}

} // namespace

std::string encode_png_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    const std::size_t row_bytes = 1 + std::size_t{width} * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve(row_bytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        const std::uint8_t* row = rgba + std::size_t{y} * width * 4;
        raw.insert(raw.end(), row, row + std::size_t{width} * 4);
    }
    std::string zlib = "\x78\x01"; // deflate, 32 KiB window, no dictionary
    zlib += deflate_fixed(raw, row_bytes);
    put_u32(zlib, adler32(raw));

    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter method, no interlace

    std::string png = "\x89PNG\r\n\x1A\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", "");
    return png;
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
