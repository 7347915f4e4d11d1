/*
 * Collects the pieces of a line in one string and sends it to standard error in a single fwrite.
 * The methods that take a name begin with key, and the appending methods return the line itself so
 * that calls can be chained.
 */
#include "base/diag_line.h"

#include "base/format_hex.h"

#include <cstdio>

namespace orvix {

DiagLine& DiagLine::key(std::string_view name) {
    text_ += ' ';
    text_ += name;
    text_ += '=';
    return *this;
}

DiagLine& DiagLine::hex(std::string_view name, std::uint32_t value) {
    key(name);
    // Holds "0x" and eight digits with no terminator, so append is given the length.
    char digits[10];
    format_hex32_to(value, digits);
    text_.append(digits, sizeof digits);
    return *this;
}

DiagLine& DiagLine::hex(std::uint32_t value) {
    text_ += ' ';
    char digits[10];
    format_hex32_to(value, digits);
    text_.append(digits, sizeof digits);
    return *this;
}

DiagLine& DiagLine::str(std::string_view value) {
    text_ += ' ';
    text_ += value;
    return *this;
}

DiagLine& DiagLine::dec(std::string_view name, std::uint64_t value) {
    key(name);
    text_ += std::to_string(value);
    return *this;
}

DiagLine& DiagLine::sdec(std::string_view name, std::int64_t value) {
    key(name);
    text_ += std::to_string(value);
    return *this;
}

DiagLine& DiagLine::str(std::string_view name, std::string_view value) {
    key(name);
    text_ += value;
    return *this;
}

void DiagLine::write() {
    text_ += '\n';
    std::fwrite(text_.data(), 1, text_.size(), stderr);
    // Taking the newline off again leaves text() as it was, and lets a second write end in one
    // newline too.
    text_.pop_back();
}

} // namespace orvix
