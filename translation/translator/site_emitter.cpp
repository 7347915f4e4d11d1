/*
 * Turns the matched hook sites of a unit into C++ lines of its body, at the points the unit
 * emitter reaches. The address is looked up in the body's site maps, and emit_site runs a
 * SiteWriter over the site's statements, then jumps past any guest instructions the site replaces.
 * A site that takes a guest branch writes no lines of its own and goes into that branch's
 * condition instead. Both ways set the use's emitted flag, which SiteFindings::settle reads
 * afterwards.
 */
#include "translation/translator/site_emitter.h"

#include <cstdio>
#include <variant>

#include "base/error.h"
#include "translation/translator/control_transfer.h"
#include "translation/translator/cpp_text.h"
#include "translation/translator/instruction_body.h"

namespace orvix::translator {
namespace {

// The goto and the label it jumps to both take their name from here, so they cannot differ:
// 0x08804010 gives S_08804010.
std::string resume_name(std::uint32_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "S_%08X", address);
    return buf;
}

std::string hook_name(const HookSignature* hook) { return std::string("mox::") + hook->name; }

std::string float_constant(std::uint32_t bits) { return "abi::flt(" + hex(bits) + ")"; }

// Ends in a blank so that callers can put it before a line unconditionally; empty when the hook is
// not marked as reaching memory.
std::string spill_for(const HookSignature* hook) { return hook->reaches_memory ? "ORVIX_SPILL " : ""; }

std::string condition_text(BodyLocals& locals, const Condition& c) {
    std::string test = hook_name(c.hook) + (c.negated ? "() == 0" : "() != 0");
    // A negative zero_gpr means no register test. The hook stands left of the &&, so it is called
    // whatever the register holds.
    if (c.zero_gpr >= 0) {
        test += " && " + locals.gpr(static_cast<unsigned>(c.zero_gpr)) + " == 0u";
    }
    return test;
}

// The C++ of one site's statements, in the body's locals.
class SiteWriter {
public:
    SiteWriter(BodyWriter& body, const SiteUse& use) : body_(body), locals_(body.locals), use_(use) {}

    void statement(const Statement& st) {
        std::visit([this](const auto& s) { write(s); }, st);
    }

    // Where execution goes on at address g.
    void go_to(std::uint32_t g) {
        if (body_.is_label(g)) {
            body_.goto_label(g);
        } else {
            // No guest label exists at g, so this goto relies on the label emit_resume_label
            // writes; the matcher collects such addresses in the unit's resumes.
            body_.line("goto " + resume_name(g) + ";");
        }
    }

private:
    // The arguments of a call: loads first into locals named x0, x1, ..., then the argument texts.
    std::string arguments(const HookCall& call) {
        // Loads are written to the body at once, while the returned text only names their results,
        // so callers open a block and call this before writing the call itself. The block lets the
        // next statement declare the same names again. Locals are numbered by argument position: a
        // register followed by a word load declares only x1.
        std::string out;
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            const Operand& a = call.args[i];
            const std::string x = "x" + dec(static_cast<std::uint32_t>(i));
            std::string text;
            switch (a.kind) {
            case Operand::Kind::Gpr: text = locals_.gpr(a.reg); break;
            case Operand::Kind::Fpr: text = locals_.fpr(a.reg); break;
            case Operand::Kind::Bits: text = float_constant(a.value); break;
            case Operand::Kind::FloatAt:
                body_.line("float " + x + ";");
                // The offset is held as unsigned bits and the cast restores its sign: 0xFFFFFFFC
                // becomes -4.
                emit_load(body_, register_address(locals_, a.reg, static_cast<std::int32_t>(a.value)), 4,
                          x + " = abi::flt(v);");
                text = x;
                break;
            case Operand::Kind::WordAt:
                body_.line("u32 " + x + ";");
                emit_load(body_, register_address(locals_, a.reg, static_cast<std::int32_t>(a.value)), 4, x + " = v;");
                text = x;
                break;
            case Operand::Kind::Runtime: text = "rt"; break;
            case Operand::Kind::View: text = "*hot"; break;
            }
            out += (i == 0 ? "" : ", ") + text;
        }
        return out;
    }

    void write(const AssignFloat& s) {
        body_.line("{");
        const std::string args = arguments(s.call);
        body_.line(spill_for(s.call.hook) + locals_.set_fpr(s.reg) + " = " + hook_name(s.call.hook) + "(" + args +
                   ");");
        body_.line("}");
    }

    void write(const ScaleFloat& s) {
        const std::string f = locals_.set_fpr(s.reg);
        body_.line(spill_for(s.hook) + f + " = " + f + " * " + hook_name(s.hook) + "();");
    }

    void write(const CallHook& s) {
        body_.line("{");
        const std::string args = arguments(s.call);
        body_.line(spill_for(s.call.hook) + hook_name(s.call.hook) + "(" + args + ");");
        body_.line("}");
    }

    void write(const IfStatement& s) {
        // The prefix stands before the whole if because the hook is called in its condition.
        // Effects follow in their listed order, so one placed after a goto would not run.
        body_.line(spill_for(s.condition.hook) + "if (" + condition_text(locals_, s.condition) + ") {");
        for (const Effect& e : s.effects) {
            effect(e);
        }
        body_.line("}");
    }

    void effect(const Effect& e) {
        switch (e.kind) {
        case Effect::Kind::SetGpr: body_.line(locals_.set_gpr(e.reg) + " = " + hex(e.value) + ";"); return;
        case Effect::Kind::SetGprFromHook:
            body_.line(locals_.set_gpr(e.reg) + " = static_cast<u32>(" + hook_name(e.hook) + "());");
            return;
        case Effect::Kind::SetFpr: body_.line(locals_.set_fpr(e.reg) + " = " + float_constant(e.value) + ";"); return;
        case Effect::Kind::ScaleFpr: {
            const std::string f = locals_.set_fpr(e.reg);
            body_.line(f + " = " + f + " * " + float_constant(e.value) + ";");
            return;
        }
        case Effect::Kind::StoreWord: emit_store(body_, hex(e.address), 4, hex(e.value)); return;
        case Effect::Kind::StoreByte: emit_store(body_, hex(e.address), 1, hex(e.value)); return;
        case Effect::Kind::Goto: go_to(e.address); return;
        case Effect::Kind::GotoLoopExit: go_to(use_.loop_exit); return;
        case Effect::Kind::TakeBranch: break; // written into the branch's condition
        }
        // Only TakeBranch gets here, since the other cases return. It has no statement form;
        // site_branch_condition handles it without emit_site.
        throw Error("internal: take branch outside a branch's condition");
    }

    void write(const AimTarget& s) {
        // The block keeps the name site local, so one body can hold several of these. The
        // initialisers are positional and must keep the order of AimTargetSite's fields.
        body_.line("{");
        body_.line("static constexpr abi::AimTargetSite site{" + hex(s.index) + ", " + hex(s.ids) + ", " +
                   hex(s.id_stride) + ", " + hex(s.x) + ", " + hex(s.z) + ", " + hex(s.threshold) + ", " +
                   hex(s.function) + ", " + hex(s.slot) + ", " + hex(s.slots) + ", " + hex(s.slot_stride) + ", " +
                   hex(s.angle) + ", " + hex(s.angle2) + "};");
        const std::string record = locals_.gpr(s.record), candidate = locals_.gpr(s.candidate);
        const std::string result = locals_.set_gpr(s.result);
        // The result register is an argument as well as the destination, so the call also receives
        // the value it held before.
        body_.line("ORVIX_SPILL " + result + " = abi::aim_target(rt, ctx, *hot, " + record + ", " + candidate + ", " +
                   result + ", site);");
        body_.line("}");
    }

    void write(const AimDisabledFor& s) {
        body_.line("ORVIX_SPILL if (abi::aim_disabled_for_candidate(*hot, " + locals_.gpr(s.record) + ", " +
                   hex(s.index) + ", " + hex(s.ids) + ", " + hex(s.id_stride) + ")) { " + locals_.set_gpr(s.set) +
                   " = 1u; }");
    }

    void write(const ButtonHalfword& s) {
        body_.line("ORVIX_SPILL " + locals_.set_gpr(s.result) + " = abi::button_halfword<&" + hook_name(s.scheme) +
                   ", &" + hook_name(s.flag) + ">(*hot, " + locals_.gpr(s.record) + ", " + hex(s.offset) + ");");
    }

    void write(const CameraBlend& s) {
        const std::string weight = locals_.fpr(s.weight), rest = locals_.fpr(s.rest);
        body_.line("abi::camera_blend(" + weight + ", " + rest + ", " + locals_.set_fpr(s.value) + ", " +
                   locals_.set_fpr(s.target) + ");");
    }

    BodyWriter& body_;
    BodyLocals& locals_;
    const SiteUse& use_;
};

void emit_site(BodyWriter& body, SiteUse& use) {
    const Site& site = body.table->sites[use.site];
    body.line("// host hook site: " + site.feature + ", line " + dec(site.line) + " of the site table");
    SiteWriter writer(body, use);
    for (const Statement& st : site.statements) {
        writer.statement(st);
    }
    // A resume of 0 means that no guest instructions are skipped and control falls through to
    // whatever the body holds next.
    if (use.resume != 0) {
        writer.go_to(use.resume);
    }
    use.emitted = true;
}

void emit_sites(BodyWriter& body, std::map<std::uint32_t, std::vector<SiteUse>>& points, std::uint32_t pc) {
    const auto it = points.find(pc);
    if (it == points.end()) {
        return;
    }
    for (SiteUse& use : it->second) {
        emit_site(body, use);
    }
}

} // namespace

void emit_sites_before(BodyWriter& body, std::uint32_t pc) {
    if (body.sites != nullptr) {
        emit_sites(body, body.sites->before, pc);
    }
}

void emit_sites_after(BodyWriter& body, std::uint32_t pc) {
    if (body.sites != nullptr) {
        emit_sites(body, body.sites->after, pc);
    }
}

bool emit_function_site(BodyWriter& body, std::uint32_t pc) {
    if (body.sites == nullptr) {
        return false;
    }
    const auto it = body.sites->functions.find(pc);
    if (it == body.sites->functions.end()) {
        return false;
    }
    emit_site(body, it->second);
    emit_return_through(body, 31);
    return true;
}

bool emit_resume_label(BodyWriter& body, std::uint32_t pc) {
    if (body.sites == nullptr || body.sites->resumes.count(pc) == 0) {
        return false;
    }
    // Without this label a goto written by go_to would have no target and the unit would not
    // compile.
    body.code += resume_name(pc) + ":\n";
    return true;
}

std::string site_branch_condition(BodyWriter& body, std::uint32_t pc, const std::string& guest) {
    if (body.sites == nullptr) {
        return guest;
    }
    const auto it = body.sites->branches.find(pc);
    if (it == body.sites->branches.end()) {
        return guest;
    }
    const Site& site = body.table->sites[it->second.site];
    // The matcher files a site under branches when one of its effects takes the branch. Its if
    // must be the first statement, or std::get throws.
    const auto& branch = std::get<IfStatement>(site.statements.front());
    // Set here because branch sites do not pass through emit_site.
    it->second.emitted = true;
    // The hook's test comes first, and the guest's is evaluated only when it fails. The
    // parentheses keep operators inside either part from regrouping around the ||.
    return "(" + condition_text(body.locals, branch.condition) + ") || (" + guest + ")";
}

} // namespace orvix::translator
