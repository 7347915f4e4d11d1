#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mox {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(const void* data, std::size_t size);
inline Sha1Digest sha1(std::string_view text) { return sha1(text.data(), text.size()); }

// The NID of a PSP library function: the first four bytes of the SHA-1 of its name, read little-endian.
std::uint32_t psp_nid(std::string_view function_name);

} // namespace mox
