#include "translation/translator/decoder.h"

#include "translation/translator/vfpu_classify.h"

namespace orvix {
namespace {

constexpr const char* kSpecialFault = "special? not lowered yet";
constexpr const char* kSyscallFault = "syscall not lowered yet";
constexpr const char* kRegimmFault = "regimm? not lowered yet";
constexpr const char* kSpecial3Fault = "special3? not lowered yet";
constexpr const char* kCop1Fault = "cop1? not lowered yet";
constexpr const char* kCop1SFault = "cop1.s? not lowered yet";
constexpr const char* kCfc1Fault = "unsupported CFC1 control register";
constexpr const char* kUnknownFault = "unknown not lowered yet";

constexpr const char* kCompareNames[16] = {
    "c.f.s",  "c.un.s",   "c.eq.s",  "c.ueq.s", "c.olt.s", "c.ult.s", "c.ole.s", "c.ule.s",
    "c.sf.s", "c.ngle.s", "c.seq.s", "c.ngl.s", "c.lt.s",  "c.nge.s", "c.le.s",  "c.ngt.s",
};

void set(Decoded& d, Op op, InstructionClass cls, const char* mnemonic) {
    d.op = op;
    d.cls = cls;
    d.mnemonic = mnemonic;
    d.fault_text = nullptr;
}
void lowered(Decoded& d, Op op, const char* mnemonic) { set(d, op, InstructionClass::Lowered, mnemonic); }
void control(Decoded& d, Op op, const char* mnemonic) { set(d, op, InstructionClass::ControlFlow, mnemonic); }
void fault(Decoded& d, const char* mnemonic, const char* text) {
    d.op = Op::Fault;
    d.cls = InstructionClass::Fault;
    d.mnemonic = mnemonic;
    d.fault_text = text;
}

void decode_special(Decoded& d) {
    switch (d.funct) {
    case 0x00: lowered(d, Op::Sll, d.word == 0 ? "nop" : "sll"); return;
    case 0x02: d.rs == 1 ? lowered(d, Op::Rotr, "rotr") : lowered(d, Op::Srl, "srl"); return;
    case 0x03: lowered(d, Op::Sra, "sra"); return;
    case 0x04: lowered(d, Op::Sllv, "sllv"); return;
    case 0x06: d.sa == 1 ? lowered(d, Op::Rotrv, "rotrv") : lowered(d, Op::Srlv, "srlv"); return;
    case 0x07: lowered(d, Op::Srav, "srav"); return;
    case 0x08: control(d, Op::Jr, "jr"); return;
    case 0x09: control(d, Op::Jalr, "jalr"); return;
    case 0x0A: lowered(d, Op::Movz, "movz"); return;
    case 0x0B: lowered(d, Op::Movn, "movn"); return;
    case 0x0C: fault(d, "syscall", kSyscallFault); return;
    case 0x0D: fault(d, "break", kSpecialFault); return;
    case 0x0F: lowered(d, Op::Sync, "sync"); return;
    case 0x10: lowered(d, Op::Mfhi, "mfhi"); return;
    case 0x11: lowered(d, Op::Mthi, "mthi"); return;
    case 0x12: lowered(d, Op::Mflo, "mflo"); return;
    case 0x13: lowered(d, Op::Mtlo, "mtlo"); return;
    case 0x16: lowered(d, Op::Clz, "clz"); return;
    case 0x17: lowered(d, Op::Clo, "clo"); return;
    case 0x18: lowered(d, Op::Mult, "mult"); return;
    case 0x19: lowered(d, Op::Multu, "multu"); return;
    case 0x1A: lowered(d, Op::Div, "div"); return;
    case 0x1B: lowered(d, Op::Divu, "divu"); return;
    case 0x1C: fault(d, "madd", kSpecialFault); return;
    case 0x1D: fault(d, "maddu", kSpecialFault); return;
    case 0x20: lowered(d, Op::Add, "add"); return;
    case 0x21: lowered(d, Op::Addu, "addu"); return;
    case 0x22: lowered(d, Op::Sub, "sub"); return;
    case 0x23: lowered(d, Op::Subu, "subu"); return;
    case 0x24: lowered(d, Op::And, "and"); return;
    case 0x25: lowered(d, Op::Or, "or"); return;
    case 0x26: lowered(d, Op::Xor, "xor"); return;
    case 0x27: lowered(d, Op::Nor, "nor"); return;
    case 0x2A: lowered(d, Op::Slt, "slt"); return;
    case 0x2B: lowered(d, Op::Sltu, "sltu"); return;
    case 0x2C: lowered(d, Op::Max, "max"); return;
    case 0x2D: lowered(d, Op::Min, "min"); return;
    case 0x2E: fault(d, "msub", kSpecialFault); return;
    case 0x2F: fault(d, "msubu", kSpecialFault); return;
    default:
        fault(d, d.funct >= 0x30 && d.funct <= 0x36 && d.funct != 0x35 ? "trap" : "special?", kSpecialFault);
        return;
    }
}

void decode_regimm(Decoded& d) {
    switch (d.rt) {
    case 0x00: control(d, Op::Bltz, "bltz"); return;
    case 0x01: control(d, Op::Bgez, "bgez"); return;
    case 0x02: control(d, Op::Bltzl, "bltzl"); return;
    case 0x03: control(d, Op::Bgezl, "bgezl"); return;
    case 0x10: control(d, Op::Bltzal, "bltzal"); return;
    case 0x11: control(d, Op::Bgezal, "bgezal"); return;
    case 0x12: control(d, Op::Bltzall, "bltzall"); return;
    case 0x13: control(d, Op::Bgezall, "bgezall"); return;
    default: fault(d, "regimm?", kRegimmFault); return;
    }
}

void decode_special3(Decoded& d) {
    switch (d.funct) {
    case 0x00: lowered(d, Op::Ext, "ext"); return;
    case 0x04: lowered(d, Op::Ins, "ins"); return;
    case 0x20:
        switch (d.sa) {
        case 0x02: lowered(d, Op::Wsbh, "wsbh"); return;
        case 0x03: lowered(d, Op::Wsbw, "wsbw"); return;
        case 0x10: lowered(d, Op::Seb, "seb"); return;
        case 0x14: lowered(d, Op::Bitrev, "bitrev"); return;
        case 0x18: lowered(d, Op::Seh, "seh"); return;
        default: break;
        }
        break;
    default: break;
    }
    fault(d, "special3?", kSpecial3Fault);
}

void decode_cop1_s(Decoded& d) {
    switch (d.funct) {
    case 0x00: lowered(d, Op::AddS, "add.s"); return;
    case 0x01: lowered(d, Op::SubS, "sub.s"); return;
    case 0x02: lowered(d, Op::MulS, "mul.s"); return;
    case 0x03: lowered(d, Op::DivS, "div.s"); return;
    case 0x04: lowered(d, Op::SqrtS, "sqrt.s"); return;
    case 0x05: lowered(d, Op::AbsS, "abs.s"); return;
    case 0x06: lowered(d, Op::MovS, "mov.s"); return;
    case 0x07: lowered(d, Op::NegS, "neg.s"); return;
    case 0x0C: lowered(d, Op::RoundWS, "round.w.s"); return;
    case 0x0D: lowered(d, Op::TruncWS, "trunc.w.s"); return;
    case 0x0E: lowered(d, Op::CeilWS, "ceil.w.s"); return;
    case 0x0F: lowered(d, Op::FloorWS, "floor.w.s"); return;
    case 0x24: lowered(d, Op::CvtWS, "cvt.w.s"); return;
    default:
        if (d.funct >= 0x30) {
            lowered(d, Op::CmpS, kCompareNames[d.funct & 0xF]);
            return;
        }
        fault(d, "cop1.s?", kCop1SFault);
        return;
    }
}

void decode_cop1(Decoded& d) {
    switch (d.rs) {
    case 0: lowered(d, Op::Mfc1, "mfc1"); return;
    case 2:
        if (d.rd == 31) {
            lowered(d, Op::Cfc1, "cfc1");
        } else {
            fault(d, "cfc1", kCfc1Fault);
        }
        return;
    case 4: lowered(d, Op::Mtc1, "mtc1"); return;
    case 6: lowered(d, Op::Ctc1, "ctc1"); return;
    case 8:
        switch (d.rt & 3) {
        case 0: control(d, Op::Bc1f, "bc1f"); return;
        case 1: control(d, Op::Bc1t, "bc1t"); return;
        case 2: control(d, Op::Bc1fl, "bc1fl"); return;
        default: control(d, Op::Bc1tl, "bc1tl"); return;
        }
    case 16: decode_cop1_s(d); return;
    case 20:
        if (d.funct == 0x20) {
            lowered(d, Op::CvtSW, "cvt.s.w");
        } else {
            fault(d, "cop1.w?", kCop1Fault);
        }
        return;
    default: fault(d, "cop1?", kCop1Fault); return;
    }
}

// COP2 transfers and branches, the VFPU operation groups and the VFPU loads and stores, by the VFPU instruction
// table.
void decode_vfpu(Decoded& d) {
    static constexpr Op branches[4] = {Op::Bvf, Op::Bvt, Op::Bvfl, Op::Bvtl};
    const VfpuClassification c = vfpu_classify(d.word);
    switch (c.cls) {
    case InstructionClass::Lowered: lowered(d, Op::Vfpu, c.mnemonic); return;
    case InstructionClass::ControlFlow: control(d, branches[c.branch_form & 3], c.mnemonic); return;
    case InstructionClass::Fault: fault(d, c.mnemonic, c.fault_text); return;
    }
}

} // namespace

Decoded decode_instruction(std::uint32_t word) {
    Decoded d;
    d.word = word;
    d.rs = static_cast<std::uint8_t>((word >> 21) & 31);
    d.rt = static_cast<std::uint8_t>((word >> 16) & 31);
    d.rd = static_cast<std::uint8_t>((word >> 11) & 31);
    d.sa = static_cast<std::uint8_t>((word >> 6) & 31);
    d.funct = static_cast<std::uint8_t>(word & 63);
    d.uimm = word & 0xFFFFu;
    d.simm = static_cast<std::int16_t>(word & 0xFFFFu);
    const std::uint32_t op = word >> 26;
    switch (op) {
    case 0x00: decode_special(d); break;
    case 0x01: decode_regimm(d); break;
    case 0x02: control(d, Op::J, "j"); break;
    case 0x03: control(d, Op::Jal, "jal"); break;
    case 0x04: control(d, Op::Beq, "beq"); break;
    case 0x05: control(d, Op::Bne, "bne"); break;
    case 0x06: control(d, Op::Blez, "blez"); break;
    case 0x07: control(d, Op::Bgtz, "bgtz"); break;
    case 0x08: fault(d, "addi", kUnknownFault); break;
    case 0x09: lowered(d, Op::Addiu, "addiu"); break;
    case 0x0A: lowered(d, Op::Slti, "slti"); break;
    case 0x0B: lowered(d, Op::Sltiu, "sltiu"); break;
    case 0x0C: lowered(d, Op::Andi, "andi"); break;
    case 0x0D: lowered(d, Op::Ori, "ori"); break;
    case 0x0E: lowered(d, Op::Xori, "xori"); break;
    case 0x0F: lowered(d, Op::Lui, "lui"); break;
    case 0x10: fault(d, "cop0", kUnknownFault); break;
    case 0x11: decode_cop1(d); break;
    case 0x12: decode_vfpu(d); break;
    case 0x14: control(d, Op::Beql, "beql"); break;
    case 0x15: control(d, Op::Bnel, "bnel"); break;
    case 0x16: control(d, Op::Blezl, "blezl"); break;
    case 0x17: control(d, Op::Bgtzl, "bgtzl"); break;
    case 0x18:
    case 0x19:
    case 0x1B:
    case 0x34:
    case 0x37:
    case 0x3C:
    case 0x3F: decode_vfpu(d); break;
    case 0x1C: fault(d, "special2", kUnknownFault); break;
    case 0x1F: decode_special3(d); break;
    case 0x20: lowered(d, Op::Lb, "lb"); break;
    case 0x21: lowered(d, Op::Lh, "lh"); break;
    case 0x22: lowered(d, Op::Lwl, "lwl"); break;
    case 0x23: lowered(d, Op::Lw, "lw"); break;
    case 0x24: lowered(d, Op::Lbu, "lbu"); break;
    case 0x25: lowered(d, Op::Lhu, "lhu"); break;
    case 0x26: lowered(d, Op::Lwr, "lwr"); break;
    case 0x28: lowered(d, Op::Sb, "sb"); break;
    case 0x29: lowered(d, Op::Sh, "sh"); break;
    case 0x2A: lowered(d, Op::Swl, "swl"); break;
    case 0x2B: lowered(d, Op::Sw, "sw"); break;
    case 0x2E: lowered(d, Op::Swr, "swr"); break;
    case 0x2F: lowered(d, Op::Cache, "cache"); break;
    case 0x30: fault(d, "ll", kUnknownFault); break;
    case 0x31: lowered(d, Op::Lwc1, "lwc1"); break;
    case 0x32: decode_vfpu(d); break;
    case 0x35: decode_vfpu(d); break;
    case 0x36: decode_vfpu(d); break;
    case 0x38: fault(d, "sc", kUnknownFault); break;
    case 0x39: lowered(d, Op::Swc1, "swc1"); break;
    case 0x3A: decode_vfpu(d); break;
    case 0x3D: decode_vfpu(d); break;
    case 0x3E: decode_vfpu(d); break;
    default: fault(d, "unknown", kUnknownFault); break;
    }
    return d;
}

bool is_conditional_branch(Op op) {
    switch (op) {
    case Op::Bltz:
    case Op::Bgez:
    case Op::Bltzl:
    case Op::Bgezl:
    case Op::Bltzal:
    case Op::Bgezal:
    case Op::Bltzall:
    case Op::Bgezall:
    case Op::Beq:
    case Op::Bne:
    case Op::Blez:
    case Op::Bgtz:
    case Op::Beql:
    case Op::Bnel:
    case Op::Blezl:
    case Op::Bgtzl:
    case Op::Bc1f:
    case Op::Bc1t:
    case Op::Bc1fl:
    case Op::Bc1tl:
    case Op::Bvf:
    case Op::Bvt:
    case Op::Bvfl:
    case Op::Bvtl: return true;
    default: return false;
    }
}

bool is_likely_branch(Op op) {
    switch (op) {
    case Op::Bltzl:
    case Op::Bgezl:
    case Op::Bltzall:
    case Op::Bgezall:
    case Op::Beql:
    case Op::Bnel:
    case Op::Blezl:
    case Op::Bgtzl:
    case Op::Bc1fl:
    case Op::Bc1tl:
    case Op::Bvfl:
    case Op::Bvtl: return true;
    default: return false;
    }
}

bool is_linking(Op op) {
    switch (op) {
    case Op::Jal:
    case Op::Jalr:
    case Op::Bltzal:
    case Op::Bgezal:
    case Op::Bltzall:
    case Op::Bgezall: return true;
    default: return false;
    }
}

} // namespace orvix
