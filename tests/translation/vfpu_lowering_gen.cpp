// Writes the generated program of the VFPU lowering test: for every VFPU operation lowered in place, in every size,
// with seeded register numbers and prefix words, the translation of "prefix instructions, then the operation" in
// four forms: with the prefixes known at translation time (folded), with the same words known only at run
// time (read from the control words and, when not neutral, put through the source-lane routines and
// vfpu_write_dest), with only the T word known, and with only the D word known. The test runs the forms on the same
// register file and compares every bit of the context. The values recorded on a PSP (vfpu_psp_cases.h) go through
// the same four forms.
//
// Usage: vfpu_lowering_gen OUTPUT.cpp

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/translation/vfpu_psp_cases.h"
#include "tools/vfpu-as/vfpu_encoder.h"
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

// One form of "the instructions `before`, then the operation": without `before` the prefixes are reset first.
std::string function(const std::string& name, std::uint32_t word, const std::vector<std::uint32_t>& before, Form form) {
    TestHost host;
    VfpuPrefixState state;
    if (before.empty()) {
        host.line("vfpu_reset_prefixes(ctx);");
        state.neutral();
    }
    for (std::uint32_t w : before)
        emit_vfpu_instruction(host, 0x08804000, w, state);
    if (form == Form::Runtime)
        state.forget();
    if (form == Form::OnlyT)
        state.known[0] = state.known[2] = false;
    if (form == Form::OnlyD)
        state.known[0] = state.known[1] = false;
    emit_vfpu_instruction(host, 0x08804004, word, state);
    return "void " + name + "(AllegrexContext& ctx) {\n" + host.code + "}\n";
}

// The four forms of one case, and its entry of pointers.
std::string forms(const std::string& base, std::uint32_t word, const std::vector<std::uint32_t>& before) {
    return function(base + "_known", word, before, Form::Known) +
           function(base + "_runtime", word, before, Form::Runtime) +
           function(base + "_only_t", word, before, Form::OnlyT) +
           function(base + "_only_d", word, before, Form::OnlyD);
}
std::string form_pointers(const std::string& base) {
    return "&" + base + "_known, &" + base + "_runtime, &" + base + "_only_t, &" + base + "_only_d";
}

// The cases of values recorded on a PSP: the prefixes reset, then the case's code.
std::string psp_cases(std::string& table) {
    std::string body;
    for (unsigned i = 0; i < orvix::test::vfpu_psp_case_count; ++i) {
        const auto& c = orvix::test::vfpu_psp_cases[i];
        std::vector<std::uint32_t> words = {0xDC0000E4u, 0xDD0000E4u, 0xDE000000u};
        for (const char* line : c.code)
            if (line != nullptr)
                words.push_back(orvix::vfpu_assemble(line));
        const std::uint32_t op = words.back();
        words.pop_back();
        const std::string base = "psp_" + std::to_string(i);
        body += forms(base, op, words);
        table += "    {" + form_pointers(base) + "},\n";
    }
    return body;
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
                std::vector<std::uint32_t> before;
                if (variant != 0)
                    before = {0xDC000000u | prefixes[0], 0xDD000000u | prefixes[1], 0xDE000000u | prefixes[2]};
                const std::string base = "case_" + std::to_string(index++);
                body += forms(base, word, before);
                char entry[96];
                std::snprintf(entry, sizeof entry, "    {\"%s.%u 0x%08X\", 0x%05X, 0x%05X, 0x%03X, ", insn.name, lanes,
                              word, prefixes[0], prefixes[1], prefixes[2]);
                table += entry + form_pointers(base) + "},\n";
            }
        }
    }
    std::string psp_table;
    body += psp_cases(psp_table);
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Generated by vfpu_lowering_gen.\n#include \"tests/translation/vfpu_lowering_cases.h\"\n\n"
           "namespace orvix::test {\nnamespace {\n\nusing u32 = std::uint32_t;\n\n"
        << body << "} // namespace\n\nconst VfpuLoweringCase vfpu_lowering_cases[] = {\n"
        << table
        << "};\nconst unsigned vfpu_lowering_case_count = sizeof vfpu_lowering_cases / sizeof "
           "vfpu_lowering_cases[0];\n\n"
           "const VfpuCaseForms vfpu_psp_case_forms[] = {\n"
        << psp_table
        << "};\nconst unsigned vfpu_psp_case_form_count = sizeof vfpu_psp_case_forms / sizeof "
           "vfpu_psp_case_forms[0];\n\n"
           "} // namespace orvix::test\n";
    return out ? 0 : 1;
}
