#include "translation/translator/unit_emitter.h"

#include "translation/translator/body_writer.h"
#include "translation/translator/control_transfer.h"
#include "translation/translator/cpp_text.h"
#include "translation/translator/instruction_body.h"
#include "translation/translator/site_emitter.h"
#include "translation/translator/unit_analysis.h"

namespace orvix::translator {
namespace {

// The code of every label, in address order, into body.code.
void emit_labels(BodyWriter& body, const UnitAnalysis& analysis) {
    const UnitLabels& unit = body.unit;
    bool reachable = false;
    for (std::uint32_t pc = unit.addresses.front(); pc < body.end();) {
        if (body.is_label(pc)) {
            body.code += label_name(pc) + ":\n";
            reachable = true;
            body.vfpu.forget();
        } else if (emit_resume_label(body, pc)) {
            reachable = true;
            body.vfpu.forget();
        }
        if (!reachable) {
            pc += 4;
            continue;
        }
        emit_sites_before(body, pc);
        if (emit_function_site(body, pc)) {
            reachable = false;
            pc += 4;
            continue;
        }
        const Decoded& d = body.plan.at(pc);
        if (is_control_flow(d)) {
            const bool continues = emit_transfer(body, analysis, pc, d);
            body.vfpu.forget();
            const std::uint32_t ret = pc + 8;
            if (continues) {
                if (!body.continues_at(ret)) {
                    body.exit_to(ret);
                } else if (body.is_label(pc + 4)) {
                    body.goto_label(ret);
                }
            }
            reachable = false;
            if (body.is_label(pc + 4)) {
                pc += 4;
            } else {
                pc += 8;
                reachable = continues && body.continues_at(pc);
            }
            continue;
        }
        emit_instruction(body, pc, d);
        emit_sites_after(body, pc);
        reachable = d.cls != InstructionClass::Fault;
        pc += 4;
    }
    if (reachable) {
        body.exit_to(body.end());
    }
}

// The unit body: its locals, the entry dispatch by label number or by ctx.pc, and the code of the labels.
std::string emit_body(const TranslationPlan& plan, const UnitLabels& unit, const SiteTable* table, UnitSites* sites) {
    const std::string n = unit_number(unit.index);
    std::string out = "bool unit_body_" + n +
                      "([[maybe_unused]] Runtime& rt, AllegrexContext& ctx, std::uint16_t label, "
                      "[[maybe_unused]] HotState* hot) {\n";
    if (unit.addresses.empty()) {
        out += "    (void)label;\n    unsupported_instruction(rt, ctx.pc, 0, \"invalid internal function entry\");\n"
               "    return false;\n}\n\n";
        return out;
    }
    BodyWriter body(plan, unit, table, sites);
    emit_labels(body, UnitAnalysis(plan, unit));

    const std::uint32_t first = unit.addresses.front();
    const std::uint32_t span = unit.addresses.back() - first;
    out += "    using abi::u32;\n    using abi::i32;\n";
    out += body.locals.memory_declarations();
    out += "    u32 target = ctx.pc;\n    u32 passes = 0;\n";
    out += body.locals.register_declarations();
    out += "#define ORVIX_SPILL " + body.locals.spill() + "\n";
    out += "#define ORVIX_RELOAD " + body.locals.reload() + "\n";
    if (body.passes_used) {
        out += "dispatch:\n";
    }
    out += "    if (label == 0) {\n";
    out += "        const u32 d = target - " + hex(first) + ";\n";
    out += "        if (d > " + hex(span + 3) + " || (target & 3u) != 0) { goto invalid; }\n";
    out += "        label = unit_label_table_" + n + "[d >> 2];\n";
    out += "    }\n";
    out += "    switch (label) {\n";
    for (std::size_t i = 0; i < unit.addresses.size(); ++i) {
        out += "    case " + dec(static_cast<std::uint32_t>(i + 1)) + ": goto " + label_name(unit.addresses[i]) + ";\n";
    }
    out += "    default: goto invalid;\n    }\n";
    out += "invalid:\n";
    out += "    if (passes == 0) {\n";
    out += "        unsupported_instruction(rt, ctx.pc, 0, \"invalid internal function entry\");\n";
    out += "        return false;\n    }\n";
    out += "    ORVIX_SPILL ctx.pc = target;\n    return false;\n";
    out += body.code;
    out += "#undef ORVIX_SPILL\n#undef ORVIX_RELOAD\n}\n\n";
    return out;
}

} // namespace

std::string emit_unit(const TranslationPlan& plan, std::uint32_t unit, const SiteTable* table, UnitSites* sites) {
    const UnitLabels& labels = plan.units[unit];
    const std::string n = unit_number(unit);
    std::string out;
    out += "// Unit " + n + ": guest " + hex(labels.base).substr(0, 10) + " to " +
           hex(labels.base + unit_bytes - 1).substr(0, 10) + ", " +
           dec(static_cast<std::uint32_t>(labels.addresses.size())) + " labels.\n";
    if (!labels.addresses.empty()) {
        const std::uint32_t first = labels.addresses.front();
        const std::uint32_t entries = (labels.addresses.back() - first) / 4 + 1;
        out += "static const std::uint16_t unit_label_table_" + n + "[" + dec(entries) + "] = {";
        for (std::uint32_t i = 0; i < entries; ++i) {
            if (i % 24 == 0) {
                out += "\n   ";
            }
            out += " " + dec(labels.label_at(first + 4 * i)) + ",";
        }
        out += "\n};\n\n";
    }
    out += emit_body(plan, labels, table, sites);
    out += "void unit_entry_thunk_" + n + "(Runtime& rt, AllegrexContext& ctx) {\n";
    out += "    HotState hot = make_hot_state(rt);\n";
    out += "    unit_body_" + n + "(rt, ctx, 0, &hot);\n}\n\n";
    out += "void register_recomp_unit_" + n + "(Runtime& rt) {\n";
    out += "    rt.register_unit(" + dec(unit) + "u, " + hex(labels.base) + ", " + hex(unit_bytes) +
           ", &unit_entry_thunk_" + n + ", &unit_body_" + n + ");\n";
    for (std::uint32_t a : labels.addresses) {
        out += "    rt.register_function(" + hex(a) + ", &unit_entry_thunk_" + n + ", std::string(\"recomp_unit_" + n +
               "\"));\n";
    }
    out += "}\n\n";
    return out;
}

} // namespace orvix::translator
