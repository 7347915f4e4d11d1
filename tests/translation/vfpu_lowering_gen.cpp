// Writes the generated program of the VFPU lowering test: for every VFPU operation lowered in place, in every size,
// with seeded register numbers and prefix words, the translation of "prefix instructions, then the operation" in
// four forms: with the prefixes known at translation time (folded), with the same words known only at run
// time (read from the control words and, when not neutral, put through the source-lane routines and
// vfpu_write_dest), with only the T word known, and with only the D word known. The test runs the forms on the same register file and compares
// every bit of the context.
//
// Usage: vfpu_lowering_gen OUTPUT.cpp

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "translation/translator/vfpu_classify.h"
#include "translation/translator/vfpu_lowering.h"
#include "translation/vfpu/vfpu_encoding.h"

namespace {

using orvix::translator::VfpuEmitHost;
using orvix::translator::VfpuPrefixState;

// Generated code reads and writes general registers in the context; no case here touches memory.
class TestHost final : public VfpuEmitHost {
public:
    std::string code;
    void line(const std::string& text) override { code += "    " + text + "\n"; }
    std::string gpr(unsigned n) override { return n == 0 ? "0u" : "ctx.gpr[" + std::to_string(n) + "]"; }
    std::string set_gpr(unsigned n) override { return "ctx.gpr[" + std::to_string(n) + "]"; }
    void load32(unsigned, std::int32_t, const std::string&) override { throw std::runtime_error("no memory here"); }
    void store32(unsigned, std::int32_t, const std::string&) override { throw std::runtime_error("no memory here"); }
    std::string spill() override { return ""; }
};

bool testable(const orvix::VfpuInstruction& insn) {
    using orvix::VfpuForm;
    if (insn.route != orvix::VfpuRoute::Inline)
        return false;
    switch (insn.form) {
    case VfpuForm::Alu3:
    case VfpuForm::Alu2:
    case VfpuForm::Alu1:
    case VfpuForm::AluSource:
    case VfpuForm::Compare:
    case VfpuForm::Imm5:
    case VfpuForm::Const:
    case VfpuForm::Imm16:
    case VfpuForm::Fixed: return true;
    default: return false;
    }
}

enum class Form { Known, Runtime, OnlyT, OnlyD };

std::string function(const std::string& name, std::uint32_t word, const std::uint32_t prefixes[3], bool with_prefixes,
                     Form form) {
    TestHost host;
    VfpuPrefixState state;
    if (with_prefixes) {
        static const std::uint32_t ops[3] = {0xDC000000u, 0xDD000000u, 0xDE000000u};
        for (unsigned k = 0; k < 3; ++k)
            emit_vfpu_instruction(host, 0x08804000, ops[k] | prefixes[k], state);
    } else {
        host.line("vfpu_reset_prefixes(ctx);");
        state.neutral();
    }
    if (form == Form::Runtime)
        state.forget();
    if (form == Form::OnlyT)
        state.known[0] = state.known[2] = false;
    if (form == Form::OnlyD)
        state.known[0] = state.known[1] = false;
    emit_vfpu_instruction(host, 0x08804004, word, state);
    return "void " + name + "(AllegrexContext& ctx) {\n" + host.code + "}\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vfpu_lowering_gen OUTPUT.cpp\n");
        return 2;
    }
    std::mt19937 rng(20240611);
    std::string body, table;
    unsigned index = 0;
    for (const orvix::VfpuInstruction& insn : orvix::vfpu_instructions()) {
        if (!testable(insn))
            continue;
        for (unsigned lanes = 1; lanes <= 4; ++lanes) {
            if (insn.sizes != 0 && !(insn.sizes & (1u << (lanes - 1))))
                continue;
            if (insn.sizes == 0 && lanes != 1)
                continue;
            // Neutral prefixes once, then seeded prefix words; register numbers seeded, overlaps included.
            for (unsigned variant = 0; variant < 4; ++variant) {
                orvix::VfpuFields fields;
                fields.vd = rng() & 0x7F;
                fields.vs = variant == 3 ? fields.vd : rng() & 0x7F;
                fields.vt = rng() & 0x7F;
                fields.imm = rng() & 0x1F;
                if (insn.form == orvix::VfpuForm::Compare)
                    fields.imm = rng() & 15;
                if (insn.form == orvix::VfpuForm::Imm16)
                    fields.imm = rng() & 0xFFFF;
                std::uint32_t word;
                try {
                    word = orvix::vfpu_encode(insn, insn.sizes ? lanes : 0, fields);
                } catch (const std::exception&) {
                    continue;
                }
                if (orvix::vfpu_classify(word).cls != orvix::InstructionClass::Lowered)
                    continue;
                std::uint32_t prefixes[3] = {static_cast<std::uint32_t>(rng() & 0xFFFFF),
                                             static_cast<std::uint32_t>(rng() & 0xFFFFF),
                                             static_cast<std::uint32_t>(rng() & 0xFFF)};
                if (variant == 2)
                    prefixes[0] = prefixes[1] = 0xE4; // only D
                const bool with_prefixes = variant != 0;
                const std::string base = "case_" + std::to_string(index++);
                body += function(base + "_known", word, prefixes, with_prefixes, Form::Known);
                body += function(base + "_runtime", word, prefixes, with_prefixes, Form::Runtime);
                body += function(base + "_only_t", word, prefixes, with_prefixes, Form::OnlyT);
                body += function(base + "_only_d", word, prefixes, with_prefixes, Form::OnlyD);
                char entry[256];
                std::snprintf(
                    entry, sizeof entry,
                    "    {\"%s.%u 0x%08X\", 0x%05X, 0x%05X, 0x%03X, &%s_known, &%s_runtime, &%s_only_t, &%s_only_d},\n",
                    insn.name, lanes, word, prefixes[0], prefixes[1], prefixes[2], base.c_str(), base.c_str(),
                    base.c_str(), base.c_str());
                table += entry;
            }
        }
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Generated by vfpu_lowering_gen.\n#include \"tests/translation/vfpu_lowering_cases.h\"\n\n"
           "namespace orvix::test {\nnamespace {\n\nusing u32 = std::uint32_t;\n\n"
        << body << "} // namespace\n\nconst VfpuLoweringCase vfpu_lowering_cases[] = {\n"
        << table
        << "};\nconst unsigned vfpu_lowering_case_count = sizeof vfpu_lowering_cases / sizeof "
           "vfpu_lowering_cases[0];\n\n"
           "} // namespace orvix::test\n";
    return out ? 0 : 1;
}
