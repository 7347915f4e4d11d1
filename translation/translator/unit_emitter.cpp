#include "translation/translator/unit_emitter.h"

#include "translation/translator/body_flow.h"
#include "translation/translator/body_writer.h"
#include "translation/translator/control_transfer.h"
#include "translation/translator/cpp_text.h"
#include "translation/translator/instruction_body.h"
#include "translation/translator/site_emitter.h"
#include "translation/translator/unit_analysis.h"

namespace orvix::translator {
namespace {

// The macros of a body's write-back and reload.
const std::string spill_macro = "ORVIX_SPILL";
const std::string reload_macro = "ORVIX_RELOAD";

// With a register flow, the code of one guest instruction (node pc) as written: the first writing records the
// node's registers, edges and write-backs; the second puts the definitions of its write-back and reload in front of
// it where they differ from the ones in force.
class NodeWriter {
public:
    NodeWriter(BodyWriter& body, std::uint32_t pc) : body_(body), pc_(pc), mark_(body.code.size()) {
        if (body_.flow == nullptr) {
            return;
        }
        body_.node = pc;
        if (body_.recording) {
            BodyFlow::Node& n = body_.flow->node(pc);
            n.present = true;
            body_.locals.record(&n.read, &n.written);
        }
    }

    // What the node writes on every way on, and whether its write-backs may follow its own writes.
    void kills(const RegisterSet& set, bool late) {
        if (body_.flow != nullptr && body_.recording) {
            body_.flow->node(pc_).kills = set;
            body_.flow->node(pc_).late_write_back = late;
        }
    }
    // Whether the node is a call out of the body that comes back to the code after it.
    void calls_out(bool b, bool through_register) {
        if (body_.flow != nullptr && body_.recording) {
            body_.flow->node(pc_).calls_out = b;
            body_.flow->node(pc_).calls_register = b && through_register;
        }
    }

    // Execution goes on at `to` after the code written, reloaded from ctx or not.
    void edge(std::uint32_t to, bool reloaded, BodyFlow::EdgeKind kind) {
        if (body_.flow != nullptr && body_.recording) {
            body_.flow->edge(pc_, to, reloaded, kind);
        }
    }

    ~NodeWriter() {
        if (body_.flow == nullptr) {
            return;
        }
        const std::string text = body_.code.substr(mark_);
        const bool writes_back = text.find(spill_macro) != std::string::npos;
        if (body_.recording) {
            body_.locals.record(nullptr, nullptr);
            body_.flow->node(pc_).writes_back = writes_back;
            return;
        }
        std::string defines;
        if (writes_back) {
            define(defines, spill_macro, body_.locals.write_back(body_.flow->write_back(pc_)), body_.spill_in_force);
        }
        if (text.find(reload_macro) != std::string::npos) {
            define(defines, reload_macro, body_.locals.load(body_.flow->live_at(pc_ + 8)), body_.reload_in_force);
        }
        if (!defines.empty()) {
            body_.code.insert(mark_, defines);
        }
    }

    // Whether the code written so far for the node holds text.
    bool wrote(const std::string& text) const { return body_.code.find(text, mark_) != std::string::npos; }

private:
    static void define(std::string& out, const std::string& name, const std::string& text, std::string& in_force) {
        if (text == in_force) {
            return;
        }
        out += "#undef " + name + "\n#define " + name + " " + text + "\n";
        in_force = text;
    }

    BodyWriter& body_;
    std::uint32_t pc_;
    std::size_t mark_;
};

// The code of every label, in address order, into body.code.
void emit_labels(BodyWriter& body, const UnitAnalysis& analysis) {
    const UnitLabels& unit = body.unit;
    bool reachable = false;
    std::uint32_t previous = 0; // the node whose code runs on into pc's when reachable
    for (std::uint32_t pc = unit.addresses.front(); pc < body.end();) {
        if (reachable && body.flow != nullptr && !body.recording) {
            // What the way from the code before is to load or to write back.
            const std::string on_the_way =
                body.locals.load(body.flow->edge_load(previous, pc, BodyFlow::EdgeKind::fall_through)) +
                body.locals.write_back(body.flow->edge_write_back(previous, pc, BodyFlow::EdgeKind::fall_through));
            if (!on_the_way.empty()) {
                body.line(on_the_way);
            }
        }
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
        NodeWriter node(body, pc);
        previous = pc;
        emit_sites_before(body, pc);
        if (emit_function_site(body, pc)) {
            reachable = false;
            pc += 4;
            continue;
        }
        const Decoded& d = body.plan.at(pc);
        if (is_control_flow(d)) {
            // The link register is written before the delay slot, which runs on every way on unless the branch is
            // a likely one.
            RegisterSet kills;
            if (d.link) {
                kills.set(d.transfer == ScalarTransfer::CallRegister ? d.rd : 31u);
            }
            const Decoded& slot = body.plan.at(pc + 4);
            if (!d.likely && !is_control_flow(slot)) {
                kills |= always_written(slot, pc + 4);
            }
            kills.reset(0);
            node.kills(kills, true);
            const bool continues = emit_transfer(body, analysis, pc, d);
            body.vfpu.forget();
            const std::uint32_t ret = pc + 8;
            // After a call out that came back, the code at the return address runs on registers reloaded from ctx.
            const bool reloaded = node.wrote(reload_macro) &&
                                  (d.transfer == ScalarTransfer::Call || d.transfer == ScalarTransfer::CallRegister);
            node.calls_out(reloaded, d.transfer == ScalarTransfer::CallRegister);
            // b (beq of a register with itself) never runs on past its delay slot: the code after it is reached only
            // through its label, so the register flow gets no edge that way.
            const bool always_taken = d.transfer == ScalarTransfer::Branch && !d.likely && (d.word >> 26) == 0x04u &&
                                      d.rs == d.rt;
            if (continues) {
                if (!body.continues_at(ret)) {
                    body.exit_to(ret);
                } else if (body.is_label(pc + 4)) {
                    if (!always_taken) {
                        node.edge(ret, reloaded, BodyFlow::EdgeKind::other);
                    }
                    body.line("goto " + label_name(ret) + ";");
                }
            }
            reachable = false;
            if (body.is_label(pc + 4)) {
                pc += 4;
            } else {
                pc += 8;
                reachable = continues && body.continues_at(pc);
                if (reachable && !always_taken) {
                    node.edge(pc, reloaded, BodyFlow::EdgeKind::fall_through);
                }
            }
            continue;
        }
        node.kills(always_written(d, pc), d.cls != InstructionClass::Fault && d.is_vfpu());
        emit_instruction(body, pc, d);
        emit_sites_after(body, pc);
        reachable = d.cls != InstructionClass::Fault;
        pc += 4;
        if (reachable && pc == body.end()) {
            body.exit_to(pc);
            reachable = false;
        } else if (reachable) {
            node.edge(pc, false, BodyFlow::EdgeKind::fall_through);
        }
    }
    if (reachable) {
        body.exit_to(body.end());
    }
}

// Whether the unit's body keeps its registers by a register flow: every body but those with host hook sites, whose
// statements jump to places of their own.
bool uses_flow(const UnitSites* sites) {
    return sites == nullptr || (sites->before.empty() && sites->after.empty() && sites->functions.empty() &&
                                sites->branches.empty() && sites->resumes.empty());
}

// The unit body: its locals, the entry dispatch by label number or by ctx.pc, and the code of the labels. A body
// with a register flow is written twice: the first writing records the flow, the second uses it.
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
    const UnitAnalysis analysis(plan, unit);
    BodyFlow flow(unit.base);
    const bool by_flow = uses_flow(sites);
    if (by_flow) {
        BodyWriter first(plan, unit, table, sites);
        first.flow = &flow;
        first.recording = true;
        emit_labels(first, analysis);
        flow.solve();
    }
    BodyWriter body(plan, unit, table, sites);
    if (by_flow) {
        body.flow = &flow;
    }
    emit_labels(body, analysis);

    const std::uint32_t first = unit.addresses.front();
    const std::uint32_t span = unit.addresses.back() - first;
    out += "    using abi::u32;\n    using abi::i32;\n";
    out += body.locals.memory_declarations();
    // Register jumps resolved inside the body, counted down from the most a body runs before it returns to the run
    // loop.
    out += "    u32 target = ctx.pc;\n    u32 passes_left = " + dec(max_body_passes) + "u;\n";
    if (by_flow) {
        out += body.locals.register_declarations_unloaded();
        out += "#define ORVIX_SPILL\n#define ORVIX_RELOAD\n";
    } else {
        out += body.locals.register_declarations();
        out += "#define ORVIX_SPILL " + body.locals.spill() + "\n";
        out += "#define ORVIX_RELOAD " + body.locals.reload() + "\n";
    }
    if (body.passes_used) {
        out += "dispatch:\n";
    }
    // The offset rotated right by two: a word index, or, for an address that is not word-aligned, a value above
    // every index; one compare then rejects both.
    out += "    if (label == 0) {\n";
    out += "        const u32 d = std::rotr(target - " + hex(first) + ", 2);\n";
    out += "        if (d > " + hex(span / 4) + ") { goto invalid; }\n";
    out += "        label = unit_label_table_" + n + "[d];\n";
    out += "    }\n";
    out += "    switch (label) {\n";
    for (std::size_t i = 0; i < unit.addresses.size(); ++i) {
        const std::uint32_t a = unit.addresses[i];
        // With a register flow, each entry loads what its label's code reads before the next reload.
        const std::string loads = by_flow ? body.locals.load(flow.live_at(a)) : std::string();
        out += "    case " + dec(static_cast<std::uint32_t>(i + 1)) + ": " + loads + "goto " + label_name(a) + ";\n";
    }
    out += "    default: goto invalid;\n    }\n";
    out += "invalid:\n";
    out += "    if (passes_left == " + dec(max_body_passes) + "u) {\n";
    out += "        unsupported_instruction(rt, ctx.pc, 0, \"invalid internal function entry\");\n";
    out += "        return false;\n    }\n";
    // A later pass comes here from a register jump, which wrote its dirty registers back when the body keeps a
    // register flow.
    out +=
        by_flow ? "    ctx.pc = target;\n    return false;\n" : "    ORVIX_SPILL ctx.pc = target;\n    return false;\n";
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
    // Runs once at start-up: compiled for size and kept out of the hot text, which saves a tenth of a dense unit's
    // compile time.
    out += "ORVIX_ABI_COLD void register_recomp_unit_" + n + "(Runtime& rt) {\n";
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
