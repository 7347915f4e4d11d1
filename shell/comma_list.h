#pragma once

#include <cstdint>
#include <vector>

namespace mox {

// The values of a comma-separated list of guest addresses (MOX_PC_TRACE, MOX_MEM_WATCH, MOX_PC_WATCH): empty pieces
// are skipped; each other piece is read as an unsigned number with automatic base ("0x" hexadecimal, a leading 0
// octal, else decimal; leading blanks skipped, reading stops at the first character that does not fit, no digits
// give 0) and its low 32 bits are kept. Null text gives an empty list.
std::vector<std::uint32_t> split_comma_list(const char* text);

} // namespace mox
