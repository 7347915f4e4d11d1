/*
 * Builds the texts that end a run: two stop reasons set on the runtime, and an error thrown again
 * with the guest state added.
 */
#include "runtime/dispatch_steps.h"

#include "base/format_hex.h"
#include "runtime/run_loop.h"

#include <sstream>

namespace orvix::dispatch {

std::string function_name(const Runtime& rt, std::uint32_t pc) {
    const FunctionEntry* entry = rt.find_function(pc);
    return entry != nullptr ? entry->name : std::string("unknown");
}

void stop_missing(Runtime& rt, std::uint32_t pc) {
    rt.stop("No recompiled function registered at " + format_hex32(pc));
}

void stop_unchanged_pc(Runtime& rt, std::uint32_t pc) {
    rt.stop("Recompiled function returned without changing PC: " + function_name(rt, pc) + " at " + format_hex32(pc));
}

// Throws a new Error and so never returns. pc is where the dispatch began, while ctx.pc is what
// the guest state holds when the error is caught, so the two can differ; the registers are read at
// that same moment.
void rethrow_annotated(const Runtime& rt, const Error& error, std::uint32_t pc) {
    const AllegrexContext& ctx = rt.live_context;
    std::ostringstream text;
    text << error.what() << " while executing " << function_name(rt, pc) << " dispatch=" << format_hex32(pc)
         << " guest_pc=" << format_hex32(ctx.pc) << " (a0=" << format_hex32(ctx.gpr[reg::a0])
         << ", a1=" << format_hex32(ctx.gpr[reg::a1]) << ", a2=" << format_hex32(ctx.gpr[reg::a2])
         << ", a3=" << format_hex32(ctx.gpr[reg::a3]) << ", sp=" << format_hex32(ctx.gpr[reg::sp])
         << ", ra=" << format_hex32(ctx.gpr[reg::ra]) << ")";
    dump_registers(text, ctx);
    throw Error(text.str());
}

} // namespace orvix::dispatch
