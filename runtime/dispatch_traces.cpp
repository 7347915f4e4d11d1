/*
 * Formats guest state for the diagnostic loop. Each writer fills one DiagLine from the context it
 * is given, names the pc through the function map and writes the line as its last step, so
 * optional fields land on the same line. Guest memory is only read, and a0 and a1 are range-tested
 * before they are followed, since a register may hold a plain number.
 */
#include "runtime/dispatch_traces.h"

#include "base/diag_line.h"
#include "base/env_switch.h"
#include "base/format_hex.h"
#include "runtime/diag_fields.h"
#include "runtime/dispatch_steps.h"
#include "runtime/runtime.h"

namespace orvix {

namespace {

constexpr std::uint64_t trace_string_limit = 256;
constexpr std::uint32_t trace_mem_bytes = 32;

// " <key>=w0,w1,...,w7": the eight words at address.
void memory_words(DiagLine& line, const GuestMemory& m, const char* key, std::uint32_t address) {
    std::string words;
    // k counts bytes, so the words come from offsets 0, 4 and so on up to 28. The caller tests all
    // 32 bytes first, because read32_checked throws outside guest memory.
    for (std::uint32_t k = 0; k < trace_mem_bytes; k += 4) {
        if (k != 0) {
            words += ',';
        }
        words += format_hex32(m.read32_checked(address + k));
    }
    line.str(key, words);
}

} // namespace

void write_trace_pc_line(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc) {
    const GuestMemory& m = rt.memory;
    const std::uint32_t a0 = ctx.gpr[reg::a0];
    const std::uint32_t a1 = ctx.gpr[reg::a1];
    DiagLine line("[trace-pc]");
    line.hex(pc).str(dispatch::function_name(rt, pc));
    registers(line, ctx,
              {reg::v0, reg::a0, reg::a1, reg::a2, reg::a3, reg::s0, reg::s1, reg::s2, reg::s3, reg::sp, reg::ra});
    // When a0 is no guest address the field is left out, so a line without a0str is normal.
    if (m.is_valid_range(a0, 1)) {
        guest_string(line, m, "a0str", a0, trace_string_limit);
    }
    if (m.is_valid_range(a1, 1)) {
        guest_string(line, m, "a1str", a1, trace_string_limit);
    }
    if (env_present("ORVIX_TRACE_MEM")) {
        if (m.is_valid_range(a0, trace_mem_bytes)) {
            memory_words(line, m, "a0mem", a0);
        }
        if (m.is_valid_range(a1, trace_mem_bytes)) {
            memory_words(line, m, "a1mem", a1);
        }
    }
    line.write();
}

void write_dispatch_line(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc) {
    DiagLine line("[dispatch]");
    line.hex(pc).str(dispatch::function_name(rt, pc));
    registers(line, ctx, {reg::a0, reg::a1, reg::a2, reg::a3, reg::sp, reg::ra}).write();
}

void write_unchanged_pc_line(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc) {
    DiagLine line("[unchanged-pc]");
    line.hex("pc", pc).str("function", dispatch::function_name(rt, pc));
    registers(line, ctx,
              {reg::v0, reg::a0, reg::a1, reg::a2, reg::a3, reg::t0, reg::t1, reg::t2, reg::t3, reg::sp, reg::ra})
        .write();
}

} // namespace orvix
