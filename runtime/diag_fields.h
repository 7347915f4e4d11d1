#pragma once

// Fields of the run loop's diagnostic lines that read the guest: named registers and guest strings.

#include "base/diag_line.h"
#include "base/error.h"
#include "runtime/allegrex_context.h"
#include "runtime/guest_memory.h"
#include "runtime/register_names.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orvix {

// " <name>=<value>" for each register, in the order given.
inline DiagLine& registers(DiagLine& line, const AllegrexContext& ctx, std::initializer_list<unsigned> which) {
    for (const unsigned r : which) {
        line.hex(gpr_names[r], ctx.gpr[r]);
    }
    return line;
}

// " <key>=\"<string>\"": the NUL-terminated guest string at address, at most limit bytes. A string that cannot be
// read (no zero byte within the limit, or outside guest memory) ends the field after the opening quote.
inline DiagLine& guest_string(DiagLine& line, const GuestMemory& memory, std::string_view key, std::uint32_t address,
                              std::uint64_t limit) {
    line.str(key, "\"");
    try {
        const std::string text = memory.read_c_string(address, limit);
        line.raw(text).raw("\"");
    } catch (const Error&) {
    }
    return line;
}

} // namespace orvix
