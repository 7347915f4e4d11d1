#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/format_hex.h"

namespace orvix::translator {

// Pieces of the C++ text of generated code.

// A 32-bit value as an unsigned C++ literal in generated code: "0x08804000u".
inline std::string hex(std::uint32_t v) { return orvix::format_hex32(v) + 'u'; }

inline std::string dec(std::uint32_t v) { return std::to_string(v); }

// "0151" for unit 151.
inline std::string unit_number(std::uint32_t unit) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u", unit);
    return buf;
}

// The C++ label of the code of the guest label at address: "L_08804000".
inline std::string label_name(std::uint32_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%08X", address);
    return buf;
}

// A C++ string literal of text.
inline std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
        }
        out += *p;
    }
    return out + "\"";
}

} // namespace orvix::translator
