#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mox {

// A raw range of disc sectors, opened by the path "disc0:/sce_lbn0x" + sector in hexadecimal + "_size0x" + size in
// bytes in hexadecimal.
struct RawSectorPath {
    std::uint32_t sector = 0;
    std::uint64_t size = 0;
};

// The range a guest path names, or nothing for an ordinary path. The sector text (up to the first "_size0x") must
// convert whole as an unsigned base-16 number in the C library's way and fit 32 bits; the size converts the same way
// from at least one character, whatever follows it.
std::optional<RawSectorPath> parse_raw_sector_path(std::string_view path);

} // namespace mox
