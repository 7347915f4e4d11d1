#pragma once

#include <cstdint>

#include "translation/translator/body_writer.h"
#include "translation/translator/decoder.h"

namespace orvix::translator {

// Writes the translation of one instruction that is not control flow, as its row of the scalar table (or the VFPU
// lowering) says: its statements, its guest memory access, or its fault.
void emit_instruction(BodyWriter& body, std::uint32_t pc, const Decoded& d);

} // namespace orvix::translator
