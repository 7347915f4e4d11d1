/*
 * Recognises raw sector paths by prefix and marker and converts their two hexadecimal numbers:
 * "disc0:/sce_lbn0x20_size0x800" gives sector 32 and size 2048.
 */
#include "hle/io/raw_sector_path.h"

#include <cstdlib>
#include <string>

namespace mox {

namespace {

constexpr std::string_view raw_prefix = "disc0:/sce_lbn0x";
constexpr std::string_view size_marker = "_size0x";

struct Converted {
    unsigned long long value = 0;
    std::size_t consumed = 0;
};

// strtoull in base 16 over a copy of text (which may hold no zero byte of its own).
Converted convert_hex(std::string_view text) {
    // strtoull needs a terminating zero, which a string_view does not guarantee.
    const std::string copy(text);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 16);
    return Converted{value, static_cast<std::size_t>(end - copy.c_str())};
}

} // namespace

std::optional<RawSectorPath> parse_raw_sector_path(std::string_view path) {
    if (!path.starts_with(raw_prefix)) {
        return std::nullopt;
    }
    const std::size_t marker = path.find(size_marker);
    if (marker == std::string_view::npos || marker < raw_prefix.size()) {
        return std::nullopt;
    }
    const std::string_view sector_text = path.substr(raw_prefix.size(), marker - raw_prefix.size());
    const Converted sector = convert_hex(sector_text);
    // Empty sector text and trailing characters are refused. strtoull saturates on overflow, so an
    // overlong number also fails the 32-bit limit.
    if (sector.consumed == 0 || sector.consumed != sector_text.size() || sector.value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    // Only an empty conversion is refused here, so "800/x" still gives 2048.
    const Converted size = convert_hex(path.substr(marker + size_marker.size()));
    if (size.consumed == 0) {
        return std::nullopt;
    }
    return RawSectorPath{static_cast<std::uint32_t>(sector.value), static_cast<std::uint64_t>(size.value)};
}

} // namespace mox
