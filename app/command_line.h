#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <limits>

namespace orvix {

// The start-up options.
struct StartupOptions {
    std::filesystem::path executable = std::filesystem::path("game") / "EBOOT.ELF";
    std::filesystem::path game_dir = "game";
    double max_seconds = 0.0; // 0 or less: no wall-clock limit
    std::uint64_t max_dispatches = std::numeric_limits<std::uint64_t>::max();
};

// Reads argv[1..argc) left to right. A flag counts only as the whole argument followed by a value; anything else,
// a flag without a value and a count that is no number are reported on err ("Ignoring unrecognised argument") and
// skipped.
StartupOptions parse_command_line(int argc, const char* const* argv, std::ostream& err);

} // namespace orvix
