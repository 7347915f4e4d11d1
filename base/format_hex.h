#pragma once

#include <cstdint>
#include <string>

namespace orvix {

// "0x" followed by exactly eight upper-case hexadecimal digits: the form of every guest address in messages.
std::string format_hex32(std::uint32_t value);

// The same ten characters written into out (no terminator): for paths that must not allocate.
void format_hex32_to(std::uint32_t value, char out[10]);

} // namespace orvix
