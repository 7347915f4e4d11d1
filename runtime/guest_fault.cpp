#include "runtime/guest_fault.h"

#include "runtime/runtime.h"
#include "shell/format_hex.h"

#include <string>

namespace orvix {

void unsupported_instruction(Runtime& rt, std::uint32_t pc, std::uint32_t word, std::string_view text) {
    std::string reason = "Unsupported Allegrex instruction " + mox::format_hex32(word) + " at " + mox::format_hex32(pc);
    reason += ": ";
    reason += text;
    rt.stop(std::move(reason));
}

void arithmetic_overflow(Runtime& rt, std::uint32_t pc, std::uint32_t word) {
    rt.stop("Allegrex arithmetic overflow for " + mox::format_hex32(word) + " at " + mox::format_hex32(pc));
}

} // namespace orvix
