/*
 * Turns one VFPU instruction word into lines of C++ that go to the host. The decoded route and
 * form choose an emitter; most operations copy their source lanes into local arrays through the S
 * and T prefixes, build one text expression per result lane, and finish in a common destination
 * step. The prefix state is the caller's and outlasts the instruction: prefix instructions record
 * words in it, later ones fold them into their code, and consuming them makes it neutral. Words
 * must therefore be lowered in the order the generated code runs them.
 */
#include "translation/translator/vfpu_lowering.h"
#include "translation/translator/cpp_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "translation/translator/vfpu_classify.h"
#include "translation/vfpu/vfpu_convert.h"
#include "translation/vfpu/vfpu_encoding.h"
#include "translation/vfpu/vfpu_inline.h"
#include "translation/vfpu/vfpu_prefix.h"
#include "translation/vfpu/vfpu_registers.h"

namespace orvix::translator {
namespace {

using u32 = std::uint32_t;
using Values = std::vector<std::string>;

std::string dec(u32 v) { return std::to_string(v) + "u"; }

// The text that reads lane i of register r. The lane's place in the register file is worked out
// now, so the generated code holds a constant index.
std::string element(u32 r, unsigned count, unsigned i) {
    return "vfpu_get_bits(ctx, " + std::to_string(vfpu_lane_element(r & 0x7F, count, i)) + ")";
}

// A float constant as its bit pattern, for the generated code.
std::string float_bits(float v) {
    // Copying the bytes keeps the exact bits, so 1.0f becomes 0x3F800000.
    u32 b;
    std::memcpy(&b, &v, 4);
    return hex(b);
}

// Lives for one instruction word. It holds the host and the prefix state by reference, so what it
// learns about the prefixes stays with the caller after it is gone.
class Lowerer {
public:
    Lowerer(VfpuEmitHost& host, u32 pc, u32 word, VfpuPrefixState& prefixes)
        : h_(host), pc_(pc), word_(word), st_(prefixes), decoded_(vfpu_decode(word)) {}

    void emit();

private:
    VfpuEmitHost& h_;
    u32 pc_, word_;
    VfpuPrefixState& st_;
    VfpuDecoded decoded_;

    // Valid only once emit() has ruled out a decode without an instruction.
    const VfpuInstruction& insn() const { return *decoded_.instruction; }
    unsigned n() const { return decoded_.lanes; }
    const VfpuFields& f() const { return decoded_.fields; }
    // Compares the table's name text. A name misspelt in a caller simply does not match, and the
    // instruction runs on to the later cases.
    bool is(const char* name) const { return std::strcmp(insn().name, name) == 0; }

    void line(const std::string& text) { h_.line(text); }

    // Emits `const u32 name[4]`: the four lanes of register r (count lanes) through source prefix `which` (0 S,
    // 1 T), the word rewritten as (word & keep) | set. A word known here is folded lane by lane; otherwise the word
    // is read at run time and the raw lanes are used when it is neutral.
    void source(const char* name, unsigned which, u32 r, unsigned count, u32 keep = 0xFFFFFFFFu, u32 set = 0) {
        if (st_.known[which]) {
            const u32 p = (st_.word[which] & keep) | set;
            std::string text = std::string("const u32 ") + name + "[4] = {";
            // All four lanes are filled even when count is smaller, which vscl relies on: it reads
            // a single register and then uses t[0] to t[3].
            for (unsigned i = 0; i < 4; ++i) {
                const VfpuLanePlan plan = vfpu_source_lane_plan(p, count, i);
                std::string lane;
                if (plan.constant) {
                    // A constant lane needs no register read: 0x3F800000 with an xor mask of
                    // 0x80000000 folds to 0xBF800000, which is -1.0.
                    lane = hex(plan.constant_bits ^ plan.xor_mask);
                } else {
                    lane = element(r, count, plan.source);
                    // The and comes before the xor, so a lane that is both made absolute and
                    // negated ends as -|x|; the other order would lose the sign.
                    if (plan.and_mask != 0xFFFFFFFFu)
                        lane = "(" + lane + " & " + hex(plan.and_mask) + ")";
                    if (plan.xor_mask != 0)
                        lane = "(" + lane + " ^ " + hex(plan.xor_mask) + ")";
                }
                text += (i ? ", " : "") + lane;
            }
            line(text + "};");
            return;
        }
        // The same keep-then-set order as in the folded case, so both ways see the same prefix
        // word.
        std::string word = "ctx.vfpu_ctrl[" + std::to_string(which) + "]";
        if (keep != 0xFFFFFFFFu)
            word = "(" + word + " & " + hex(keep) + ")";
        if (set != 0)
            word = "(" + word + " | " + hex(set) + ")";
        line(std::string("u32 ") + name + "[4]; vfpu_source_bits(ctx, " + dec(r & 0x7F) + ", " + dec(count) + ", " +
             word + ", " + name + ");");
    }

    // The destination step for count result lanes to register r: D saturation (unless saturate is false, when only
    // the write mask acts) and write mask, then the prefix reset. Inline when D is known, through vfpu_write_dest
    // otherwise.
    void dest(const Values& values, u32 r, unsigned count, bool saturate = true) {
        // All results are computed into res before a lane is written. The names s, t and res recur
        // in every operation, so callers open a brace scope first.
        std::string text = "const u32 res[" + std::to_string(count) + "] = {";
        for (unsigned i = 0; i < count; ++i)
            text += (i ? ", " : "") + values[i];
        line(text + "};");
        if (!st_.known[2]) {
            // Keeps the write mask in bits 8 to 11 and clears the saturation fields below it:
            // 0x2FF becomes 0x200.
            if (!saturate)
                line("ctx.vfpu_ctrl[2] &= 0x00000F00u;");
            line("vfpu_dest_bits(ctx, res, " + dec(r & 0x7F) + ", " + dec(count) + ");");
            // The call has already reset the prefixes at run time; only the state kept here is
            // left to bring in line.
            st_.neutral();
            return;
        }
        const u32 d = st_.word[2];
        // With every lane masked nothing below reads res, and the cast keeps the generated code
        // free of an unused variable. For two lanes a D word of 0x300 does this.
        if (((d >> 8) & ((1u << count) - 1)) == (1u << count) - 1)
            line("(void)res;");
        // Each lane has a mask bit from bit 8 up and a two-bit mode from bit 0 up. With D = 0x20D
        // and two lanes, lane 0 is written through saturation mode 1 and lane 1 is masked, so its
        // mode 3 has no effect. Modes 0 and 2 store the bits as they are.
        for (unsigned i = 0; i < count; ++i) {
            if ((d >> (8 + i)) & 1)
                continue;
            const unsigned mode = (d >> (2 * i)) & 3;
            std::string v = "res[" + std::to_string(i) + "]";
            if (saturate && (mode == 1 || mode == 3))
                v = "vfpu_sat_bits(" + v + ", " + std::to_string(mode) + ")";
            line("vfpu_set_bits(ctx, " + std::to_string(vfpu_lane_element(r & 0x7F, count, i)) + ", " + v + ");");
        }
        reset();
    }

    // The end of an operation that consumes the prefixes without the destination step.
    void reset() {
        // When the state is already neutral, ctx needs no reset, so operations without prefixes
        // add no call.
        if (!st_.is_neutral())
            line("vfpu_reset_prefixes(ctx);");
        st_.neutral();
    }

    // Lane-wise: result lane i = fn(s[i]) or fn(s[i], t[i]) over n lanes.
    void lanewise(const char* fn, bool binary) {
        // Both operands are copied before dest() writes anything, so vd may overlap vs or vt.
        line("{");
        source("s", 0, f().vs, n());
        if (binary)
            source("t", 1, f().vt, n());
        Values v;
        for (unsigned i = 0; i < n(); ++i) {
            const std::string s = "s[" + std::to_string(i) + "]";
            v.push_back(std::string("vfpu_op::") + fn + "(" + s + (binary ? ", t[" + std::to_string(i) + "]" : "") +
                        ")");
        }
        dest(v, f().vd, n());
        line("}");
    }

    void helper();
    void load_store();
    void transfer();
    void control_transfer();
    void prefix();
    void operation();
    bool unary_operation();
};

// Asks the classifier again, so a branch or a fault that gets here throws instead of producing
// code. The null test must come first, as insn() dereferences the decoded instruction.
void Lowerer::emit() {
    if (decoded_.instruction == nullptr || vfpu_classify(word_).cls != InstructionClass::Lowered) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "VFPU word 0x%08X at 0x%08X is not a lowered instruction", word_, pc_);
        throw Error(buf);
    }
    // The route is tested before the form: an instruction routed to a helper never reaches the
    // inline emitters, whatever its form.
    if (insn().route == VfpuRoute::Helper) {
        helper();
        return;
    }
    switch (insn().form) {
    case VfpuForm::LoadStoreSingle:
    case VfpuForm::LoadStoreQuad: load_store(); return;
    case VfpuForm::Transfer: transfer(); return;
    case VfpuForm::ControlTransfer:
    case VfpuForm::FromControl:
    case VfpuForm::ToControl: control_transfer(); return;
    case VfpuForm::Prefix: prefix(); return;
    default: operation(); return;
    }
}

// A call of the instruction's helper routine with the register numbers, the lane count and the sub-operation; the
// routine ends with the prefix reset.
void Lowerer::helper() {
    // The argument order is fixed: ctx, vd, then vs and vt where the instruction has them, the
    // lane count, the five-bit immediate and the sub-operation. A helper's signature must match
    // what its table entry selects here.
    std::string args = "ctx, " + dec(f().vd);
    if (insn().vs != VfpuLanesOf::None)
        args += ", " + dec(f().vs);
    if (insn().vt != VfpuLanesOf::None)
        args += ", " + dec(f().vt);
    args += ", " + dec(n());
    if (insn().form == VfpuForm::Imm5)
        args += ", " + dec(f().imm);
    if (insn().helper_op >= 0) {
        // These two helpers take their sub-operation as a bool, so 0 and 1 are written as false
        // and true; the others get the number.
        const bool flag = std::strcmp(insn().helper, "vfpu_funnel_add_or_average") == 0 ||
                          std::strcmp(insn().helper, "vfpu_min_max") == 0;
        args += ", " + (flag ? std::string(insn().helper_op ? "true" : "false") : dec(insn().helper_op));
    }
    // The host's spill text stands in front of the call on the same line, so it takes effect
    // before the routine runs.
    line(h_.spill() + insn().helper + "(" + args + ");");
    st_.neutral();
}

// Neither reads nor resets the prefixes: one set before a load or store still applies to the next
// operation that consumes it.
void Lowerer::load_store() {
    const u32 r = f().vt;
    if (is("lv.s")) {
        // The text handed to load32 refers to the loaded word as v.
        h_.load32(f().rt, f().offset, "vfpu_set_bits(ctx, " + std::to_string(vfpu_lane_element(r, 1, 0)) + ", v);");
    } else if (is("sv.s")) {
        h_.store32(f().rt, f().offset, element(r, 1, 0));
    } else if (is("lv.q")) {
        // All four reads come before the first lane is written.
        line("{");
        line("u32 q[4];");
        for (unsigned i = 0; i < 4; ++i)
            h_.load32(f().rt, f().offset + 4 * static_cast<int>(i), "q[" + std::to_string(i) + "] = v;");
        for (unsigned i = 0; i < 4; ++i)
            line("vfpu_set_bits(ctx, " + std::to_string(vfpu_lane_element(r, 4, i)) + ", q[" + std::to_string(i) +
                 "]);");
        line("}");
    } else { // sv.q, also with the write-back hint
        // Lane i goes to the offset plus 4 * i, so an offset of 16 stores at 16, 20, 24 and 28
        // from the base register.
        for (unsigned i = 0; i < 4; ++i)
            h_.store32(f().rt, f().offset + 4 * static_cast<int>(i), element(r, 4, i));
    }
}

void Lowerer::transfer() {
    const std::string e = std::to_string(vfpu_lane_element(f().vd, 1, 0));
    if (is("mfv")) {
        // Guest register 0 always reads as zero, so a move into it emits nothing.
        if (f().rt != 0)
            line(h_.set_gpr(f().rt) + " = vfpu_get_bits(ctx, " + e + ");");
    } else {
        line("vfpu_set_bits(ctx, " + e + ", " + h_.gpr(f().rt) + ");");
    }
}

// mfvc, mtvc, vmfvc, vmtvc: raw moves of a control word. A write to S, T or D leaves it unknown here.
void Lowerer::control_transfer() {
    // Cannot be -1: emit() lets only lowered words through, and the classifier turns a number
    // outside 128 to 143 into a fault. Number 131 gives index 3, the word the branch conditions
    // test.
    const int index = vfpu_control_index(f().vc);
    const std::string ctrl = "ctx.vfpu_ctrl[" + std::to_string(index) + "]";
    if (is("mfvc")) {
        if (f().rt != 0)
            line(h_.set_gpr(f().rt) + " = " + ctrl + ";");
        return;
    }
    if (is("vmfvc")) {
        line("vfpu_set_bits(ctx, " + std::to_string(vfpu_lane_element(f().vd, 1, 0)) + ", " + ctrl + ");");
        return;
    }
    if (is("mtvc")) {
        line(ctrl + " = " + h_.gpr(f().rt) + ";");
    } else {
        line(ctrl + " = " + element(f().vs, 1, 0) + ";");
    }
    // The value is known only at run time, so later operations must take the run-time paths of
    // source() and dest(). Words from 3 up are not tracked, and writing them leaves the known
    // prefixes alone.
    if (index < 3)
        st_.known[index] = false;
}

void Lowerer::prefix() {
    const unsigned which = is("vpfxs") ? 0 : is("vpfxt") ? 1 : 2;
    // The word goes to ctx even though it is known here, because helper calls and the run-time
    // paths read the prefixes from there.
    line("ctx.vfpu_ctrl[" + std::to_string(which) + "] = " + hex(f().imm) + ";");
    st_.known[which] = true;
    st_.word[which] = f().imm;
}

// The lane-wise one-source functions: result lane i = vfpu_op::<name>(s[i]).
bool Lowerer::unary_operation() {
    // Pairs an instruction with its function in vfpu_op. A null function marks a plain copy, which
    // still goes through the S prefix and the destination step.
    static const char* const names[][2] = {
        {"vmov", nullptr},   {"vabs", "abs"},   {"vneg", "neg"},   {"vsat0", "sat0"}, {"vsat1", "sat1"},
        {"vrcp", "rcp"},     {"vrsq", "rsq"},   {"vsin", "sin"},   {"vcos", "cos"},   {"vexp2", "exp2"},
        {"vlog2", "log2"},   {"vsqrt", "sqrt"}, {"vasin", "asin"}, {"vnrcp", "nrcp"}, {"vnsin", "nsin"},
        {"vrexp2", "rexp2"}, {"vsbz", "sbz"},   {"vlgb", "lgb"},   {"vsgn", "sgn"},
    };
    for (const auto& entry : names) {
        if (!is(entry[0]))
            continue;
        if (entry[1] == nullptr) {
            // vmov: the prefixed lanes as they are.
            line("{");
            source("s", 0, f().vs, n());
            Values v;
            for (unsigned i = 0; i < n(); ++i)
                v.push_back("s[" + std::to_string(i) + "]");
            dest(v, f().vd, n());
            line("}");
        } else {
            lanewise(entry[1], false);
        }
        return true;
    }
    return false;
}

// Each case fills v with one expression per result lane and adjusts out and saturate where the
// defaults do not fit; the shared dest() call at the end writes them. out must not exceed the size
// of v, since dest() indexes v by it. Cases that return early close the brace and settle the
// prefixes themselves.
void Lowerer::operation() {
    const unsigned count = n();
    const auto lane = [](const char* a, unsigned i) { return std::string(a) + "[" + std::to_string(i) + "]"; };
    if (is("vadd") || is("vsub") || is("vmul") || is("vdiv")) {
        lanewise(is("vadd") ? "add" : is("vsub") ? "sub" : is("vmul") ? "mul" : "div", true);
        return;
    }
    if (unary_operation())
        return;
    // Does no work but still consumes pending prefixes.
    if (is("vnop")) {
        reset();
        return;
    }
    // Unlike vnop, these leave pending prefixes in force for the next instruction.
    if (is("vsync") || is("vflush"))
        return;
    line("{");
    Values v;
    u32 d = f().vd;
    unsigned out = count;
    bool saturate = true;
    if (is("vdot")) {
        // ((s0*t0 + s1*t1) + s2*t2) + s3*t3, each step rounded; one lane.
        source("s", 0, f().vs, count);
        source("t", 1, f().vt, count);
        // The nesting fixes the order of the additions. Float addition is not associative, so
        // regrouping the sum could change the last bits.
        std::string e = "vfpu_op::mul(s[0], t[0])";
        for (unsigned i = 1; i < count; ++i)
            e = "vfpu_op::add(" + e + ", vfpu_op::mul(" + lane("s", i) + ", " + lane("t", i) + "))";
        v.push_back(e);
        out = 1;
    } else if (is("vscl")) {
        // Every lane of the second operand is lane 0 of the single register t, through its own abs, constant and
        // negate fields.
        source("s", 0, f().vs, count);
        // Applied to all ones, the function yields the mask of T bits to keep, and source() uses
        // it on a known word and in the run-time text alike.
        source("t", 1, f().vt, 1, vfpu_scale_t_prefix(0xFFFFFFFFu));
        for (unsigned i = 0; i < count; ++i)
            v.push_back("vfpu_op::mul(" + lane("s", i) + ", " + lane("t", i) + ")");
    } else if (is("vcrs")) {
        source("s", 0, f().vs, 3);
        source("t", 1, f().vt, 3);
        // Only the first product of each cross product component, with nothing subtracted: s = (1,
        // 2, 3) and t = (4, 5, 6) give (12, 12, 5).
        v = {"vfpu_op::mul(s[1], t[2])", "vfpu_op::mul(s[2], t[0])", "vfpu_op::mul(s[0], t[1])"};
    } else if (is("vdet")) {
        source("s", 0, f().vs, 2);
        source("t", 1, f().vt, 2);
        // For s = (1, 2) and t = (3, 4) this is 1*4 - 2*3 = -2.
        v = {"vfpu_op::sub(vfpu_op::mul(s[0], t[1]), vfpu_op::mul(s[1], t[0]))"};
        out = 1;
    } else if (is("vcmp")) {
        source("s", 0, f().vs, count);
        source("t", 1, f().vt, count);
        // Lane i contributes bit i, so a compare that holds in lanes 0 and 2 gives 1 | 4 = 5. The
        // result goes to the condition codes, not to a register: there is no destination step, and
        // the prefixes are reset separately.
        std::string bits;
        for (unsigned i = 0; i < count; ++i)
            bits += (i ? " | " : "") + std::string("(vfpu_op::compare(") + dec(f().imm) + ", " + lane("s", i) + ", " +
                    lane("t", i) + ") ? " + dec(1u << i) + " : 0u)";
        line("vfpu_set_cc(ctx, " + bits + ", " + dec(count) + ");");
        reset();
        line("}");
        return;
    } else if (is("vzero") || is("vone")) {
        // No source is read, so S and T do not act on the constants, yet dest() still resets them
        // along with D.
        for (unsigned i = 0; i < count; ++i)
            v.push_back(is("vone") ? hex(0x3F800000u) : hex(0));
    } else if (is("vidt")) {
        // The identity row of the register's index: lane (vd & 3) for four lanes, lane (vd & 1) for two.
        const unsigned one = count == 4 ? (d & 3) : (d & 1);
        for (unsigned i = 0; i < count; ++i)
            v.push_back(hex(i == one ? 0x3F800000u : 0));
    } else if (is("vcst")) {
        for (unsigned i = 0; i < count; ++i)
            v.push_back("vfpu_constant_bits[" + std::to_string(f().imm) + "]");
    } else if (is("viim")) {
        // The cast through a signed 16-bit type extends the sign: an immediate of 0xFFFF is -1.0,
        // emitted as 0xBF800000.
        const float value = static_cast<float>(static_cast<std::int16_t>(f().imm));
        v.push_back(float_bits(value));
        out = 1;
    } else if (is("vfim")) {
        // The half float is widened during translation, so the generated code holds only the
        // result: 0x3C00 becomes 0x3F800000.
        v.push_back(hex(vfpu_half_bits_to_float_bits(f().imm)));
        out = 1;
    } else if (is("vi2f")) {
        source("s", 0, f().vs, count);
        line("const float scale = vfpu_i2f_scale(" + dec(f().imm) + ");");
        for (unsigned i = 0; i < count; ++i)
            v.push_back("vfpu_op::i2f(" + lane("s", i) + ", scale)");
    } else if (is("vf2iz") || is("vf2in") || is("vf2iu") || is("vf2id")) {
        // The integer goes in under the write mask only.
        source("s", 0, f().vs, count);
        line("const float scale = vfpu_f2iz_scale(" + dec(f().imm) + ");");
        // Skipping the leading v turns vf2iz into vfpu_op::f2iz, so the function names must follow
        // the table's names.
        const std::string fn = std::string("vfpu_op::") + (insn().name + 1);
        for (unsigned i = 0; i < count; ++i)
            v.push_back(fn + "(" + lane("s", i) + ", scale)");
        // Saturation would treat the integer's bits as a float and change them.
        saturate = false;
    } else if (is("vi2uc") || is("vi2c")) {
        // Four lanes are always read, and one byte from each is packed into a single result word.
        source("s", 0, f().vs, 4);
        const char* fn = is("vi2uc") ? "vfpu_op::i2uc_byte(" : "vfpu_op::i2c_byte(";
        v.push_back(std::string("vfpu_op::bytes(") + fn + "s[0]), " + fn + "s[1]), " + fn + "s[2]), " + fn + "s[3]))");
        out = 1;
    } else if (is("vi2us") || is("vi2s") || is("vt4444") || is("vt5551") || is("vt5650")) {
        source("s", 0, f().vs, count);
        const char* fn = is("vi2us")    ? "vfpu_op::i2us_half("
                         : is("vi2s")   ? "vfpu_op::i2s_half("
                         : is("vt4444") ? "vfpu_op::c4444("
                         : is("vt5551") ? "vfpu_op::c5551("
                                        : "vfpu_op::c5650(";
        // Neighbouring lanes share a word: with four lanes, 0 and 1 make result 0, and 2 and 3
        // make result 1.
        out = count / 2;
        for (unsigned k = 0; k < out; ++k)
            v.push_back(std::string("vfpu_op::halves(") + fn + lane("s", 2 * k) + "), " + fn + lane("s", 2 * k + 1) +
                        "))");
    } else if (is("vsrt1") || is("vsrt2") || is("vsrt3") || is("vsrt4")) {
        // Each of the four is one round of compare and exchange, not a full sort. From (3, 1, 4,
        // 2), vsrt1 gives (1, 3, 2, 4) and vsrt2 gives (2, 1, 4, 3); vsrt3 and vsrt4 use the same
        // pairs with the larger value first.
        source("s", 0, f().vs, 4);
        if (is("vsrt1"))
            v = {"vfpu_op::min(s[0], s[1])", "vfpu_op::max(s[0], s[1])", "vfpu_op::min(s[2], s[3])",
                 "vfpu_op::max(s[2], s[3])"};
        if (is("vsrt2"))
            v = {"vfpu_op::min(s[0], s[3])", "vfpu_op::min(s[1], s[2])", "vfpu_op::max(s[1], s[2])",
                 "vfpu_op::max(s[0], s[3])"};
        if (is("vsrt3"))
            v = {"vfpu_op::max(s[0], s[1])", "vfpu_op::min(s[0], s[1])", "vfpu_op::max(s[2], s[3])",
                 "vfpu_op::min(s[2], s[3])"};
        if (is("vsrt4"))
            v = {"vfpu_op::max(s[0], s[3])", "vfpu_op::max(s[1], s[2])", "vfpu_op::min(s[1], s[2])",
                 "vfpu_op::min(s[0], s[3])"};
    } else if (is("vbfy1")) {
        source("s", 0, f().vs, count);
        // Sum and difference of neighbours: (5, 3, 8, 2) gives (8, 2, 10, 6). The second pair
        // exists only with four lanes.
        v = {"vfpu_op::add(s[0], s[1])", "vfpu_op::sub(s[0], s[1])"};
        if (count == 4) {
            v.push_back("vfpu_op::add(s[2], s[3])");
            v.push_back("vfpu_op::sub(s[2], s[3])");
        }
    } else if (is("vbfy2")) {
        source("s", 0, f().vs, 4);
        // Pairs lanes two apart: (5, 3, 8, 2) gives (13, 5, -3, 1).
        v = {"vfpu_op::add(s[0], s[2])", "vfpu_op::add(s[1], s[3])", "vfpu_op::sub(s[0], s[2])",
             "vfpu_op::sub(s[1], s[3])"};
    } else if (is("vsocp")) {
        source("s", 0, f().vs, count);
        // Each source lane yields two results side by side, so lane 1 fills results 2 and 3, and
        // the destination is twice as wide as the source.
        for (unsigned i = 0; i < count; ++i) {
            v.push_back("vfpu_op::socp_low(" + lane("s", i) + ")");
            v.push_back("vfpu_op::socp_high(" + lane("s", i) + ")");
        }
        out = 2 * count;
    } else if (is("vmmul")) {
        line(std::string("vfpu_op::matrix_multiply(ctx, ") + dec(f().vd) + ", " + dec(f().vs) + ", " + dec(f().vt) +
             ", " + dec(count) + ");");
        // No reset line is emitted: marking the state neutral counts on the routine having reset
        // the prefixes in ctx. The transforms below do the same.
        st_.neutral();
        line("}");
        return;
    } else if (is("vtfm2") || is("vtfm3") || is("vtfm4") || is("vhtfm2") || is("vhtfm3") || is("vhtfm4")) {
        // The second letter of the name picks the last argument: vhtfm3 passes true, vtfm3 false.
        line(std::string("vfpu_transform(ctx, ") + dec(f().vd) + ", " + dec(f().vs) + ", " + dec(f().vt) + ", " +
             dec(count) + ", " + (insn().name[1] == 'h' ? "true" : "false") + ");");
        st_.neutral();
        line("}");
        return;
    } else {
        // Reached by an instruction that is classified as lowered and not routed to a helper, but
        // has no case above; a new table entry of that kind needs one.
        throw Error(std::string("internal: no VFPU lowering for ") + insn().name);
    }
    dest(v, d, out, saturate);
    line("}");
}

} // namespace

// The word must classify as lowered, otherwise this throws. The caller passes the same prefix
// state from one instruction to the next and must make it forget where other paths join, as their
// prefixes may differ.
void emit_vfpu_instruction(VfpuEmitHost& host, std::uint32_t pc, std::uint32_t word, VfpuPrefixState& prefixes) {
    Lowerer(host, pc, word, prefixes).emit();
}

// Bits 18 to 20 pick the condition bit and bit 16 the value that takes the branch. With bits 20 to
// 16 equal to 01101 the test is that bit 3 is not zero. Bit 17 is left out, since the likely form
// does not alter the condition.
std::string vfpu_branch_condition(std::uint32_t word) {
    const u32 cc = (word >> 18) & 7;
    const bool on_true = (word >> 16) & 1;
    return "((ctx.vfpu_ctrl[3] >> " + std::to_string(cc) + ") & 1u) " + (on_true ? "!= 0u" : "== 0u");
}

} // namespace orvix::translator
