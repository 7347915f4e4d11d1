#pragma once

#include <cstdint>
#include <string>

#include "translation/translator/site_matcher.h"
#include "translation/translator/translation_plan.h"

namespace orvix::translator {

// The C++ of one unit: its label table, body, entry thunk and registration routine, in namespace orvix::generated,
// with the unit's host hook sites (none when sites is null).
std::string emit_unit(const TranslationPlan& plan, std::uint32_t unit, const SiteTable* table = nullptr,
                      UnitSites* sites = nullptr);

} // namespace orvix::translator
