// The VFPU lowering: the same operation gives the same bits whether its prefixes were folded at translation time or
// read at run time (the source-lane routines and vfpu_write_dest), over seeded register files full of zeros of both
// signs, infinities, NaNs with payloads, denormals and integers.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>

#include "tests/translation/vfpu_lowering_cases.h"
#include "tests/translation/vfpu_psp_cases.h"
#include "tools/vfpu-as/vfpu_encoder.h"
#include "translation/translator/classify.h"
#include "translation/translator/vfpu_lowering.h"
#include "translation/vfpu/vfpu_encoding.h"

namespace {

using orvix::AllegrexContext;

std::uint32_t interesting(std::mt19937& rng) {
    static const std::uint32_t specials[] = {
        0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000, 0x7FC00000,
        0xFFC00001, 0x7F800123, 0x00000001, 0x807FFFFF, 0x40490FDB, 0x3EAAAAAB, 0x4F000000,
        0xCF000000, 0x00080000, 0xFF800000, 0x12345678, 0x3F000000, 0x40000000,
    };
    const std::uint32_t pick = rng();
    if (pick % 3 == 0)
        return specials[(pick >> 8) % (sizeof specials / sizeof specials[0])];
    if (pick % 3 == 1)
        return rng();
    // An ordinary float between -8 and 8.
    const float f = static_cast<float>(static_cast<std::int32_t>(rng() % 16001) - 8000) / 1000.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

void fill(AllegrexContext& ctx, std::mt19937& rng) {
    ctx = AllegrexContext{};
    for (float& v : ctx.vfpu) {
        const std::uint32_t bits = interesting(rng);
        std::memcpy(&v, &bits, 4);
    }
    for (std::uint32_t& w : ctx.vfpu_ctrl)
        w = rng();
}

bool is_nan(std::uint32_t x) { return (x & 0x7F800000u) == 0x7F800000u && (x & 0x7FFFFFu) != 0; }

// Operations whose result comes from host arithmetic: when two NaNs meet there, which one comes out follows the
// operand order the compiler picked for a commutative operation, so any NaN result counts as the same.
bool arithmetic(const std::string& name) {
    static const char* const names[] = {"vadd", "vsub",  "vmul",  "vdiv",  "vdot",  "vscl", "vcrs",
                                        "vdet", "vbfy1", "vbfy2", "vsocp", "vmmul", "vtfm", "vhtfm"};
    for (const char* n : names)
        if (name.rfind(n, 0) == 0)
            return true;
    return false;
}

std::string differences(const AllegrexContext& a, const AllegrexContext& b, bool any_nan) {
    std::string out;
    char buf[96];
    for (unsigned e = 0; e < 128; ++e) {
        std::uint32_t x, y;
        std::memcpy(&x, &a.vfpu[e], 4);
        std::memcpy(&y, &b.vfpu[e], 4);
        if (x != y && !(any_nan && is_nan(x) && is_nan(y))) {
            std::snprintf(buf, sizeof buf, " vfpu[%u] %08X/%08X", e, x, y);
            out += buf;
        }
    }
    for (unsigned c = 0; c < 16; ++c) {
        if (a.vfpu_ctrl[c] != b.vfpu_ctrl[c]) {
            std::snprintf(buf, sizeof buf, " ctrl[%u] %08X/%08X", c, a.vfpu_ctrl[c], b.vfpu_ctrl[c]);
            out += buf;
        }
    }
    if (std::memcmp(&a, &b, offsetof(AllegrexContext, vfpu)) != 0)
        out += " (outside the VFPU state)";
    return out;
}

TEST(VfpuLowering, FoldedPrefixesGiveTheSameBitsAsRunTimePrefixes) {
    ASSERT_GT(orvix::test::vfpu_lowering_case_count, 300u);
    std::mt19937 rng(7);
    unsigned failures = 0;
    for (unsigned i = 0; i < orvix::test::vfpu_lowering_case_count; ++i) {
        const auto& c = orvix::test::vfpu_lowering_cases[i];
        for (unsigned round = 0; round < 12; ++round) {
            AllegrexContext start;
            fill(start, rng);
            AllegrexContext known = start, runtime = start, only_t = start, only_d = start;
            c.known(known);
            c.runtime(runtime);
            c.only_t(only_t);
            c.only_d(only_d);
            const bool any_nan = arithmetic(c.name);
            const std::string d1 = differences(known, runtime, any_nan);
            const std::string d2 = differences(known, only_t, any_nan);
            const std::string d3 = differences(known, only_d, any_nan);
            if ((!d1.empty() || !d2.empty() || !d3.empty()) && failures++ < 20) {
                ADD_FAILURE() << c.name << " S=" << std::hex << c.s << " T=" << c.t << " D=" << c.d
                              << " folded/run time:" << d1 << " folded/T only:" << d2 << " folded/D only:" << d3;
            }
            // Every prefixed operation ends with the neutral prefixes.
            const std::string name = c.name;
            if (name.rfind("vsync", 0) == 0 || name.rfind("vflush", 0) == 0)
                continue;
            EXPECT_EQ(known.vfpu_ctrl[0], 0xE4u) << c.name;
            EXPECT_EQ(known.vfpu_ctrl[1], 0xE4u) << c.name;
            EXPECT_EQ(known.vfpu_ctrl[2], 0u) << c.name;
        }
    }
    EXPECT_EQ(failures, 0u);
}

// The values recorded on a PSP, in every form of the lowering: the result lanes hold the recorded bits, and the forms
// agree on every bit of the context.
TEST(VfpuLowering, PspValuesInEveryForm) {
    using namespace orvix::test;
    ASSERT_EQ(vfpu_psp_case_form_count, vfpu_psp_case_count);
    for (unsigned i = 0; i < vfpu_psp_case_count; ++i) {
        const VfpuPspCase& c = vfpu_psp_cases[i];
        AllegrexContext start{};
        const auto load = [&start](const VfpuQuadValue& q) {
            const auto& lanes = orvix::vfpu_vector_lanes(orvix::vfpu_register_number(q.name, 4, false), 4);
            for (unsigned k = 0; k < 4; ++k)
                orvix::vfpu_set_bits(start, lanes.element[k], q.bits[k]);
        };
        if (c.transform_operands)
            for (const VfpuQuadValue& q : psp_transform_operands)
                load(q);
        for (const VfpuQuadValue& q : c.in)
            if (q.name != nullptr)
                load(q);
        const VfpuCaseForms& f = vfpu_psp_case_forms[i];
        void (*const run[4])(AllegrexContext&) = {f.known, f.runtime, f.only_t, f.only_d};
        static const char* const form_names[4] = {"folded", "run time", "T only", "D only"};
        AllegrexContext first{};
        for (unsigned form = 0; form < 4; ++form) {
            AllegrexContext ctx = start;
            run[form](ctx);
            const auto& out = orvix::vfpu_vector_lanes(orvix::vfpu_register_number(c.out, c.lanes, false), c.lanes);
            for (unsigned k = 0; k < c.lanes; ++k) {
                const std::uint32_t got = orvix::vfpu_get_bits(ctx, out.element[k]);
                if (c.expected[k] == psp_any_nan)
                    EXPECT_TRUE(is_nan(got))
                        << c.name << " " << form_names[form] << " lane " << k << std::hex << ": 0x" << got;
                else
                    EXPECT_EQ(got, c.expected[k]) << c.name << " " << form_names[form] << " lane " << k << std::hex
                                                  << ": 0x" << got << " instead of 0x" << c.expected[k];
            }
            if (form == 0)
                first = ctx;
            else
                EXPECT_EQ(differences(first, ctx, true), "") << c.name << " folded/" << form_names[form];
        }
    }
}

// Every word the classification calls a lowered VFPU instruction has a translation, and every translation that
// consumes the prefixes leaves them known as neutral.
class RecordingHost final : public orvix::translator::VfpuEmitHost {
public:
    std::string code;
    void line(const std::string& text) override { code += text + "\n"; }
    std::string gpr(unsigned n) override { return "r" + std::to_string(n); }
    std::string set_gpr(unsigned n) override { return "r" + std::to_string(n); }
    void load32(unsigned, std::int32_t, const std::string& use) override { code += "load " + use + "\n"; }
    void store32(unsigned, std::int32_t, const std::string& value) override { code += "store " + value + "\n"; }
    std::string spill() override { return "SPILL "; }
};

TEST(VfpuLowering, EveryLoweredWordHasATranslation) {
    unsigned translated = 0;
    for (std::uint64_t w = 0; w <= 0xFFFFFFFFull; w += 0x1003) {
        const auto word = static_cast<std::uint32_t>(w);
        if (!orvix::vfpu_primary(word) || orvix::classify_instruction(word).cls != orvix::InstructionClass::Lowered)
            continue;
        RecordingHost host;
        orvix::translator::VfpuPrefixState prefixes;
        ASSERT_NO_THROW(orvix::translator::emit_vfpu_instruction(host, 0x08804000, word, prefixes)) << std::hex << word;
        EXPECT_FALSE(host.code.empty() && (word >> 26) != 0x3F) << std::hex << word;
        ++translated;
    }
    EXPECT_GT(translated, 100000u);
}

// A helper call writes the registers back first and leaves the prefixes neutral; a prefix instruction makes its
// word known; mtvc to a prefix word makes it unknown again.
TEST(VfpuLowering, PrefixKnowledgeAlongStraightLineCode) {
    RecordingHost host;
    orvix::translator::VfpuPrefixState st;
    emit_vfpu_instruction(host, 0, 0xDC0000B1, st); // vpfxs [y, x, w, z]
    EXPECT_TRUE(st.known[0]);
    EXPECT_EQ(st.word[0], 0xB1u);
    EXPECT_FALSE(st.known[1]);
    emit_vfpu_instruction(host, 4, 0xF2828100, st); // vcrsp.t: a helper call
    EXPECT_NE(host.code.find("SPILL vfpu_cross_or_quat_product(ctx, 0u, 1u, 2u, 3u);"), std::string::npos) << host.code;
    EXPECT_TRUE(st.is_neutral());
    host.code.clear();
    emit_vfpu_instruction(host, 8, 0x60028180, st); // vadd.q with neutral prefixes: no check, no reset
    EXPECT_EQ(host.code.find("vfpu_source_bits"), std::string::npos) << host.code;
    EXPECT_EQ(host.code.find("vfpu_reset_prefixes"), std::string::npos) << host.code;
    emit_vfpu_instruction(host, 12, 0x48E00081, st); // mtvc zero, $129
    EXPECT_FALSE(st.known[1]);
    EXPECT_TRUE(st.known[0]);
    host.code.clear();
    emit_vfpu_instruction(host, 16, 0x60028180, st); // vadd.q: T is checked at run time, S is folded
    EXPECT_NE(host.code.find("vfpu_source_bits(ctx, 2u, 4u, ctx.vfpu_ctrl[1], t)"), std::string::npos) << host.code;
    EXPECT_EQ(host.code.find("vfpu_source_bits(ctx, 1u"), std::string::npos) << host.code;
    EXPECT_NE(host.code.find("vfpu_reset_prefixes(ctx);"), std::string::npos) << host.code;
}

} // namespace
