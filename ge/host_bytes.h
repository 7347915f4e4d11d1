#pragma once

// Unaligned little-endian pixel and depth words in host views of guest memory.

#include <cstdint>
#include <cstring>

namespace mox {

inline std::uint32_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store16(std::uint8_t* p, std::uint32_t v) {
    const auto h = static_cast<std::uint16_t>(v);
    std::memcpy(p, &h, 2);
}

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

} // namespace mox
