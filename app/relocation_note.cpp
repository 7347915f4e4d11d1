/*
 * Builds one line from the loader's relocation counters, with a part for each group whose count is
 * not zero.
 */
#include "app/relocation_note.h"

namespace orvix {
namespace {

std::string count_of(std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string relocation_note(const RelocationStats& stats) {
    std::string note;
    auto add = [&](const std::string& part) { note += (note.empty() ? "[load] " : "; ") + part; };
    if (stats.gp_relative > 0) {
        add(count_of(stats.gp_relative, "GP-relative relocation needs", "GP-relative relocations need") + " no change");
    }
    // The unsupported count includes the GP-relative records: 5 unsupported with 3 GP-relative
    // leave 2 of other types.
    const std::uint32_t other = stats.unsupported - stats.gp_relative;
    if (other > 0) {
        std::string types;
        for (std::uint32_t t = 0; t < 16; ++t) {
            // Bit t of unsupported_types stands for relocation type t: 0x0480 has bits 7 and 10
            // set, and as 7 is GP-relative only "10" is listed.
            if (t != elf::R_MIPS_GPREL16 && t != elf::R_MIPS_GPREL32 && (stats.unsupported_types >> t & 1u) != 0) {
                types += (types.empty() ? "" : ", ") + std::to_string(t);
            }
        }
        add(count_of(other, "relocation", "relocations") + " of a type the loader does not apply (" +
            (types.find(',') == std::string::npos ? "type " : "types ") + types + ") left unchanged");
    }
    if (stats.invalid > 0) {
        add(count_of(stats.invalid, "relocation", "relocations") +
            " rejected (a target outside guest memory, a segment past the program headers, or a HI16 without its "
            "LO16)");
    }
    return note;
}

} // namespace orvix
