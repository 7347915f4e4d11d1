#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "translation/translator/site_matcher.h"
#include "translation/translator/translation_plan.h"

namespace orvix::translator {

struct WriteSummary {
    std::uint32_t files_written = 0; // files whose content changed
    std::uint64_t bytes = 0;         // generated source bytes
};

// Writes the translated program into dir: units.h (declarations), shard_NN.cpp for NN below shards (the units,
// spread so that the shards are of similar size), and registration.cpp (the import stubs, register_generated_functions,
// which records the game when every hook site applied, and translated_image_sha256, the digest of the executable).
// The applied sites of `sites` go into the units; those whose place the code never reaches are marked not applied. A
// file whose content is unchanged is left alone.
WriteSummary write_translated_program(const TranslationPlan& plan, const std::filesystem::path& dir,
                                      std::uint32_t shards, const std::string& source_name,
                                      SiteFindings* sites = nullptr);

} // namespace orvix::translator
