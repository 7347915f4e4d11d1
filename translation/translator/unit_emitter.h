#pragma once

#include <cstdint>
#include <string>

#include "translation/translator/translation_plan.h"

namespace orvix::translator {

// The C++ of one unit: its label table, body, entry thunk and registration routine, in namespace orvix::generated.
std::string emit_unit(const TranslationPlan& plan, std::uint32_t unit);

} // namespace orvix::translator
