#pragma once

#include <cstdint>
#include <string>

#include "translation/translator/body_writer.h"
#include "translation/translator/decoder.h"

namespace orvix::translator {

// Writes the translation of one instruction that is not control flow, as its row of the scalar table (or the VFPU
// lowering) says: its statements, its guest memory access, or its fault.
void emit_instruction(BodyWriter& body, std::uint32_t pc, const Decoded& d);

// The registers that the translation of d, not control flow, writes whenever it goes on to the next instruction;
// none for the forms that write only on a condition and for VFPU words.
RegisterSet always_written(const Decoded& d, std::uint32_t pc);

// The guest address base + offset as C++ of the body.
std::string register_address(BodyLocals& locals, unsigned base, std::int32_t offset);

// A guest load of `bytes` bytes at the address (C++ of the body) into the local v, which `use` reads: the inline RAM
// path when the address lies in RAM, the checked accessor otherwise.
void emit_load(BodyWriter& body, const std::string& address, unsigned bytes, const std::string& use);

// A guest store of value; with the write watch on, every store takes the checked accessor.
void emit_store(BodyWriter& body, const std::string& address, unsigned bytes, const std::string& value);

} // namespace orvix::translator
