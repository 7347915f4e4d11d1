#pragma once

#include <string>
#include <string_view>

namespace orvix {

// Case rules of guest names: only 'A' to 'Z' and 'a' to 'z' change case; every other byte stays as it is.

inline char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal length and equal bytes with only A-Z folded onto a-z.
inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_ascii(a[i]) != fold_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

inline std::string upper_ascii(std::string text) {
    for (char& c : text) {
        c = upper_ascii(c);
    }
    return text;
}

} // namespace orvix
