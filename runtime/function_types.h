#pragma once

#include <cstdint>
#include <string>

namespace orvix {

class Runtime;
struct AllegrexContext;
struct HotState;

// A host function that runs guest code from ctx.pc and leaves in ctx.pc the address to continue at: translated entry
// thunks, import stubs and the pseudo-return functions.
using GuestFunction = void (*)(Runtime&, AllegrexContext&);

// A translated unit's state machine. Label 0 enters at the label of ctx.pc; callers ignore the result.
using UnitBody = bool (*)(Runtime&, AllegrexContext&, std::uint16_t label, HotState* hot);

// Called every time_slice_length dispatches; may switch guest threads.
using TimeSliceCallback = void (*)(Runtime&, AllegrexContext&);

// Called after a top-level dispatch with the pc dispatched and the uid of the thread that ran before it.
using DispatchHook = void (*)(Runtime&, AllegrexContext&, std::uint32_t pc, std::uint32_t uid);

// Called before each chained call made through the runtime, with the target pc and the chain depth before the call.
using ChainHook = void (*)(Runtime&, AllegrexContext&, std::uint32_t target_pc, std::uint32_t depth);

// The value of the function map: names are "recomp_unit_NNNN" for translated labels, "<module>::0x<NID>" for import
// stubs and "psp_thread_return" / "psp_callback_return" for the pseudo-returns.
struct FunctionEntry {
    GuestFunction fn = nullptr;
    std::string name;
};

} // namespace orvix
