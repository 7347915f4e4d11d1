#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvix {

// The one reader of environment switches. Callers keep the result in a function-local static: switches are read
// once, never on a hot path.

// The variable's value, or nothing when it is not set (an empty value is a value).
std::optional<std::string> env_value(const char* name);

// Set, also with an empty value.
bool env_present(const char* name);

// Set and not empty.
bool env_non_empty(const char* name);

// On unless the value is exactly "0": unset, empty and every other value are on.
bool env_on_unless_zero(const char* name);

// On when set to a value that is not empty and does not start with '0'.
bool env_on_unless_empty_or_zero(const char* name);

// On when set to a value that is neither empty nor exactly "0" ("00" is on).
bool env_on_unless_empty_or_exactly_zero(const char* name);

// On unless set to the empty text or exactly "0": unset is on, "00" is on.
bool env_default_on_unless_empty_or_exactly_zero(const char* name);

// On unless set to the empty text or a value starting with '0': unset is on.
bool env_default_on_unless_empty_or_leading_zero(const char* name);

// "0", "false", "FALSE", "off" or "OFF", exactly.
bool is_off_word(const char* value);

// On unless the value is an off word: unset and empty are on.
bool env_default_on_unless_off_word(const char* name);

// On unless the value starts with '0' or is an off word: unset and empty are on ("0x" is off, "Off" is on).
bool env_default_on_unless_leading_zero_or_off_word(const char* name);

// On when set to a value that is neither empty nor an off word.
bool env_on_unless_empty_or_off_word(const char* name);

// On unless set to the empty text or an off word: unset is on.
bool env_default_on_unless_empty_or_off_word(const char* name);

// Unsigned number with automatic base ("0x" hexadecimal, leading "0" octal, else decimal). Nothing unless the whole
// text parses (an empty text or trailing characters give nothing).
std::optional<std::uint64_t> parse_auto_base(const std::string& text);

// A text of decimal digits only, as a number that stops growing at the largest value; nothing for an empty text or
// any other character (a sign, a blank).
std::optional<std::uint64_t> parse_decimal(const std::string& text);

// parse_auto_base of the variable's value; nothing when unset or unparsable.
std::optional<std::uint64_t> env_number(const char* name);

// The decimal number that the value starts with: 0 when the variable is unset or the value does not start with a
// digit (no sign, no blanks), or the number does not fit.
std::uint64_t env_decimal_prefix(const char* name);

// Lenient form used by the kernel's switches: the leading number in automatic base, 0 when the text has no digits.
std::uint64_t parse_auto_base_prefix(const std::string& text);

} // namespace orvix
