#pragma once

#include <cstdint>
#include <string_view>

#include "shell/config.h"

namespace mox {

// A section of the settings file and the handler of its key lines (key lowercased, value trimmed, comment cut).
struct SectionRule {
    std::string_view name; // lowercased
    void (*handle)(Config& config, std::string_view key, std::string_view value, std::uint64_t line);
};

// The section of that lowercased name, or null when the file format has none.
const SectionRule* find_settings_section(std::string_view name);

} // namespace mox
