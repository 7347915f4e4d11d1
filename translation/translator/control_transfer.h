#pragma once

#include <cstdint>

#include "translation/translator/body_writer.h"
#include "translation/translator/decoder.h"
#include "translation/translator/unit_analysis.h"

namespace orvix::translator {

// The passes of one body call: its entry and the register jumps it resolves itself; the last one leaves the body for
// the run loop.
constexpr std::uint32_t max_body_passes = 2048;

// Writes the control transfer d at pc with its delay slot: branches and their likely forms, jumps and calls inside
// the unit, register jumps and calls, calls and jumps into other units, import calls, and the fault of control flow
// in a delay slot. Returns true when execution can go on at pc + 8.
bool emit_transfer(BodyWriter& body, const UnitAnalysis& analysis, std::uint32_t pc, const Decoded& d);

// A return through register rs with no delay slot (a function that a host hook site replaces): the target resolved
// through the label table as the next pass, as after jr.
void emit_return_through(BodyWriter& body, unsigned rs);

} // namespace orvix::translator
