// The value forms of the settings file: truth values, unsigned and decimal numbers, and its text helpers.
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "shell/settings_file.h"

namespace mox {
namespace {

// Parses setting values strictly: surrounding blanks are dropped, then the whole remaining text
// must fit the form and the range, or the parser returns false. The output is written on success
// only, so a caller's earlier value survives bad text. Both integer parsers share one digit reader
// and apply their limits to its result. Blanks and letters are compared as plain characters,
// independent of the locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An optional sign and decimal digits making up the whole text, within the width; '-' negates modulo 2^width.
template <typename T>
bool parse_signed_digits(std::string_view text, T& out) {
    text = trim_settings_text(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Catches blank text as well as a lone sign, which would otherwise parse as 0.
    if (text.empty()) {
        return false;
    }
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const T digit = static_cast<T>(c - '0');
        // Tested before multiplying, as the product could wrap unnoticed. In 32 bits, after
        // 429496729 a digit 5 passes (limit 429496729) and a 6 fails (limit 429496728).
        if (value > (std::numeric_limits<T>::max() - digit) / 10) {
            return false; // overflows the width
        }
        value = static_cast<T>(value * 10 + digit);
    }
    // "-1" becomes 4294967295 in 32 bits; the callers check their range after this, so it fails
    // wherever max is smaller.
    out = negative ? static_cast<T>(T{0} - value) : value;
    return true;
}

} // namespace

std::string_view trim_settings_text(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowercase_settings_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool parse_bool_setting(std::string_view text, bool& out) {
    const std::string word = lowercase_settings_text(trim_settings_text(text));
    if (word == "1" || word == "true" || word == "yes" || word == "on") {
        out = true;
        return true;
    }
    if (word == "0" || word == "false" || word == "no" || word == "off") {
        out = false;
        return true;
    }
    return false;
}

bool parse_uint_setting(std::string_view text, std::uint32_t min, std::uint32_t max, std::uint32_t& out) {
    std::uint32_t value = 0;
    if (!parse_signed_digits(text, value) || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

bool parse_uint64_setting(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& out) {
    std::uint64_t value = 0;
    if (!parse_signed_digits(text, value) || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

bool parse_float_setting(std::string_view text, float min, float max, float& out) {
    text = trim_settings_text(text);
    // from_chars reads the same on every host and in every locale; it takes a '-' but no '+'.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus and be read as -5.
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
            return false;
        }
    }
    if (text.empty()) {
        return false;
    }
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // The stop test rejects trailing text such as "1.5x". from_chars accepts "inf" and "nan", and
    // a NaN would slip through both range comparisons, so finiteness is tested separately.
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

} // namespace mox
