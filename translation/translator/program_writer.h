#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "translation/translator/translation_plan.h"

namespace orvix::translator {

struct WriteSummary {
    std::uint32_t files_written = 0; // files whose content changed
    std::uint64_t bytes = 0;         // generated source bytes
};

// Writes the translated program into dir: units.h (declarations), shard_NN.cpp for NN below shards (the units,
// spread so that the shards are of similar size), and registration.cpp (the import stubs and
// register_generated_functions). A file whose content is unchanged is left alone.
WriteSummary write_translated_program(const TranslationPlan& plan, const std::filesystem::path& dir,
                                      std::uint32_t shards, const std::string& source_name);

} // namespace orvix::translator
