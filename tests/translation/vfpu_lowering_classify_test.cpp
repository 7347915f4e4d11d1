// How the translation classifies VFPU words: by the instruction table, with the group fault texts where no
// instruction is lowered.

#include <gtest/gtest.h>

#include <cstring>

#include "translation/translator/classify.h"
#include "translation/vfpu/vfpu_encoding.h"

namespace {

using orvix::InstructionClass;

// Short names keep the table rows below on one line; F also serves the sweep in the second test.
constexpr InstructionClass L = InstructionClass::Lowered;
constexpr InstructionClass C = InstructionClass::ControlFlow;
constexpr InstructionClass F = InstructionClass::Fault;

TEST(VfpuClassify, LoweredAndFaultingWords) {
    // The top six bits of a word are its opcode and, in the rows named by sub-op, bits 23 to 25
    // select the sub-operation: 0x61800000 is opcode 0x18, sub-op 3. The fault text names the
    // group, not the instruction, so different words share one. The control register rows straddle
    // the limit: $131 is lowered, $144 faults with the text of the group its word belongs to.
    const struct {
        std::uint32_t word;
        InstructionClass cls;
        const char* text; // fault text, null when translated
        const char* what;
    } cases[] = {
        {0x60028180, L, nullptr, "vadd.q"},
        {0x63819386, L, nullptr, "vdiv.q"},
        {0x61000000, F, "vfpu0 not lowered yet", "vsbn"},
        {0x61800000, F, "vfpu0 not lowered yet", "0x18 sub-op 3"},
        {0x62000000, F, "vfpu0 not lowered yet", "0x18 sub-op 4"},
        {0x62800000, F, "vfpu0 not lowered yet", "0x18 sub-op 5"},
        {0x63000000, F, "vfpu0 not lowered yet", "0x18 sub-op 6"},
        {0x64C848E5, L, nullptr, "vdot.p"},
        {0x674948E5, L, nullptr, "vdet.p, sub-op 6 of 0x19"},
        {0x65800000, F, "vfpu1 not lowered yet", "0x19 sub-op 3"},
        {0x67800000, F, "vfpu1 not lowered yet", "0x19 sub-op 7"},
        {0x66C6C544, L, nullptr, "vcrs.t"},
        {0x6C240407, L, nullptr, "vcmp.s"},
        {0x6C800000, F, "vfpu3 not lowered yet", "0x1B sub-op 1"},
        {0x6E000000, F, "vfpu3 not lowered yet", "0x1B sub-op 4"},
        {0xD29F0100, L, nullptr, "vi2f.s, sub-op 5 of 0x34"},
        {0xD2A68180, F, "vfpu4 not lowered yet", "vcmovt.q"},
        {0xD2AC0100, F, "vfpu4 not lowered yet", "vcmovf.s"},
        {0xD0800000, F, "vfpu4 not lowered yet", "0x34 sub-op 1"},
        {0xD3900100, F, "vfpu4 not lowered yet", "vwbn"},
        {0xD0200000, F, "vfpu4 not lowered yet", "vrnds"},
        {0xD0218080, F, "vfpu4 not lowered yet", "vrndi"},
        {0xD0230000, F, "vfpu4 not lowered yet", "vrndf2"},
        {0xD2308180, L, nullptr, "vf2iz.q"},
        {0xD0508300, L, nullptr, "vmfvc S000, $131"},
        {0xD0509000, F, "vfpu4 not lowered yet", "vmfvc from $144"},
        {0x48620083, L, nullptr, "mfvc v0, $131"},
        {0x48620090, F, "cop2/vfpu not lowered yet", "mfvc from $144"},
        {0x48640001, L, nullptr, "mfv"},
        {0x48E8007F, L, nullptr, "mtv"},
        {0x49110003, C, nullptr, "bvt"},
        {0x4902FFFF, C, nullptr, "bvfl"},
        {0x48200000, F, "cop2/vfpu not lowered yet", "COP2 rs 1"},
        {0xD4000000, F, "vfpu not lowered yet", "lvl.q"},
        {0xD4000002, F, "vfpu not lowered yet", "lvr.q"},
        {0xF4000000, F, "vfpu not lowered yet", "svl.q"},
        {0xF4000002, F, "vfpu not lowered yet", "svr.q"},
        {0xD8810010, L, nullptr, "lv.q"},
        {0xF8BFFFF2, L, nullptr, "sv.q with the write-back hint"},
        {0xCA060023, L, nullptr, "lv.s"},
        {0xEBBFFFFF, L, nullptr, "sv.s"},
        {0xF1888400, L, nullptr, "vhtfm4.q"},
        {0xF3000000, F, "vfpu6 not lowered yet", "0x3C sub-op 6"},
        {0xFFFF0000, L, nullptr, "vnop"},
        {0xDC0000E4, L, nullptr, "vpfxs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const orvix::InstructionInfo info = orvix::classify_instruction(c.word);
        EXPECT_EQ(info.cls, c.cls);
        // Lowered and control flow words must carry no fault text, so a null in the row is itself
        // an expectation.
        if (c.text == nullptr) {
            EXPECT_EQ(info.fault_text, nullptr);
        } else {
            // The substitute makes a failure say that the word was translated where a fault was
            // expected.
            EXPECT_STREQ(info.fault_text ? info.fault_text : "(translated)", c.text);
        }
    }
}

// The table's fault texts and the translation agree on every word of the VFPU opcodes, except the instructions the
// lowering leaves to their group's fault (control numbers above the sixteen words).
TEST(VfpuClassify, AgreesWithTheInstructionTable) {
    unsigned checked = 0;
    // The counter has 64 bits because a 32-bit one would wrap and never pass the end value. The
    // step 0x10003 adds 1 to the upper half and 3 to the lower, so opcode and operand fields both
    // vary over about 65,500 words.
    for (std::uint64_t w = 0; w <= 0xFFFFFFFFull; w += 0x10003) {
        const auto word = static_cast<std::uint32_t>(w);
        if (!orvix::vfpu_primary(word))
            continue;
        const orvix::InstructionInfo info = orvix::classify_instruction(word);
        const char* table_text = orvix::vfpu_fault_text(word);
        const orvix::VfpuDecoded decoded = orvix::vfpu_decode(word);
        // These words decode to a known instruction, yet their control number is 144 or more. The
        // null check on the instruction comes first, since a word without a table entry has no
        // form to read.
        const bool left_to_group =
            decoded.instruction && (((decoded.instruction->form == orvix::VfpuForm::ControlTransfer ||
                                      decoded.instruction->form == orvix::VfpuForm::FromControl ||
                                      decoded.instruction->form == orvix::VfpuForm::ToControl) &&
                                     decoded.fields.vc >= 144));
        SCOPED_TRACE(testing::Message() << std::hex << word);
        // The table's text takes precedence, and then class and text must both match. Words left
        // to the group have no table text to compare, so only the class is checked. The remaining
        // words may be lowered or control flow, hence the test for anything but a fault.
        if (table_text != nullptr) {
            EXPECT_EQ(info.cls, F);
            EXPECT_STREQ(info.fault_text, table_text);
        } else if (left_to_group) {
            EXPECT_EQ(info.cls, F);
        } else {
            EXPECT_NE(info.cls, F) << (info.fault_text ? info.fault_text : "");
        }
        ++checked;
    }
    // Guards against an empty sweep: if vfpu_primary turned down too many words, the loop would
    // skip them and the test would pass having compared little or nothing.
    EXPECT_GT(checked, 10000u);
}

} // namespace
