#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "translation/translator/body_locals.h"
#include "translation/translator/decoder.h"

namespace orvix::translator {

// The C++ of a lowering text of the scalar table (scalar_instructions.h) for the instruction d at pc: one string per
// line, without the lines that are left out (a write of r0, an ins field whose msb lies below its lsb). The locals
// record every register the kept lines read or write. Throws Error for an unknown placeholder.
std::vector<std::string> expand_lowering(BodyLocals& locals, const Decoded& d, std::uint32_t pc, const char* text);

// The same for a text of exactly one line that is never left out (a branch condition, a store's value).
std::string expand_expression(BodyLocals& locals, const Decoded& d, std::uint32_t pc, const char* text);

} // namespace orvix::translator
