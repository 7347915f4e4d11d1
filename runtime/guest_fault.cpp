/*
 * Builds a stop reason that carries the instruction word and its pc in hex, and hands it to
 * rt.stop. Neither function has a throw of its own, so its caller regains control.
 */
#include "runtime/guest_fault.h"

#include "base/format_hex.h"
#include "runtime/runtime.h"

#include <string>

namespace orvix {

void unsupported_instruction(Runtime& rt, std::uint32_t pc, std::uint32_t word, std::string_view text) {
    std::string reason =
        "Unsupported Allegrex instruction " + orvix::format_hex32(word) + " at " + orvix::format_hex32(pc);
    reason += ": ";
    reason += text;
    rt.stop(std::move(reason));
}

void arithmetic_overflow(Runtime& rt, std::uint32_t pc, std::uint32_t word) {
    rt.stop("Allegrex arithmetic overflow for " + orvix::format_hex32(word) + " at " + orvix::format_hex32(pc));
}

} // namespace orvix
