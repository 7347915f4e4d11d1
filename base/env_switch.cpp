/*
 * Turns environment variables into switches and numbers. Each env_ function does its own getenv
 * lookup and keeps no state; the switch tests differ in how they treat an unset variable, an empty
 * value and a value that looks like zero. The numeric readers end in strtoull or, in
 * parse_decimal, in a digit loop.
 */
#include "base/env_switch.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace orvix {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

bool env_non_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool env_on_unless_zero(const char* name) {
    const char* value = std::getenv(name);
    // The string_view makes this a comparison of text; comparing the bare pointer with "0" would
    // compare addresses.
    return value == nullptr || std::string_view(value) != "0";
}

bool env_on_unless_empty_or_zero(const char* name) {
    const char* value = std::getenv(name);
    // Looking at the first character alone also turns "00", "01" and "0x1" off.
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

bool env_on_unless_empty_or_exactly_zero(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

bool env_default_on_unless_empty_or_exactly_zero(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || (value[0] != '\0' && std::string_view(value) != "0");
}

bool env_default_on_unless_empty_or_leading_zero(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || (value[0] != '\0' && value[0] != '0');
}

bool is_off_word(const char* value) {
    const std::string_view v(value);
    return v == "0" || v == "false" || v == "FALSE" || v == "off" || v == "OFF";
}

bool env_default_on_unless_off_word(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || !is_off_word(value);
}

bool env_default_on_unless_leading_zero_or_off_word(const char* name) {
    const char* value = std::getenv(name);
    // An empty value needs no test of its own: its first character is the terminator, which is
    // neither '0' nor an off word, so it counts as on.
    return value == nullptr || (value[0] != '0' && !is_off_word(value));
}

bool env_on_unless_empty_or_off_word(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && !is_off_word(value);
}

bool env_default_on_unless_empty_or_off_word(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || (value[0] != '\0' && !is_off_word(value));
}

std::optional<std::uint64_t> parse_auto_base(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // strtoull accepts leading blanks and a sign; neither is a number here.
    const char first = text[0];
    // Without this test strtoull would turn "-1" into the largest value and report no error.
    if (!(first >= '0' && first <= '9')) {
        return std::nullopt;
    }
    // strtoull leaves errno alone on success, so an old error would otherwise look like a failure
    // of this call.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // "08" gives nothing: the leading 0 selects octal, parsing stops at the 8, and end does not
    // reach the terminator.
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> parse_decimal(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The test is n * 10 + digit > UINT64_MAX rearranged so that it cannot wrap. With n =
        // 1844674407370955161, digit 5 gives exactly the maximum and digit 6 saturates. The loop
        // still runs on after that, so a later non-digit gives nothing.
        n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
    }
    return n;
}

std::optional<std::uint64_t> env_number(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return parse_auto_base(value);
}

std::uint64_t env_decimal_prefix(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !(value[0] >= '0' && value[0] <= '9')) {
        return 0;
    }
    errno = 0;
    // No end pointer is taken, so trailing text is ignored: "12ab" gives 12. Base 10 is fixed, so
    // "010" gives 10 and "0x10" gives 0.
    const unsigned long long number = std::strtoull(value, nullptr, 10);
    return errno == 0 ? static_cast<std::uint64_t>(number) : 0;
}

std::uint64_t parse_auto_base_prefix(const std::string& text) {
    errno = 0;
    // With no check of the first character, strtoull's own rules apply: " 0x10" gives 16 and "-1"
    // wraps to the largest value. A number out of range gives 0.
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
    return errno == 0 ? static_cast<std::uint64_t>(value) : 0;
}

} // namespace orvix
