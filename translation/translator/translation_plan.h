#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "translation/translator/decoder.h"
#include "translation/translator/program_image.h"

namespace orvix::translator {

// The labels of one unit: addresses in increasing order, numbered from 1, and the label number of every word.
struct UnitLabels {
    std::uint32_t index = 0;
    std::uint32_t base = 0;
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint16_t> number; // per word of the unit: label number, 0 = not a label

    std::uint16_t label_at(std::uint32_t address) const { return number[(address - base) >> 2]; }
};

// Everything the emitter needs: the decoded words, the labels of every unit and the import stubs by address.
struct TranslationPlan {
    const ProgramImage* image = nullptr;
    std::vector<Decoded> decoded; // words from load_base to the end of the last unit + 4
    std::vector<UnitLabels> units;
    std::unordered_map<std::uint32_t, std::uint32_t> stub_slot; // stub address -> slot

    const Decoded& at(std::uint32_t address) const { return decoded[(address - load_base) >> 2]; }
    bool in_units(std::uint32_t address) const { return address >= load_base && address < image->units_end(); }
    std::uint32_t unit_of(std::uint32_t address) const { return (address - load_base) / unit_bytes; }
    bool is_stub(std::uint32_t address) const { return stub_slot.count(address) != 0; }
    std::uint64_t label_count() const;
};

// Decodes the image and finds every label: direct call and jump targets, branch targets, return and fall-through
// points, relocated code pointers, the entry point and the first word of a unit the previous one runs on into.
// Import stub addresses are never labels: a transfer to one must reach the host stub through the run loop.
TranslationPlan plan_translation(const ProgramImage& image);

} // namespace orvix::translator
