#pragma once

#include <cstdint>

namespace orvix {

class Runtime;
struct AllegrexContext;
struct HotState;

// Chained calls from translated code: the target is entered as a direct host call while chain_depth is below
// chain_depth_limit. Result false without running anything: refused (ctx unchanged, the caller returns and the run
// loop dispatches ctx.pc). False after running: the guest thread changed, ctx belongs to another thread. True: the
// target returned in the same thread.

// Target found from ctx.pc: the unit table, else the flat chain table (never an import stub or pseudo-return).
bool chain_call(Runtime& rt, AllegrexContext& ctx, HotState* hot);

// Target given as unit index k; refused for a unit that is turned off or absent.
bool chain_call_unit(Runtime& rt, AllegrexContext& ctx, std::uint32_t unit, HotState* hot);

// Runs the slice callback after translated code's own slice count reached the slice length. False: the guest thread
// changed (reschedule is set), leave.
bool on_slice_expired(Runtime& rt, AllegrexContext& ctx);

// Runs the function registered at address on ctx (any context record). False when none is registered.
bool call_function_at(Runtime& rt, std::uint32_t address, AllegrexContext& ctx);

} // namespace orvix
