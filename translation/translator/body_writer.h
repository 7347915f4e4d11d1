#pragma once

#include <cstdint>
#include <string>

#include "translation/translator/body_flow.h"
#include "translation/translator/body_locals.h"
#include "translation/translator/site_matcher.h"
#include "translation/translator/translation_plan.h"
#include "translation/translator/vfpu_lowering.h"

namespace orvix::translator {

// One unit body as it is being written: its code, its locals, the host hook sites it holds, and what the
// straight-line code written last knows of the VFPU prefixes.
struct BodyWriter {
    BodyWriter(const TranslationPlan& plan, const UnitLabels& unit, const SiteTable* table, UnitSites* sites)
        : plan(plan), unit(unit), table(table), sites(sites) {}

    const TranslationPlan& plan;
    const UnitLabels& unit;
    const SiteTable* table; // null, with sites, when the program has none
    UnitSites* sites;
    BodyLocals locals;
    VfpuPrefixState vfpu;
    std::string code;
    bool passes_used = false; // a register jump goes back to the entry dispatch
    // The body's register flow, when it keeps registers by it (bodies without host hook sites): recorded by a
    // first writing (recording set), read by the second. node is the guest instruction being written.
    BodyFlow* flow = nullptr;
    bool recording = false;
    std::uint32_t node = 0;
    std::string spill_in_force, reload_in_force; // the texts of ORVIX_SPILL and ORVIX_RELOAD where the code ends

    void line(const std::string& text) {
        code += "    ";
        code += text;
        code += '\n';
    }

    std::uint32_t end() const { return unit.base + unit_bytes; }
    bool in_unit(std::uint32_t a) const { return a >= unit.base && a < end(); }
    bool is_label(std::uint32_t a) const { return in_unit(a) && unit.label_at(a) != 0; }
    // Execution can go on inline at a: inside this unit and not an import stub (those are reached through the run
    // loop only).
    bool continues_at(std::uint32_t a) const { return in_unit(a) && !plan.is_stub(a); }

    // A jump to the code of label a of this unit; throws Error when a is none.
    void goto_label(std::uint32_t a, bool call = false);
    // The text of that jump, for a line of its own; call: the jump of an in-unit call to its callee.
    std::string goto_text(std::uint32_t a, bool call = false);
    // The same jump, which first loads from ctx the clean registers that label a needs, so that they are not live
    // on the way here (a function's return into its caller).
    std::string loading_goto_text(std::uint32_t a);
    // A register jump's way back to the label switch: with a register flow, the dirty registers are written back
    // first, since the switch's entries load what their label reads.
    std::string to_dispatch() const {
        return flow != nullptr ? "ORVIX_SPILL target = t; label = 0; goto dispatch;"
                               : "target = t; label = 0; goto dispatch;";
    }
    // Leaves the body for the guest address pc.
    void exit_to(std::uint32_t pc);
    // The fault of the instruction word at pc: the run stops and the body returns.
    void fault(std::uint32_t pc, std::uint32_t word, const char* text);
};

} // namespace orvix::translator
