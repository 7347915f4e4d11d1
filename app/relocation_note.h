#pragma once

#include <string>

#include "runtime/psp_executable.h"

namespace orvix {

// What start-up tells about relocation records it did not apply: the GP-relative ones, which need no change, those of
// other types, and those rejected. Empty when every record was applied.
std::string relocation_note(const RelocationStats& stats);

} // namespace orvix
