#pragma once

#include <cstdint>
#include <string>

#include "base/format_hex.h"

namespace orvix::translator {

// A 32-bit value as an unsigned C++ literal in generated code: "0x08804000u".
inline std::string hex(std::uint32_t v) { return orvix::format_hex32(v) + 'u'; }

} // namespace orvix::translator
