#include "translation/translator/unit_emitter.h"
#include "translation/translator/cpp_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

#include "base/error.h"
#include "translation/translator/vfpu_lowering.h"

namespace orvix::translator {
namespace {

constexpr std::uint32_t max_passes = 2048;

std::string dec(std::uint32_t v) { return std::to_string(v); }

std::string label_name(std::uint32_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%08X", address);
    return buf;
}

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
        }
        out += *p;
    }
    return out + "\"";
}

// Emits one unit body. Guest registers live in host locals for the whole body; SPILL writes the ones the body
// changes back to ctx before every call out and every exit, RELOAD reads them all again after a call that may have
// changed them.
class BodyEmitter {
public:
    BodyEmitter(const TranslationPlan& plan, const UnitLabels& unit) : plan_(plan), unit_(unit) { find_calls(); }

    std::string emit();

private:
    const TranslationPlan& plan_;
    const UnitLabels& unit_;
    std::string code_;
    std::array<bool, 32> gpr_used_{}, gpr_written_{}, fpr_used_{}, fpr_written_{};
    bool hi_used_ = false, hi_written_ = false, lo_used_ = false, lo_written_ = false;
    bool fcr_used_ = false, fcr_written_ = false;
    bool ram_used_ = false, watch_used_ = false, passes_used_ = false;
    std::array<bool, 3> limit_used_{}; // 8, 16, 32
    VfpuPrefixState vfpu_;             // the VFPU prefixes known along the straight-line code being written

    // The VFPU lowering writes through this emitter's registers, memory accesses and spill.
    struct VfpuHost final : VfpuEmitHost {
        BodyEmitter& e;
        explicit VfpuHost(BodyEmitter& emitter) : e(emitter) {}
        void line(const std::string& text) override { e.line(text); }
        std::string gpr(unsigned n) override { return e.gpr(n); }
        std::string set_gpr(unsigned n) override { return e.set_gpr(n); }
        void load32(unsigned base, std::int32_t offset, const std::string& use) override {
            e.emit_load(vfpu_access(base, offset), 4, use);
        }
        void store32(unsigned base, std::int32_t offset, const std::string& value) override {
            e.emit_store(vfpu_access(base, offset), 4, value);
        }
        std::string spill() override { return "ORVIX_SPILL "; }
        static Decoded vfpu_access(unsigned base, std::int32_t offset) {
            Decoded d;
            d.rs = static_cast<std::uint8_t>(base);
            d.simm = offset;
            return d;
        }
    };
    // Direct calls inside the unit: return addresses by call target, and the targets in address order.
    std::map<std::uint32_t, std::vector<std::uint32_t>> returns_by_target_;
    std::vector<std::uint32_t> call_targets_;

    void find_calls();
    // Return addresses that a jr ra at pc most likely goes back to: those of the unit's calls of the function that
    // holds pc (taken as the nearest call target at or below pc). Empty when there are too many to test one by one.
    std::vector<std::uint32_t> likely_returns(std::uint32_t pc) const;
    // The entries of the jump table that a jr at pc reads its target from, when the code before it has the form
    // lui/addiu (table address), addu (index), lw, jr: the words from the table address on that are labels of this
    // unit. Empty when the form is not found.
    std::vector<std::uint32_t> jump_table_targets(std::uint32_t pc, unsigned rs) const;

    std::uint32_t end() const { return unit_.base + unit_bytes; }
    bool in_unit(std::uint32_t a) const { return a >= unit_.base && a < end(); }
    bool is_label(std::uint32_t a) const { return in_unit(a) && unit_.label_at(a) != 0; }
    // Execution can go on inline at a: inside this unit and not an import stub (those are reached through the run
    // loop only).
    bool continues_at(std::uint32_t a) const { return in_unit(a) && !plan_.is_stub(a); }

    void line(const std::string& text) {
        code_ += "    ";
        code_ += text;
        code_ += '\n';
    }

    std::string gpr(unsigned n) {
        if (n == 0) {
            return "0u";
        }
        gpr_used_[n] = true;
        return "r" + dec(n);
    }
    std::string set_gpr(unsigned n) {
        gpr_used_[n] = true;
        gpr_written_[n] = true;
        return "r" + dec(n);
    }
    // Assignment of value to general register n; nothing for r0.
    void assign(unsigned n, const std::string& value) {
        if (n != 0) {
            line(set_gpr(n) + " = " + value + ";");
        }
    }
    std::string fpr(unsigned n) {
        fpr_used_[n] = true;
        return "f" + dec(n);
    }
    std::string set_fpr(unsigned n) {
        fpr_used_[n] = true;
        fpr_written_[n] = true;
        return "f" + dec(n);
    }
    std::string hi(bool write) {
        hi_used_ = true;
        hi_written_ = hi_written_ || write;
        return "hi";
    }
    std::string lo(bool write) {
        lo_used_ = true;
        lo_written_ = lo_written_ || write;
        return "lo";
    }
    std::string fcr(bool write) {
        fcr_used_ = true;
        fcr_written_ = fcr_written_ || write;
        return "fcr31";
    }

    void emit_fault(std::uint32_t pc, std::uint32_t word, const char* text) {
        line("ORVIX_SPILL unsupported_instruction(rt, " + hex(pc) + ", " + hex(word) + ", " + quoted(text) +
             "); return false;");
    }
    void goto_label(std::uint32_t a) {
        if (!is_label(a)) {
            throw Error("internal: transfer to " + hex(a) + ", which is no label of unit " + unit_number(unit_.index));
        }
        line("goto " + label_name(a) + ";");
    }
    void emit_exit(std::uint32_t pc) { line("ORVIX_SPILL ctx.pc = " + hex(pc) + "; return false;"); }

    std::string address(const Decoded& d) { return gpr(d.rs) + " + " + hex(static_cast<std::uint32_t>(d.simm)); }
    std::string limit(unsigned bytes) {
        const unsigned i = bytes == 1 ? 0 : bytes == 2 ? 1 : 2;
        limit_used_[i] = true;
        return bytes == 1 ? "lim8" : bytes == 2 ? "lim16" : "lim32";
    }
    // Loads the value of width bytes at the instruction's address into the local v.
    void emit_load(const Decoded& d, unsigned bytes, const std::string& use) {
        ram_used_ = true;
        const std::string w = dec(bytes * 8);
        line("{ const u32 a = " + address(d) + "; const u32 m = a & 0x1FFFFFFFu; u32 v; if (m - 0x08000000u <= " +
             limit(bytes) + ") [[likely]] { v = abi::get" + w + "(ram + m); } else { ORVIX_SPILL v = abi::slow_read" +
             w + "(rt, a); } " + use + " }");
    }
    void emit_store(const Decoded& d, unsigned bytes, const std::string& value) {
        ram_used_ = true;
        watch_used_ = true;
        const std::string w = dec(bytes * 8);
        line("{ const u32 a = " + address(d) + "; const u32 m = a & 0x1FFFFFFFu; if (!watch && m - 0x08000000u <= " +
             limit(bytes) + ") [[likely]] { abi::put" + w + "(ram + m, " + value +
             "); } else { ORVIX_SPILL abi::slow_write" + w + "(rt, a, " + value + "); } }");
    }

    void emit_instruction(std::uint32_t pc, const Decoded& d);
    // A control transfer at pc with its delay slot. Returns true when execution can continue at pc + 8.
    bool emit_transfer(std::uint32_t pc, const Decoded& d);
    void emit_jump_to(std::uint32_t target);
    void emit_call_to(std::uint32_t target, std::uint32_t ret);
    std::string condition(const Decoded& d);
    std::string spill() const;
    std::string reload() const;
};

void BodyEmitter::find_calls() {
    for (std::uint32_t pc = unit_.base; pc < end(); pc += 4) {
        const Decoded& d = plan_.at(pc);
        std::uint32_t target = 0;
        if (d.op == Op::Jal) {
            target = d.jump_target(pc);
        } else if (d.cls == InstructionClass::ControlFlow && is_linking(d.op) && d.op != Op::Jalr) {
            target = d.branch_target(pc);
        } else {
            continue;
        }
        if (in_unit(target) && !plan_.is_stub(target) && is_label(target) && continues_at(pc + 8)) {
            returns_by_target_[target].push_back(pc + 8);
        }
    }
    for (const auto& [target, returns] : returns_by_target_) {
        call_targets_.push_back(target);
    }
}

std::vector<std::uint32_t> BodyEmitter::likely_returns(std::uint32_t pc) const {
    constexpr std::size_t most = 6;
    const auto it = std::upper_bound(call_targets_.begin(), call_targets_.end(), pc);
    if (it == call_targets_.begin()) {
        return {};
    }
    const std::vector<std::uint32_t>& returns = returns_by_target_.at(*(it - 1));
    if (returns.size() > most) {
        return {};
    }
    return returns;
}

std::vector<std::uint32_t> BodyEmitter::jump_table_targets(std::uint32_t pc, unsigned rs) const {
    constexpr std::uint32_t window = 12; // instructions searched backwards for each step
    constexpr std::uint32_t most = 1024;
    const std::uint32_t low = pc - unit_.base >= 4 * window ? pc - 4 * window : unit_.base;
    auto writes = [](const Decoded& d, unsigned r) {
        switch (d.op) {
        case Op::Lw:
        case Op::Lui:
        case Op::Addiu:
        case Op::Lb:
        case Op::Lbu:
        case Op::Lh:
        case Op::Lhu:
        case Op::Ori:
        case Op::Andi:
        case Op::Xori:
        case Op::Slti:
        case Op::Sltiu: return d.rt == r;
        default:
            return d.cls == InstructionClass::Lowered && d.rd == r && d.op != Op::Sw && d.op != Op::Sb &&
                   d.op != Op::Sh;
        }
    };
    // lw rs, off(base)
    std::uint32_t q = pc;
    const Decoded* load = nullptr;
    while (q > low) {
        q -= 4;
        const Decoded& d = plan_.at(q);
        if (d.cls == InstructionClass::ControlFlow) {
            return {};
        }
        if (d.op == Op::Lw && d.rt == rs) {
            load = &d;
            break;
        }
        if (writes(d, rs)) {
            return {};
        }
    }
    if (load == nullptr || load->rs == 0) {
        return {};
    }
    // addu base, x, y, with one of x, y built by lui/addiu
    const unsigned base = load->rs;
    std::uint32_t table = 0;
    bool found = false;
    while (q > low && !found) {
        q -= 4;
        const Decoded& d = plan_.at(q);
        if (d.cls == InstructionClass::ControlFlow) {
            return {};
        }
        if (d.op == Op::Addu && d.rd == base) {
            for (const unsigned operand : {static_cast<unsigned>(d.rs), static_cast<unsigned>(d.rt)}) {
                std::uint32_t lo_value = 0;
                bool have_lo = false;
                for (std::uint32_t r = q; r > low && !found;) {
                    r -= 4;
                    const Decoded& e = plan_.at(r);
                    if (e.cls == InstructionClass::ControlFlow) {
                        break;
                    }
                    if (!have_lo && e.op == Op::Addiu && e.rt == operand && e.rs == operand) {
                        lo_value = static_cast<std::uint32_t>(e.simm);
                        have_lo = true;
                    } else if (have_lo && e.op == Op::Lui && e.rt == operand) {
                        table = (e.uimm << 16) + lo_value;
                        found = true;
                    } else if (writes(e, operand)) {
                        break;
                    }
                }
            }
            if (!found) {
                return {};
            }
        } else if (writes(d, base)) {
            return {};
        }
    }
    if (!found) {
        return {};
    }
    table += static_cast<std::uint32_t>(load->simm);
    std::vector<std::uint32_t> targets;
    const GuestMemory& memory = *plan_.image->memory;
    for (std::uint32_t i = 0; i < most && memory.is_valid_range(table + 4 * i, 4); ++i) {
        const std::uint32_t t = memory.read32_checked(table + 4 * i);
        if (!is_label(t)) {
            break;
        }
        targets.push_back(t);
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

std::string BodyEmitter::condition(const Decoded& d) {
    switch (d.op) {
    case Op::Beq:
    case Op::Beql: return gpr(d.rs) + " == " + gpr(d.rt);
    case Op::Bne:
    case Op::Bnel: return gpr(d.rs) + " != " + gpr(d.rt);
    case Op::Blez:
    case Op::Blezl: return "static_cast<i32>(" + gpr(d.rs) + ") <= 0";
    case Op::Bgtz:
    case Op::Bgtzl: return "static_cast<i32>(" + gpr(d.rs) + ") > 0";
    case Op::Bltz:
    case Op::Bltzl:
    case Op::Bltzal:
    case Op::Bltzall: return "static_cast<i32>(" + gpr(d.rs) + ") < 0";
    case Op::Bgez:
    case Op::Bgezl:
    case Op::Bgezal:
    case Op::Bgezall: return "static_cast<i32>(" + gpr(d.rs) + ") >= 0";
    case Op::Bc1t:
    case Op::Bc1tl: return "(" + fcr(false) + " & 0x00800000u) != 0";
    case Op::Bc1f:
    case Op::Bc1fl: return "(" + fcr(false) + " & 0x00800000u) == 0";
    case Op::Bvf:
    case Op::Bvt:
    case Op::Bvfl:
    case Op::Bvtl: return vfpu_branch_condition(d.word);
    default: throw Error(std::string("not a conditional branch: ") + d.mnemonic);
    }
}

void BodyEmitter::emit_instruction(std::uint32_t pc, const Decoded& d) {
    const unsigned rs = d.rs, rt = d.rt, rd = d.rd, sa = d.sa;
    switch (d.op) {
    case Op::Fault: emit_fault(pc, d.word, d.fault_text); return;
    case Op::Vfpu: {
        VfpuHost host(*this);
        emit_vfpu_instruction(host, pc, d.word, vfpu_);
        return;
    }
    case Op::Sll:
        if (rd != 0) {
            assign(rd, sa == 0 ? gpr(rt) : gpr(rt) + " << " + dec(sa));
        }
        return;
    case Op::Srl: assign(rd, gpr(rt) + " >> " + dec(sa)); return;
    case Op::Rotr: assign(rd, "std::rotr(" + gpr(rt) + ", " + dec(sa) + ")"); return;
    case Op::Sra: assign(rd, "abi::sra(" + gpr(rt) + ", " + dec(sa) + ")"); return;
    case Op::Sllv: assign(rd, gpr(rt) + " << (" + gpr(rs) + " & 31u)"); return;
    case Op::Srlv: assign(rd, gpr(rt) + " >> (" + gpr(rs) + " & 31u)"); return;
    case Op::Rotrv: assign(rd, "std::rotr(" + gpr(rt) + ", static_cast<int>(" + gpr(rs) + " & 31u))"); return;
    case Op::Srav: assign(rd, "abi::sra(" + gpr(rt) + ", " + gpr(rs) + ")"); return;
    case Op::Movz:
        if (rd != 0) {
            line("if (" + gpr(rt) + " == 0u) { " + set_gpr(rd) + " = " + gpr(rs) + "; }");
        }
        return;
    case Op::Movn:
        if (rd != 0) {
            line("if (" + gpr(rt) + " != 0u) { " + set_gpr(rd) + " = " + gpr(rs) + "; }");
        }
        return;
    case Op::Sync: line("abi::barrier();"); return;
    case Op::Mfhi: assign(rd, hi(false)); return;
    case Op::Mflo: assign(rd, lo(false)); return;
    case Op::Mthi: line(hi(true) + " = " + gpr(rs) + ";"); return;
    case Op::Mtlo: line(lo(true) + " = " + gpr(rs) + ";"); return;
    case Op::Clz: assign(rd, "abi::clz(" + gpr(rs) + ")"); return;
    case Op::Clo: assign(rd, "abi::clo(" + gpr(rs) + ")"); return;
    case Op::Mult:
    case Op::Multu:
    case Op::Div:
    case Op::Divu: {
        const char* fn = d.op == Op::Mult ? "mult" : d.op == Op::Multu ? "multu" : d.op == Op::Div ? "div" : "divu";
        line(std::string("abi::") + fn + "(" + gpr(rs) + ", " + gpr(rt) + ", " + hi(true) + ", " + lo(true) + ");");
        return;
    }
    case Op::Add:
    case Op::Sub: {
        // The trapping forms read r0 from the context like any other register.
        const std::string a = rs == 0 ? std::string("ctx.gpr[0]") : gpr(rs);
        const std::string b = rt == 0 ? std::string("ctx.gpr[0]") : gpr(rt);
        const bool add = d.op == Op::Add;
        line(std::string("if (abi::") + (add ? "add" : "sub") + "_overflows(" + a + ", " + b +
             ")) { ORVIX_SPILL arithmetic_overflow(rt, " + hex(pc) + ", " + hex(d.word) + "); return false; }");
        assign(rd, a + (add ? " + " : " - ") + b);
        return;
    }
    case Op::Addu: assign(rd, gpr(rs) + " + " + gpr(rt)); return;
    case Op::Subu: assign(rd, gpr(rs) + " - " + gpr(rt)); return;
    case Op::And: assign(rd, gpr(rs) + " & " + gpr(rt)); return;
    case Op::Or: assign(rd, gpr(rs) + " | " + gpr(rt)); return;
    case Op::Xor: assign(rd, gpr(rs) + " ^ " + gpr(rt)); return;
    case Op::Nor: assign(rd, "~(" + gpr(rs) + " | " + gpr(rt) + ")"); return;
    case Op::Slt: assign(rd, "abi::slt(" + gpr(rs) + ", " + gpr(rt) + ")"); return;
    case Op::Sltu: assign(rd, "(" + gpr(rs) + " < " + gpr(rt) + " ? 1u : 0u)"); return;
    case Op::Max: assign(rd, "abi::smax(" + gpr(rs) + ", " + gpr(rt) + ")"); return;
    case Op::Min: assign(rd, "abi::smin(" + gpr(rs) + ", " + gpr(rt) + ")"); return;
    case Op::Addiu: assign(rt, gpr(rs) + " + " + hex(static_cast<std::uint32_t>(d.simm))); return;
    case Op::Slti: assign(rt, "abi::slt(" + gpr(rs) + ", " + hex(static_cast<std::uint32_t>(d.simm)) + ")"); return;
    case Op::Sltiu: assign(rt, "(" + gpr(rs) + " < " + hex(static_cast<std::uint32_t>(d.simm)) + " ? 1u : 0u)"); return;
    case Op::Andi: assign(rt, gpr(rs) + " & " + hex(d.uimm)); return;
    case Op::Ori: assign(rt, gpr(rs) + " | " + hex(d.uimm)); return;
    case Op::Xori: assign(rt, gpr(rs) + " ^ " + hex(d.uimm)); return;
    case Op::Lui: assign(rt, hex(d.uimm << 16)); return;
    case Op::Ext: {
        const unsigned size = rd + 1u;
        const std::uint32_t mask = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u;
        assign(rt, "(" + gpr(rs) + " >> " + dec(sa) + ") & " + hex(mask));
        return;
    }
    case Op::Ins: {
        if (rd < sa) {
            return; // msb below lsb: nothing is inserted
        }
        const unsigned size = rd - sa + 1u;
        const std::uint32_t field = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u;
        const std::uint32_t mask = field << sa;
        assign(rt,
               "(" + gpr(rt) + " & " + hex(~mask) + ") | ((" + gpr(rs) + " << " + dec(sa) + ") & " + hex(mask) + ")");
        return;
    }
    case Op::Wsbh: assign(rd, "abi::wsbh(" + gpr(rt) + ")"); return;
    case Op::Wsbw: assign(rd, "abi::wsbw(" + gpr(rt) + ")"); return;
    case Op::Seb: assign(rd, "abi::seb(" + gpr(rt) + ")"); return;
    case Op::Seh: assign(rd, "abi::seh(" + gpr(rt) + ")"); return;
    case Op::Bitrev: assign(rd, "abi::bitrev(" + gpr(rt) + ")"); return;
    case Op::Lb: emit_load(d, 1, rt ? set_gpr(rt) + " = abi::seb(v);" : "(void)v;"); return;
    case Op::Lbu: emit_load(d, 1, rt ? set_gpr(rt) + " = v;" : "(void)v;"); return;
    case Op::Lh: emit_load(d, 2, rt ? set_gpr(rt) + " = abi::seh(v);" : "(void)v;"); return;
    case Op::Lhu: emit_load(d, 2, rt ? set_gpr(rt) + " = v;" : "(void)v;"); return;
    case Op::Lw: emit_load(d, 4, rt ? set_gpr(rt) + " = v;" : "(void)v;"); return;
    case Op::Lwc1: emit_load(d, 4, set_fpr(rt) + " = abi::flt(v);"); return;
    case Op::Sb: emit_store(d, 1, gpr(rt)); return;
    case Op::Sh: emit_store(d, 2, gpr(rt)); return;
    case Op::Sw: emit_store(d, 4, gpr(rt)); return;
    case Op::Swc1: emit_store(d, 4, "abi::bits(" + fpr(rt) + ")"); return;
    case Op::Lwl:
    case Op::Lwr: {
        const char* fn = d.op == Op::Lwl ? "load_left" : "load_right";
        if (rt == 0) {
            line(std::string("{ ORVIX_SPILL (void)abi::") + fn + "(rt, " + address(d) + ", 0u); }");
        } else {
            const std::string r = set_gpr(rt);
            line(std::string("{ const u32 a = ") + address(d) + "; ORVIX_SPILL " + r + " = abi::" + fn + "(rt, a, " +
                 r + "); }");
        }
        return;
    }
    case Op::Swl:
    case Op::Swr: {
        const char* fn = d.op == Op::Swl ? "store_left" : "store_right";
        line(std::string("{ const u32 a = ") + address(d) + "; ORVIX_SPILL abi::" + fn + "(rt, a, " + gpr(rt) + "); }");
        return;
    }
    case Op::Cache: return;
    case Op::Mfc1: assign(rt, "abi::bits(" + fpr(rd) + ")"); return;
    case Op::Mtc1: line(set_fpr(rd) + " = abi::flt(" + gpr(rt) + ");"); return;
    case Op::Cfc1: assign(rt, fcr(false)); return;
    case Op::Ctc1:
        if (rd == 31) {
            line(fcr(true) + " = abi::ctc1_value(" + gpr(rt) + ");");
        }
        return;
    case Op::AddS: line(set_fpr(d.fd()) + " = " + fpr(d.fs()) + " + " + fpr(d.ft()) + ";"); return;
    case Op::SubS: line(set_fpr(d.fd()) + " = " + fpr(d.fs()) + " - " + fpr(d.ft()) + ";"); return;
    case Op::MulS: line(set_fpr(d.fd()) + " = abi::mul_s(" + fpr(d.fs()) + ", " + fpr(d.ft()) + ");"); return;
    case Op::DivS: line(set_fpr(d.fd()) + " = " + fpr(d.fs()) + " / " + fpr(d.ft()) + ";"); return;
    case Op::SqrtS: line(set_fpr(d.fd()) + " = abi::sqrt_s(" + fpr(d.fs()) + ");"); return;
    case Op::AbsS: line(set_fpr(d.fd()) + " = abi::abs_s(" + fpr(d.fs()) + ");"); return;
    case Op::MovS: line(set_fpr(d.fd()) + " = " + fpr(d.fs()) + ";"); return;
    case Op::NegS: line(set_fpr(d.fd()) + " = abi::neg_s(" + fpr(d.fs()) + ");"); return;
    case Op::RoundWS: line(set_fpr(d.fd()) + " = abi::round_w_s(" + fpr(d.fs()) + ");"); return;
    case Op::CvtWS: line(set_fpr(d.fd()) + " = abi::round_w_s(" + fpr(d.fs()) + ");"); return;
    case Op::TruncWS: line(set_fpr(d.fd()) + " = abi::trunc_w_s(" + fpr(d.fs()) + ");"); return;
    case Op::CeilWS: line(set_fpr(d.fd()) + " = abi::ceil_w_s(" + fpr(d.fs()) + ");"); return;
    case Op::FloorWS: line(set_fpr(d.fd()) + " = abi::floor_w_s(" + fpr(d.fs()) + ");"); return;
    case Op::CvtSW: line(set_fpr(d.fd()) + " = abi::cvt_s_w(" + fpr(d.fs()) + ");"); return;
    case Op::CmpS:
        line(fcr(true) + " = abi::compare_s(" + fcr(false) + ", " + fpr(d.fs()) + ", " + fpr(d.ft()) + ", " +
             dec(d.funct & 7u) + "u);");
        return;
    default: throw Error(std::string("no lowering for ") + d.mnemonic);
    }
}

void BodyEmitter::emit_jump_to(std::uint32_t target) {
    if (plan_.is_stub(target)) {
        emit_exit(target);
    } else if (in_unit(target)) {
        goto_label(target);
    } else if (plan_.in_units(target)) {
        const std::uint32_t k = plan_.unit_of(target);
        line("ORVIX_SPILL return abi::jump_unit(rt, ctx, hot, " + dec(k) + "u, &unit_body_" + unit_number(k) + ", " +
             dec(plan_.units[k].label_at(target)) + ", " + hex(target) + ");");
    } else {
        line("ORVIX_SPILL ctx.pc = " + hex(target) + "; return chain_call(rt, ctx, hot);");
    }
}

void BodyEmitter::emit_call_to(std::uint32_t target, std::uint32_t ret) {
    const std::string back = continues_at(ret) ? "if (ctx.pc != " + hex(ret) + ") { return false; } ORVIX_RELOAD"
                                               : std::string("return false;");
    if (plan_.is_stub(target)) {
        emit_exit(target);
    } else if (in_unit(target)) {
        goto_label(target);
    } else if (plan_.in_units(target)) {
        const std::uint32_t k = plan_.unit_of(target);
        line("ORVIX_SPILL if (!abi::call_unit(rt, ctx, hot, " + dec(k) + "u, &unit_body_" + unit_number(k) + ", " +
             dec(plan_.units[k].label_at(target)) + ", " + hex(target) + ")) { return false; } " + back);
    } else {
        line("ORVIX_SPILL ctx.pc = " + hex(target) + "; if (!chain_call(rt, ctx, hot)) { return false; } " + back);
    }
}

bool BodyEmitter::emit_transfer(std::uint32_t pc, const Decoded& d) {
    const std::uint32_t slot_pc = pc + 4;
    const std::uint32_t ret = pc + 8;
    const Decoded& slot = plan_.at(slot_pc);
    if (slot.cls == InstructionClass::ControlFlow) {
        emit_fault(slot_pc, slot.word, "control flow in delay slot");
        return false;
    }
    line("{");
    switch (d.op) {
    case Op::Jr:
        line("const u32 t = " + gpr(d.rs) + ";");
        emit_instruction(slot_pc, slot);
        passes_used_ = true;
        line("if (passes + 1u >= " + dec(max_passes) + "u) { ORVIX_SPILL ctx.pc = t; return false; }");
        line("++passes;");
        if (d.rs == 31) {
            // The likely return addresses first, as direct tests; any other target goes through the label table.
            for (std::uint32_t r : likely_returns(pc)) {
                line("if (t == " + hex(r) + ") { goto " + label_name(r) + "; }");
            }
        } else if (const std::vector<std::uint32_t> cases = jump_table_targets(pc, d.rs); !cases.empty()) {
            // A jump table's entries as one switch on the target; anything else goes through the label table.
            std::string sw = "switch (t) {";
            for (std::uint32_t c : cases) {
                sw += " case " + hex(c) + ": goto " + label_name(c) + ";";
            }
            line(sw + " default: break; }");
        }
        line("target = t; label = 0; goto dispatch;");
        line("}");
        return false;
    case Op::Jalr:
        line("const u32 t = " + gpr(d.rs) + ";");
        if (d.rd != 0) {
            line(set_gpr(d.rd) + " = " + hex(ret) + ";");
        }
        emit_instruction(slot_pc, slot);
        line("ORVIX_SPILL ctx.pc = t; if (!chain_call(rt, ctx, hot)) { return false; }");
        line(continues_at(ret) ? "if (ctx.pc != " + hex(ret) + ") { return false; } ORVIX_RELOAD" : "return false;");
        line("}");
        return true;
    case Op::J:
        emit_instruction(slot_pc, slot);
        emit_jump_to(d.jump_target(pc));
        line("}");
        return false;
    case Op::Jal:
        line(set_gpr(31) + " = " + hex(ret) + ";");
        emit_instruction(slot_pc, slot);
        emit_call_to(d.jump_target(pc), ret);
        line("}");
        return true;
    default: break;
    }
    // Conditional branches: the condition is taken before the delay slot runs.
    const std::uint32_t target = d.branch_target(pc);
    line("const bool taken = " + condition(d) + ";");
    if (is_linking(d.op)) {
        line(set_gpr(31) + " = " + hex(ret) + ";");
    }
    if (is_likely_branch(d.op)) {
        line("if (taken) {");
        emit_instruction(slot_pc, slot);
    } else {
        emit_instruction(slot_pc, slot);
        line("if (taken) {");
    }
    if (is_linking(d.op)) {
        emit_call_to(target, ret);
    } else {
        emit_jump_to(target);
    }
    line("}");
    line("}");
    return true;
}

std::string BodyEmitter::spill() const {
    std::string s;
    for (unsigned n = 1; n < 32; ++n) {
        if (gpr_written_[n]) {
            s += "ctx.gpr[" + dec(n) + "] = r" + dec(n) + "; ";
        }
    }
    for (unsigned n = 0; n < 32; ++n) {
        if (fpr_written_[n]) {
            s += "ctx.fpr[" + dec(n) + "] = f" + dec(n) + "; ";
        }
    }
    if (hi_written_)
        s += "ctx.hi = hi; ";
    if (lo_written_)
        s += "ctx.lo = lo; ";
    if (fcr_written_)
        s += "ctx.fcr31 = fcr31; ";
    return s;
}

std::string BodyEmitter::reload() const {
    std::string s;
    for (unsigned n = 1; n < 32; ++n) {
        if (gpr_used_[n]) {
            s += "r" + dec(n) + " = ctx.gpr[" + dec(n) + "]; ";
        }
    }
    for (unsigned n = 0; n < 32; ++n) {
        if (fpr_used_[n]) {
            s += "f" + dec(n) + " = ctx.fpr[" + dec(n) + "]; ";
        }
    }
    if (hi_used_)
        s += "hi = ctx.hi; ";
    if (lo_used_)
        s += "lo = ctx.lo; ";
    if (fcr_used_)
        s += "fcr31 = ctx.fcr31; ";
    return s;
}

std::string BodyEmitter::emit() {
    const std::string n = unit_number(unit_.index);
    std::string out;
    out += "bool unit_body_" + n +
           "([[maybe_unused]] Runtime& rt, AllegrexContext& ctx, std::uint16_t label, "
           "[[maybe_unused]] HotState* hot) {\n";
    if (unit_.addresses.empty()) {
        out += "    (void)label;\n    unsupported_instruction(rt, ctx.pc, 0, \"invalid internal function entry\");\n"
               "    return false;\n}\n\n";
        return out;
    }

    // The code of every label, in address order.
    bool reachable = false;
    for (std::uint32_t pc = unit_.addresses.front(); pc < end();) {
        if (is_label(pc)) {
            code_ += label_name(pc) + ":\n";
            reachable = true;
            vfpu_.forget();
        }
        if (!reachable) {
            pc += 4;
            continue;
        }
        const Decoded& d = plan_.at(pc);
        if (d.cls == InstructionClass::ControlFlow) {
            const bool continues = emit_transfer(pc, d);
            vfpu_.forget();
            const std::uint32_t ret = pc + 8;
            if (continues) {
                if (!continues_at(ret)) {
                    emit_exit(ret);
                } else if (is_label(pc + 4)) {
                    goto_label(ret);
                }
            }
            reachable = false;
            if (is_label(pc + 4)) {
                pc += 4;
            } else {
                pc += 8;
                reachable = continues && continues_at(pc);
            }
            continue;
        }
        emit_instruction(pc, d);
        reachable = d.cls != InstructionClass::Fault;
        pc += 4;
    }
    if (reachable) {
        emit_exit(end());
    }

    const std::uint32_t first = unit_.addresses.front();
    const std::uint32_t span = unit_.addresses.back() - first;
    out += "    using abi::u32;\n    using abi::i32;\n";
    if (ram_used_)
        out += "    std::uint8_t* const ram = abi::ram_window(hot->ram_data);\n";
    if (limit_used_[0])
        out += "    const u32 lim8 = hot->ram_limit8;\n";
    if (limit_used_[1])
        out += "    const u32 lim16 = hot->ram_limit16;\n";
    if (limit_used_[2])
        out += "    const u32 lim32 = hot->ram_limit32;\n";
    if (watch_used_)
        out += "    const bool watch = hot->write_watch;\n";
    out += "    u32 target = ctx.pc;\n    u32 passes = 0;\n";
    for (unsigned r = 1; r < 32; ++r) {
        if (gpr_used_[r])
            out += "    u32 r" + dec(r) + " = ctx.gpr[" + dec(r) + "];\n";
    }
    for (unsigned r = 0; r < 32; ++r) {
        if (fpr_used_[r])
            out += "    float f" + dec(r) + " = ctx.fpr[" + dec(r) + "];\n";
    }
    if (hi_used_)
        out += "    u32 hi = ctx.hi;\n";
    if (lo_used_)
        out += "    u32 lo = ctx.lo;\n";
    if (fcr_used_)
        out += "    u32 fcr31 = ctx.fcr31;\n";
    out += "#define ORVIX_SPILL " + spill() + "\n";
    out += "#define ORVIX_RELOAD " + reload() + "\n";
    if (passes_used_) {
        out += "dispatch:\n";
    }
    out += "    if (label == 0) {\n";
    out += "        const u32 d = target - " + hex(first) + ";\n";
    out += "        if (d > " + hex(span + 3) + " || (target & 3u) != 0) { goto invalid; }\n";
    out += "        label = unit_label_table_" + n + "[d >> 2];\n";
    out += "    }\n";
    out += "    switch (label) {\n";
    for (std::size_t i = 0; i < unit_.addresses.size(); ++i) {
        out +=
            "    case " + dec(static_cast<std::uint32_t>(i + 1)) + ": goto " + label_name(unit_.addresses[i]) + ";\n";
    }
    out += "    default: goto invalid;\n    }\n";
    out += "invalid:\n";
    out += "    if (passes == 0) {\n";
    out += "        unsupported_instruction(rt, ctx.pc, 0, \"invalid internal function entry\");\n";
    out += "        return false;\n    }\n";
    out += "    ORVIX_SPILL ctx.pc = target;\n    return false;\n";
    out += code_;
    out += "#undef ORVIX_SPILL\n#undef ORVIX_RELOAD\n}\n\n";
    return out;
}

} // namespace

std::string unit_number(std::uint32_t unit) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u", unit);
    return buf;
}

std::string emit_unit(const TranslationPlan& plan, std::uint32_t unit) {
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
    out += BodyEmitter(plan, labels).emit();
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
