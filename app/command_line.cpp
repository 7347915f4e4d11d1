/*
 * Turns the argument vector into StartupOptions in one left-to-right pass that starts from the
 * struct's defaults. Each recognised flag consumes the argument after it, so a later flag
 * overwrites what an earlier one set. Arguments that cannot be used are reported on err and
 * parsing carries on.
 */
#include "app/command_line.h"

#include "base/env_switch.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

namespace orvix {

namespace {

void ignore(std::ostream& err, std::string_view argument) {
    err << "Ignoring unrecognised argument \"" << argument << "\"\n";
}

} // namespace

StartupOptions parse_command_line(int argc, const char* const* argv, std::ostream& err) {
    StartupOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (!has_value || (arg != "--elf" && arg != "--game" && arg != "--max-seconds" && arg != "--dispatch-cap" &&
                           arg != "--max-dispatches")) {
            ignore(err, arg);
            continue;
        }
        const char* value = argv[++i];
        if (arg == "--elf") {
            options.executable = value;
        } else if (arg == "--game") {
            options.game_dir = value;
            // This replaces an executable set by an earlier --elf; an --elf after --game keeps the
            // new folder and overrides only the file.
            options.executable = options.game_dir / "EBOOT.ELF";
        } else if (arg == "--max-seconds") {
            options.max_seconds = std::strtod(value, nullptr);
        } else if (const auto count = parse_auto_base(value)) {
            options.max_dispatches = *count;
        } else {
            // A count that is no number keeps the default rather than running nothing.
            ignore(err, value);
        }
    }
    return options;
}

} // namespace orvix
