/*
 * Turns comma-separated text into 32-bit numbers. One pass cuts a piece at each comma and parses
 * it, so values keep their text order and repeats stay.
 */
#include "shell/comma_list.h"

#include "base/env_switch.h"

#include <string>
#include <string_view>

namespace mox {

std::vector<std::uint32_t> split_comma_list(const char* text) {
    std::vector<std::uint32_t> values;
    if (text == nullptr) {
        return values;
    }
    const std::string_view list(text);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        // "1,,2" gives two values; a piece of blanks is not empty and gives 0.
        if (end > start) {
            const std::string piece(list.substr(start, end - start));
            values.push_back(static_cast<std::uint32_t>(orvix::parse_auto_base_prefix(piece)));
        }
        start = end + 1;
    }
    return values;
}

} // namespace mox
