/*
 * Formats 32-bit values as fixed-width hexadecimal; the string form sizes its text first and has
 * format_hex32_to fill it.
 */
#include "base/format_hex.h"

namespace orvix {

void format_hex32_to(std::uint32_t value, char out[10]) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < 8; ++i) {
        // Filled from the right, lowest four bits first: 0x1F puts 'F' in out[9] and '1' in
        // out[8].
        out[9 - i] = digits[value & 0xF];
        value >>= 4;
    }
}

std::string format_hex32(std::uint32_t value) {
    std::string text(10, '0');
    format_hex32_to(value, text.data());
    return text;
}

} // namespace orvix
