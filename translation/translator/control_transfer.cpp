#include "translation/translator/control_transfer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "translation/translator/cpp_text.h"
#include "translation/translator/instruction_body.h"
#include "translation/translator/lowering_text.h"
#include "translation/translator/site_emitter.h"
#include "translation/translator/vfpu_lowering.h"

namespace orvix::translator {
namespace {

// The condition of a conditional branch, taken before its delay slot runs (a host hook site may take it).
std::string condition(BodyWriter& body, std::uint32_t pc, const Decoded& d) {
    const std::string guest =
        d.is_vfpu() ? vfpu_branch_condition(d.word) : expand_expression(body.locals, d, pc, d.instruction->text);
    return site_branch_condition(body, pc, guest);
}

// A delay slot's instruction with the host hook sites before and after it.
void emit_delay_slot(BodyWriter& body, std::uint32_t slot_pc, const Decoded& slot) {
    emit_sites_before(body, slot_pc);
    emit_instruction(body, slot_pc, slot);
    emit_sites_after(body, slot_pc);
}

// The count of a register jump's pass, leaving the body on the last one; t holds the target. The count runs down,
// so that one decrement both counts and tests.
void emit_pass_check(BodyWriter& body) {
    body.passes_used = true;
    body.line("if (--passes_left == 0u) { ORVIX_SPILL ctx.pc = t; return false; }");
}

void emit_jump_to(BodyWriter& body, std::uint32_t target) {
    const TranslationPlan& plan = body.plan;
    if (plan.is_stub(target)) {
        body.exit_to(target);
    } else if (body.in_unit(target)) {
        body.goto_label(target);
    } else if (plan.in_units(target)) {
        const std::uint32_t k = plan.unit_of(target);
        body.line("ORVIX_SPILL return abi::jump_unit(rt, ctx, hot, " + dec(k) + "u, &unit_body_" + unit_number(k) +
                  ", " + dec(plan.units[k].label_at(target)) + ", " + hex(target) + ");");
    } else {
        body.line("ORVIX_SPILL ctx.pc = " + hex(target) + "; return chain_call(rt, ctx, hot);");
    }
}

// After a call that came back: go on at the return address ret when the callee left for it.
std::string back_at(const BodyWriter& body, std::uint32_t ret) {
    return body.continues_at(ret) ? "if (ctx.pc != " + hex(ret) + ") { return false; } ORVIX_RELOAD"
                                  : std::string("return false;");
}

void emit_call_to(BodyWriter& body, std::uint32_t target, std::uint32_t ret) {
    const TranslationPlan& plan = body.plan;
    if (plan.is_stub(target)) {
        body.exit_to(target);
    } else if (body.in_unit(target)) {
        body.goto_label(target, true);
    } else if (plan.in_units(target)) {
        const std::uint32_t k = plan.unit_of(target);
        body.line("ORVIX_SPILL if (!abi::call_unit(rt, ctx, hot, " + dec(k) + "u, &unit_body_" + unit_number(k) + ", " +
                  dec(plan.units[k].label_at(target)) + ", " + hex(target) + ")) { return false; } " +
                  back_at(body, ret));
    } else {
        body.line("ORVIX_SPILL ctx.pc = " + hex(target) + "; if (!chain_call(rt, ctx, hot)) { return false; } " +
                  back_at(body, ret));
    }
}

// jr: the target is read before the delay slot; the likely return addresses and a jump table's entries are tested
// first, anything else goes through the label table as a new pass.
void emit_register_jump(BodyWriter& body, const UnitAnalysis& analysis, std::uint32_t pc, const Decoded& d,
                        const Decoded& slot) {
    body.line("const u32 t = " + body.locals.gpr(d.rs) + ";");
    emit_delay_slot(body, pc + 4, slot);
    emit_pass_check(body);
    if (d.rs == 31) {
        const bool loads = analysis.returns_loading(pc);
        for (std::uint32_t r : analysis.likely_returns(pc)) {
            body.line("if (t == " + hex(r) + ") { " + (loads ? body.loading_goto_text(r) : body.goto_text(r)) + " }");
        }
    } else if (const std::vector<std::uint32_t> cases = analysis.jump_table_targets(pc, d.rs); !cases.empty()) {
        // By word index from the lowest case: a target that is not word-aligned rotates above every index.
        const std::uint32_t low = *std::min_element(cases.begin(), cases.end());
        std::string sw = "switch (std::rotr(t - " + hex(low) + ", 2)) {";
        for (std::uint32_t c : cases) {
            sw += " case " + dec((c - low) / 4) + ": " + body.goto_text(c);
        }
        body.line(sw + " default: break; }");
    }
    body.line(body.to_dispatch());
}

} // namespace

void emit_return_through(BodyWriter& body, unsigned rs) {
    body.line("{");
    body.line("const u32 t = " + body.locals.gpr(rs) + ";");
    emit_pass_check(body);
    body.line("target = t; label = 0; goto dispatch;");
    body.line("}");
}

bool emit_transfer(BodyWriter& body, const UnitAnalysis& analysis, std::uint32_t pc, const Decoded& d) {
    const std::uint32_t slot_pc = pc + 4;
    const std::uint32_t ret = pc + 8;
    const Decoded& slot = body.plan.at(slot_pc);
    if (is_control_flow(slot)) {
        body.fault(slot_pc, slot.word, "control flow in delay slot");
        return false;
    }
    body.line("{");
    switch (d.transfer) {
    case ScalarTransfer::JumpRegister:
        emit_register_jump(body, analysis, pc, d, slot);
        body.line("}");
        return false;
    case ScalarTransfer::CallRegister:
        body.line("const u32 t = " + body.locals.gpr(d.rs) + ";");
        if (d.rd != 0) {
            body.line(body.locals.set_gpr(d.rd) + " = " + hex(ret) + ";");
        }
        emit_delay_slot(body, slot_pc, slot);
        body.line("ORVIX_SPILL ctx.pc = t; if (!abi::call_register(rt, ctx, hot, " + dec(body.unit.index) +
                  "u)) { return false; }");
        body.line(back_at(body, ret));
        body.line("}");
        return true;
    case ScalarTransfer::Jump:
        emit_delay_slot(body, slot_pc, slot);
        emit_jump_to(body, d.jump_target(pc));
        body.line("}");
        return false;
    case ScalarTransfer::Call:
        body.line(body.locals.set_gpr(31) + " = " + hex(ret) + ";");
        emit_delay_slot(body, slot_pc, slot);
        emit_call_to(body, d.jump_target(pc), ret);
        body.line("}");
        return true;
    case ScalarTransfer::Branch:
    case ScalarTransfer::None: break;
    }
    // Conditional branches: the condition is taken before the delay slot runs; the and-link forms write ra whether
    // or not they branch.
    const std::uint32_t target = d.branch_target(pc);
    body.line("const bool taken = " + condition(body, pc, d) + ";");
    if (d.link) {
        body.line(body.locals.set_gpr(31) + " = " + hex(ret) + ";");
    }
    if (d.likely) {
        body.line("if (taken) {");
        emit_delay_slot(body, slot_pc, slot);
    } else {
        emit_delay_slot(body, slot_pc, slot);
        body.line("if (taken) {");
    }
    if (d.link) {
        emit_call_to(body, target, ret);
    } else {
        emit_jump_to(body, target);
    }
    body.line("}");
    body.line("}");
    return true;
}

} // namespace orvix::translator
