#include "translation/translator/instruction_body.h"

#include <string>
#include <string_view>

#include "base/error.h"
#include "translation/translator/cpp_text.h"
#include "translation/translator/lowering_text.h"
#include "translation/translator/vfpu_lowering.h"

namespace orvix::translator {

std::string register_address(BodyLocals& locals, unsigned base, std::int32_t offset) {
    return locals.gpr(base) + " + " + hex(static_cast<std::uint32_t>(offset));
}

namespace {

// The RAM offset of an address as one add and one mask: (a - RAM base) & mask is (a & mask) - RAM base wherever that
// lies in RAM, and at least 0x18000000 (above every limit) wherever a & mask lies below RAM, so the limit test is the
// same; the address itself is formed again only on the checked path.
std::string ram_offset_of(const std::string& address) { return "(" + address + " - 0x08000000u) & 0x1FFFFFFFu"; }

} // namespace

void emit_load(BodyWriter& body, const std::string& address, unsigned bytes, const std::string& use) {
    BodyLocals& l = body.locals;
    const std::string w = dec(bytes * 8);
    const std::string ram = l.ram();
    // The use is written on both paths, so that a sign extension folds into the inline load.
    body.line("{ u32 v; if (const u32 o = " + ram_offset_of(address) + "; o <= " + l.limit(bytes) +
              ") [[likely]] { v = abi::get" + w + "(" + ram + " + o); " + use +
              " } else { ORVIX_SPILL v = abi::slow_read" + w + "(rt, " + address + "); " + use + " } }");
}

void emit_store(BodyWriter& body, const std::string& address, unsigned bytes, const std::string& value) {
    BodyLocals& l = body.locals;
    const std::string w = dec(bytes * 8);
    const std::string ram = l.ram();
    const std::string watch = l.watch();
    body.line("{ if (const u32 o = " + ram_offset_of(address) + "; !" + watch + " && o <= " + l.limit(bytes) +
              ") [[likely]] { abi::put" + w + "(" + ram + " + o, " + value + "); } else { ORVIX_SPILL abi::slow_write" +
              w + "(rt, " + address + ", " + value + "); } }");
}

namespace {

void emit_load(BodyWriter& body, unsigned base, std::int32_t offset, unsigned bytes, const std::string& use) {
    emit_load(body, register_address(body.locals, base, offset), bytes, use);
}

void emit_store(BodyWriter& body, unsigned base, std::int32_t offset, unsigned bytes, const std::string& value) {
    emit_store(body, register_address(body.locals, base, offset), bytes, value);
}

// The VFPU lowering writes through this body's registers, memory accesses and spill.
class VfpuHost final : public VfpuEmitHost {
public:
    explicit VfpuHost(BodyWriter& body) : body_(body) {}
    void line(const std::string& text) override { body_.line(text); }
    std::string gpr(unsigned n) override { return body_.locals.gpr(n); }
    std::string set_gpr(unsigned n) override { return body_.locals.set_gpr(n); }
    void load32(unsigned base, std::int32_t offset, const std::string& use) override {
        emit_load(body_, base, offset, 4, use);
    }
    void store32(unsigned base, std::int32_t offset, const std::string& value) override {
        emit_store(body_, base, offset, 4, value);
    }
    std::string spill() override { return "ORVIX_SPILL "; }

private:
    BodyWriter& body_;
};

// A mult or multu (a node of its own) whose hi no way on reads, nor writes back, before it is written again: by the
// register flow, only the low half of the product is computed, the 32-bit product either way.
bool product_low_half_only(const BodyWriter& body, std::uint32_t pc, const ScalarInstruction& insn) {
    const std::string_view name(insn.name);
    return (name == "mult" || name == "multu") && body.flow != nullptr && !body.recording && body.node == pc &&
           body.flow->holds(pc + 4) && !body.flow->live_at(pc + 4)[hi_slot];
}

} // namespace

void emit_instruction(BodyWriter& body, std::uint32_t pc, const Decoded& d) {
    if (d.cls == InstructionClass::Fault) {
        body.fault(pc, d.word, d.fault_text);
        return;
    }
    const ScalarInstruction& insn = *d.instruction;
    BodyLocals& l = body.locals;
    switch (insn.lowering) {
    case ScalarLowering::Vfpu: {
        VfpuHost host(body);
        emit_vfpu_instruction(host, pc, d.word, body.vfpu);
        return;
    }
    case ScalarLowering::Statement:
        if (product_low_half_only(body, pc, insn)) {
            l.hi(true); // hi keeps its old value, which nothing sees
            body.line(l.lo(true) + " = " + l.gpr(d.rs) + " * " + l.gpr(d.rt) + ";");
            return;
        }
        for (const std::string& line : expand_lowering(l, d, pc, insn.text)) {
            body.line(line);
        }
        return;
    case ScalarLowering::Load: {
        // The access happens also for a load into r0, whose value is dropped.
        const std::vector<std::string> use = expand_lowering(l, d, pc, insn.text);
        emit_load(body, d.rs, d.simm, insn.width, use.empty() ? std::string("(void)v;") : use.front());
        return;
    }
    case ScalarLowering::Store:
        emit_store(body, d.rs, d.simm, insn.width, expand_expression(l, d, pc, insn.text));
        return;
    case ScalarLowering::LoadPart:
        if (d.rt == 0) {
            body.line(std::string("{ ORVIX_SPILL (void)abi::") + insn.text + "(rt, " +
                      register_address(l, d.rs, d.simm) + ", 0u); }");
        } else {
            const std::string r = l.set_gpr(d.rt);
            l.gpr(d.rt); // also read: the routine merges into it
            body.line("{ const u32 a = " + register_address(l, d.rs, d.simm) + "; ORVIX_SPILL " + r +
                      " = abi::" + insn.text + "(rt, a, " + r + "); }");
        }
        return;
    case ScalarLowering::StorePart:
        body.line("{ const u32 a = " + register_address(l, d.rs, d.simm) + "; ORVIX_SPILL abi::" + insn.text +
                  "(rt, a, " + l.gpr(d.rt) + "); }");
        return;
    case ScalarLowering::Fault:
    case ScalarLowering::Transfer: break;
    }
    throw Error(std::string("internal: ") + d.mnemonic + " has no instruction body");
}

RegisterSet always_written(const Decoded& d, std::uint32_t pc) {
    RegisterSet read, written;
    if (d.cls == InstructionClass::Fault || d.instruction == nullptr) {
        return written;
    }
    const ScalarInstruction& insn = *d.instruction;
    BodyLocals scratch;
    scratch.record(&read, &written);
    switch (insn.lowering) {
    case ScalarLowering::Statement:
        // A text that opens with a test writes only when it holds (movz, movn) or may leave first (add, sub).
        if (insn.text != nullptr && std::string_view(insn.text).substr(0, 2) != "if") {
            expand_lowering(scratch, d, pc, insn.text);
        }
        break;
    case ScalarLowering::Load: expand_lowering(scratch, d, pc, insn.text); break;
    case ScalarLowering::LoadPart:
        if (d.rt != 0) {
            scratch.set_gpr(d.rt);
        }
        break;
    default: break;
    }
    return written;
}

} // namespace orvix::translator
