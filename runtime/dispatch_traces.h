#pragma once

#include <cstdint>

namespace orvix {

class Runtime;
struct AllegrexContext;

// The traces of the diagnostic loop, one line on standard error each, registers as the context holds them.

// "[trace-pc]": the watched pc's registers, the guest strings at a0 and a1, and with ORVIX_TRACE_MEM (read now)
// the 32 bytes at a0 and at a1.
void write_trace_pc_line(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc);

// "[dispatch]": one per dispatch under ORVIX_TRACE.
void write_dispatch_line(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc);

// "[unchanged-pc]": a function that left pc as it was, with the registers after it ran.
void write_unchanged_pc_line(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc);

} // namespace orvix
