/*
 * Decodes the image word by word, gathers label marks in one flat array over the units' addresses,
 * then cuts that array into per-unit lists. The import stubs are mapped before the first mark
 * because marking asks the plan whether an address is a stub. The plan keeps a pointer to the
 * image, so the image must outlive it.
 */
#include "translation/translator/translation_plan.h"

namespace orvix::translator {

std::uint64_t TranslationPlan::label_count() const {
    std::uint64_t n = 0;
    for (const UnitLabels& u : units) {
        n += u.addresses.size();
    }
    return n;
}

TranslationPlan plan_translation(const ProgramImage& image) {
    TranslationPlan plan;
    plan.image = &image;
    const std::uint32_t end = image.units_end();
    // One word past the last unit is decoded too, so at() can still return the delay slot of a
    // transfer in the very last word.
    const std::uint32_t words = (end - load_base) / 4 + 1;
    plan.decoded.reserve(words);
    for (std::uint32_t i = 0; i < words; ++i) {
        plan.decoded.push_back(decode_instruction(image.word(load_base + 4 * i)));
    }
    for (const ImportStub& s : image.imports) {
        plan.stub_slot.emplace(s.stub, s.slot);
    }

    std::vector<std::uint8_t> is_label((end - load_base) / 4, 0);
    // Addresses that are misaligned, outside the units or import stubs are dropped here, so
    // callers pass theirs unchecked.
    auto mark = [&](std::uint32_t a) {
        if (a >= load_base && a < end && (a & 3) == 0 && !plan.is_stub(a)) {
            is_label[(a - load_base) / 4] = 1;
        }
    };
    mark(image.entry);
    for (std::uint32_t p = load_base; p < end; p += 4) {
        const Decoded& d = plan.at(p);
        switch (d.transfer) {
        case ScalarTransfer::Branch:
            mark(d.branch_target(p));
            // Fall-through lies past the delay slot: a branch at 0x100 goes on at 0x108.
            mark(p + 8);
            break;
        case ScalarTransfer::Jump: mark(d.jump_target(p)); break;
        case ScalarTransfer::Call:
            mark(d.jump_target(p));
            mark(p + 8);
            break;
        case ScalarTransfer::CallRegister: mark(p + 8); break;
        case ScalarTransfer::JumpRegister:
        case ScalarTransfer::None: break;
        }
    }
    for (std::uint32_t v : image.pointers) {
        bool in_code = image.code.empty();
        for (const AddressRange& r : image.code) {
            in_code = in_code || r.contains(v);
        }
        if (in_code) {
            mark(v);
        }
    }
    for (std::uint32_t u = 1; u < image.unit_count; ++u) {
        const std::uint32_t base = load_base + u * unit_bytes;
        if (!is_control_flow(plan.at(base - 4))) {
            mark(base);
        }
    }

    plan.units.resize(image.unit_count);
    for (std::uint32_t u = 0; u < image.unit_count; ++u) {
        UnitLabels& unit = plan.units[u];
        unit.index = u;
        unit.base = load_base + u * unit_bytes;
        unit.number.assign(unit_bytes / 4, 0);
        for (std::uint32_t w = 0; w < unit_bytes / 4; ++w) {
            if (is_label[u * (unit_bytes / 4) + w]) {
                unit.addresses.push_back(unit.base + 4 * w);
                // Taken after the push, so the first label gets 1 and 0 stays free for words
                // without one.
                unit.number[w] = static_cast<std::uint16_t>(unit.addresses.size());
            }
        }
    }
    return plan;
}

} // namespace orvix::translator
