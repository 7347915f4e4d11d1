#pragma once

#include <cstdint>
#include <string_view>

namespace orvix {

class Runtime;

// Faults of translated code end the run in order: they set the stop state and return; the body then returns too.

// "Unsupported Allegrex instruction <word> at <pc>: <text>"
void unsupported_instruction(Runtime& rt, std::uint32_t pc, std::uint32_t word, std::string_view text);

// "Allegrex arithmetic overflow for <word> at <pc>"
void arithmetic_overflow(Runtime& rt, std::uint32_t pc, std::uint32_t word);

} // namespace orvix
