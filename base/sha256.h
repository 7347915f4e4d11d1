#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvix {

// SHA-256 (FIPS 180-4) of a byte string: the digest by which a translated program names the executable it was
// translated from.
std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t size);

// The same digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string sha256_hex(const std::uint8_t* data, std::size_t size);

} // namespace orvix
