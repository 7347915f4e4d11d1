/*
 * Tests the VFPU assembler, encoder and decoder against each other and against fixed words. Text
 * goes through vfpu_assemble to a word, vfpu_decode turns the word into an instruction row, a lane
 * count and fields, and vfpu_encode must rebuild the same word from them. Other tests walk the
 * instruction table for overlapping rows, check which words are reported as not lowered, and check
 * the helper chosen for an instruction. The remaining ones cover register names, rejected input
 * and the filter that rewrites whole assembly sources.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/error.h"
#include "tools/vfpu-as/vfpu_encoder.h"
#include "translation/vfpu/vfpu_encoding.h"

using namespace orvix;

namespace {

// One line of assembly and the word it must give. The pair is used in both directions, so the text
// has to start with the name that the decoder reports for the word.
struct Worked {
    const char* text;
    std::uint32_t word;
};

// Words computed from the field layout, and words confirmed by another assembler's test binary or by hardware tests.
const Worked worked[] = {
    {"vadd.q C000, C010, C020", 0x60028180},
    {"vadd.p C002, C012, C022", 0x604241C0},
    {"vsub.t R011, R111, C200", 0x6088E561},
    {"vmul.s S123, S000, S733", 0x647F0066},
    {"vdot.q S000, C100, R200", 0x64A88480},
    {"vcmp.q LT, C000, C010", 0x6C018082},
    {"vcmp.s EZ, S010", 0x6C000108},
    {"vcst.s S000, VFPU_PI", 0xD0690000},
    {"vcst.q C100, VFPU_SQRT3_2", 0xD0738084},
    {"vrot.q C000, S010, 4", 0xF3A48180},
    {"vrot.q R000, S100, 1", 0xF3A184A0},
    {"vrot.t C000, S010, 0x10", 0xF3B08100},
    {"vpfxs 0xB1", 0xDC0000B1},
    {"vpfxs 0xE4", 0xDC0000E4},
    {"vpfxs 0x1CA54", 0xDC01CA54},
    {"vpfxt 0xF000", 0xDD00F000},
    {"vpfxd 0x231", 0xDE000231},
    {"lv.q C010, 16(a0)", 0xD8810010},
    {"sv.q R000, 0(sp)", 0xFBA00001},
    {"sv.q C730, -16(a1), wb", 0xF8BFFFF2},
    {"lv.s S123, 0x20(s0)", 0xCA060023},
    {"sv.s S733, -4(sp)", 0xEBBFFFFF},
    {"mfv a0, S010", 0x48640001},
    {"mtv t0, S733", 0x48E8007F},
    {"mfvc v0, $131", 0x48620083},
    {"mtvc zero, $131", 0x48E00083},
    {"vmfvc S000, $131", 0xD0508300},
    {"vmtvc $128, S010", 0xD0510180},
    {"bvt 4, 3", 0x49110003},
    {"bvfl 0, -1", 0x4902FFFF},
    {"vmmul.q M000, M100, M200", 0xF008A480},
    {"vtfm4.q C000, M100, C200", 0xF1888480},
    {"vhtfm4.q C000, M100, C200", 0xF1888400},
    {"vhtfm2.p C000, M100, S200", 0xF0880400},
    {"vf2iz.q C000, C010, 16", 0xD2308180},
    {"vi2f.s S000, S010, 31", 0xD29F0100},
    {"viim.s S000, -1", 0xDF00FFFF},
    {"vfim.s S123, 1.0", 0xDFE63C00},
    {"vcmovt.q C000, C010, 6", 0xD2A68180},
    {"vcmovf.s S000, S010, 4", 0xD2AC0100},
    {"vmidt.q M000", 0xF3838080},
    {"vmzero.t M100", 0xF3868004},
    {"vmmov.q E000, M000", 0xF38080A0},
    {"vmscl.q M000, M100, S200", 0xF2088480},
    {"vcrsp.t C000, C010, C020", 0xF2828100},
    {"vqmul.q C000, C010, C020", 0xF2828180},
    {"vwbn.s S000, S010, 0x90", 0xD3900100},
    {"vpfxs [y,x,w,z]", 0xDC0000B1},
    {"vpfxs [x, y, z, w]", 0xDC0000E4},
    {"vpfxs [-x,|y|,1,1/3]", 0xDC01CA54},
    {"vpfxt [0,0,0,0]", 0xDD00F000},
    {"vpfxd [0:1,m,-1:1,-]", 0xDE000231},
    {"vpfxd [,,,]", 0xDE000000},
    {"vnop", 0xFFFF0000},
    {"vsync", 0xFFFF0320},
    {"vflush", 0xFFFF040D},
    // confirmed elsewhere
    {"lv.q C530, 0x40(s1)", 0xDA370040},
    {"lvl.q C220, 0x40(s1)", 0xD62A0040},
    {"lvr.q C220, 0x40(s1)", 0xD62A0042},
    {"sv.q C530, 0x40(s1), wb", 0xFA370042},
    {"vadd.s S100, S220, S333", 0x606F0A04},
    {"vsub.p R122, C430, C010", 0x608113E6},
    {"vcrsp.t C121, C430, C010", 0xF2819346},
    {"vdiv.q C120, C430, C010", 0x63819386},
    {"vscl.t C100, C220, S333", 0x656F8A04},
    {"vdot.p S113, C202, C202", 0x64C848E5},
    {"vdet.p S113, C202, C212", 0x674948E5},
    {"vcrs.t C101, C111, C121", 0x66C6C544},
    {"vcmp.s GT, S100, S101", 0x6C240407},
    {"vpfxs [x, -x, -|y|, w]", 0xDC0604D0},
    {"vpfxt [-3, 1/4, 1/6, 0]", 0xDD01F738},
    {"vfim.s S123, 20.0", 0xDFE64D00},
    {"vf2h.q C102, C200", 0xD03288C4},
    {"vi2uc.q S103, C200", 0xD03C88E4},
    {"vrot.q C100, S200, 0x19", 0xF3B98884},
    {"vmmul.p 0x10, 0x20, 0x04", 0xF0040090}, // raw fields: vd = M400, vs = M000 (flipped by the assembler form)
    {"vhtfm2.p C400, M000, S100", 0xF0840010},
    {"vhtfm4.q C400, M000, C100", 0xF1848010},
    {"vcst.p C400, VFPU_HUGE", 0xD0610090},
    {"vcmovf.p C400, C000, 0", 0xD2A80090},
    {"viim.s S400, 0x041B", 0xDF10041B},
};

TEST(VfpuEncoder, WorkedEncodings) {
    for (const auto& w : worked) {
        // Starting from 0 makes a line that throws fail the comparison below too, while the loop
        // goes on to the remaining entries.
        std::uint32_t word = 0;
        EXPECT_NO_THROW(word = vfpu_assemble(w.text)) << w.text;
        EXPECT_EQ(word, w.word) << w.text << std::hex << " gave 0x" << word;
        // Decoding starts from the expected word, not from the assembled one, so an assembler
        // failure does not hide the decoder's result.
        const VfpuDecoded d = vfpu_decode(w.word);
        ASSERT_NE(d.instruction, nullptr) << w.text;
        const std::string text = w.text;
        // Only the start is compared because the row's name has no size suffix: the text "vhtfm4.q
        // ..." decodes to the name "vhtfm4".
        EXPECT_EQ(text.rfind(d.instruction->name, 0), 0u) << w.text << " decodes as " << d.instruction->name;
        // Encoding the decoded fields must restore every bit, so a field that the decoder drops
        // shows up here. Rows without sizes take a lane count of 0.
        EXPECT_EQ(vfpu_encode(*d.instruction, d.instruction->sizes ? d.lanes : 0, d.fields), w.word) << w.text;
    }
}

TEST(VfpuEncoder, DecodedFields) {
    const VfpuDecoded lv = vfpu_decode(0xD8810010);
    EXPECT_EQ(lv.fields.rt, 4u);
    EXPECT_EQ(lv.fields.vt, 1u);
    EXPECT_EQ(lv.fields.offset, 16);
    // The low two bits of the immediate are not part of the offset. In 0xFFF2 bit 1 is the
    // write-back hint and bit 0 belongs to the register number, which leaves 0xFFF0, or -16.
    const VfpuDecoded sv = vfpu_decode(0xF8BFFFF2);
    EXPECT_EQ(sv.fields.offset, -16);
    EXPECT_TRUE(sv.fields.write_back);
    const VfpuDecoded ht = vfpu_decode(0xF1888400);
    EXPECT_STREQ(ht.instruction->name, "vhtfm4");
    EXPECT_EQ(ht.lanes, 4u);
    // An operand may have another lane count than its instruction: this four-lane transform reads
    // a three-lane vt.
    EXPECT_EQ(vfpu_operand_lanes(ht.instruction->vt, ht.lanes), 3u);
    const VfpuDecoded bv = vfpu_decode(0x4902FFFF);
    EXPECT_STREQ(bv.instruction->name, "bvfl");
    EXPECT_EQ(bv.fields.offset, -1);
    const VfpuDecoded vh = vfpu_decode(0xD0330080); // vh2f.p writes four lanes
    EXPECT_EQ(vfpu_operand_lanes(vh.instruction->vd, vh.lanes), 4u);
}

// Every (instruction, size) has exactly one row that matches its words.
TEST(VfpuEncoder, TableIsUnambiguous) {
    unsigned flavours = 0;
    for (const VfpuInstruction& insn : vfpu_instructions()) {
        for (unsigned n = 1; n <= 4; ++n) {
            // Bit n - 1 of sizes stands for the form with n lanes, so a quad needs bit 3. A row
            // with sizes of 0 has a single form and is visited once, at n = 1.
            if (insn.sizes ? !(insn.sizes & (1u << (n - 1))) : n != 1)
                continue;
            ++flavours;
            VfpuFields fields;
            // The control register moves need a number from their own range, which includes 128;
            // $127 is refused as a control register in the Errors test.
            fields.vc = 128;
            const std::uint32_t word = vfpu_encode(insn, insn.sizes ? n : 0, fields);
            unsigned matches = 0;
            for (const VfpuInstruction& other : vfpu_instructions()) {
                // For a row with size bits, the word's own bits 15 and 7 are merged into the
                // expected value, so this comparison cannot fail on the size. The lane count is
                // judged separately below.
                if ((word & other.mask) == (other.match | (other.size_bits ? word & 0x8080 : 0))) {
                    // a size-encoded row matches only when the lane count is one of its forms
                    const int lanes = static_cast<int>(vfpu_size_lanes(word)) - other.size_bias;
                    // The range check has to come before the shift, since removing the bias can
                    // give a count below 1 and a negative shift is undefined. The bias exists
                    // because size bits and lanes can disagree: vhtfm4.q has four lanes, but its
                    // word 0xF1888400 carries the size bits of a triple.
                    if (!other.size_bits || (lanes >= 1 && lanes <= 4 && (other.sizes & (1u << (lanes - 1)))))
                        ++matches;
                }
            }
            EXPECT_EQ(matches, 1u) << insn.name << " n=" << n;
            const VfpuDecoded d = vfpu_decode(word);
            // This compares addresses, so vfpu_decode must return a pointer into the same table
            // that vfpu_instructions() exposes. A copy of the row with equal contents would fail.
            EXPECT_EQ(d.instruction, &insn) << insn.name << " n=" << n;
            if (insn.sizes) {
                EXPECT_EQ(d.lanes, n) << insn.name;
            }
        }
    }
    // Without a lower bound the loops would pass on an empty or badly shortened table, because
    // nothing would be checked.
    EXPECT_GT(flavours, 250u);
}

// A word and the exact message expected for it; what only labels the case in failure output. A
// null text also covers words outside the VFPU, such as the addiu at the end of the table.
struct FaultCase {
    const char* what;
    std::uint32_t word;
    const char* text; // null: lowered
};

TEST(VfpuEncoder, FaultTexts) {
    // The message names the group given by the top six bits, not the instruction: 0x61000000 >> 26
    // is 0x18, reported as vfpu0. Being encodable does not imply being lowered: lvl.q with
    // 0xD62A0040 assembles and decodes in the table above, yet has a message here. Lowering can
    // also depend on the size, as vdet.p and the other vdet word show.
    const FaultCase cases[] = {
        {"vadd.q", 0x60028180, nullptr},
        {"vsbn.s", 0x61000000, "vfpu0 not lowered yet"},
        {"0x18 sub-operation 3", 0x61800000, "vfpu0 not lowered yet"},
        {"0x18 sub-operation 5", 0x62800000, "vfpu0 not lowered yet"},
        {"vdiv.s", 0x63800000, nullptr},
        {"vdet.p at sub-operation 6 is lowered", 0x67000080, nullptr},
        {"vdet with another size", 0x67000000, "vfpu1 not lowered yet"},
        {"0x19 sub-operation 3", 0x65800000, "vfpu1 not lowered yet"},
        {"0x19 sub-operation 7", 0x67800000, "vfpu1 not lowered yet"},
        {"vhdp.q", 0x66008080, nullptr},
        {"0x1B sub-operation 1", 0x6C800000, "vfpu3 not lowered yet"},
        {"0x1B sub-operation 4", 0x6E000000, "vfpu3 not lowered yet"},
        {"vcmp with bits 6..4 set", 0x6C000010, "vfpu3 not lowered yet"},
        {"vi2f.s", 0xD2800000, nullptr},
        {"vcmovt.s", 0xD2A00000, "vfpu4 not lowered yet"},
        {"vcmovf.q", 0xD2A88080, "vfpu4 not lowered yet"},
        {"0x34 sub-operation 5, bits 22..21 = 2", 0xD2C00000, "vfpu4 not lowered yet"},
        {"0x34 sub-operation 1", 0xD0800000, "vfpu4 not lowered yet"},
        {"0x34 function 0x08", 0xD0080000, "vfpu4 not lowered yet"},
        {"vidt.s does not exist", 0xD0030000, "vfpu4 not lowered yet"},
        {"vf2iz.q", 0xD2308180, nullptr},
        {"vpfxd", 0xDE000231, nullptr},
        {"0x3C sub-operation 6", 0xF3000000, "vfpu6 not lowered yet"},
        {"0x3C sub-operation 7, bits 22..21 = 2", 0xF3C00000, "vfpu6 not lowered yet"},
        {"vrot.q", 0xF3A48180, nullptr},
        {"0x3F other than vnop, vsync, vflush", 0xFFFF0001, "vfpu7 not lowered yet"},
        {"lvl.q", 0xD62A0040, "vfpu not lowered yet"},
        {"lvr.q", 0xD62A0042, "vfpu not lowered yet"},
        {"svl.q", 0xF4000000, "vfpu not lowered yet"},
        {"svr.q", 0xF4000002, "vfpu not lowered yet"},
        {"lv.q with bit 1 set", 0xD8000002, "vfpu not lowered yet"},
        {"sv.q with the write-back hint", 0xF8BFFFF2, nullptr},
        {"mfv", 0x48640001, nullptr},
        {"mtvc", 0x48E00083, nullptr},
        {"bvt", 0x49110003, nullptr},
        {"COP2 rs 1", 0x48200000, "cop2/vfpu not lowered yet"},
        {"COP2 rs 2", 0x48400000, "cop2/vfpu not lowered yet"},
        {"COP2 rs 9", 0x49200000, "cop2/vfpu not lowered yet"},
        {"COP2 rs 17", 0x4A200000, "cop2/vfpu not lowered yet"},
        {"COP2 rs 27", 0x4B600000, "cop2/vfpu not lowered yet"},
        {"mfv with stray bits", 0x48640101, "cop2/vfpu not lowered yet"},
        {"not a VFPU word (addiu)", 0x24040001, nullptr},
    };
    for (const auto& c : cases) {
        const char* text = vfpu_fault_text(c.word);
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr) << c.what << ": " << (text ? text : "");
        else
            EXPECT_STREQ(text ? text : "(lowered)", c.text) << c.what;
    }
}

TEST(VfpuEncoder, HelperRoutes) {
    // op is the number that selects the operation inside a shared helper, and -1 marks rows that
    // have none. It has meaning only together with the helper: 7 occurs with both vfpu_matrix_init
    // and vfpu_compare_set. For vfpu_unpack_integers, 0 unpacks bytes and 3 puts halfwords in the
    // upper half of each lane.
    const struct {
        const char* text;
        const char* helper;
        int op;
    } cases[] = {
        {"vcrsp.t C000, C010, C020", "vfpu_cross_or_quat_product", -1},
        {"vocp.q C000, C010", "vfpu_complement", -1},
        {"vuc2i.s C000, S010", "vfpu_unpack_integers", 0},
        {"vs2i.p C000, C010", "vfpu_unpack_integers", 3},
        {"vavg.q S000, C010", "vfpu_funnel_add_or_average", 1},
        {"vmax.q C000, C010, C020", "vfpu_min_max", 1},
        {"vmone.q M000", "vfpu_matrix_init", 7},
        {"vslt.t C000, C010, C020", "vfpu_compare_set", 7},
        {"vh2f.p C000, C010", "vfpu_half_to_float", -1},
        {"vmmov.t M000, E100", "vfpu_matrix_move", -1},
    };
    for (const auto& c : cases) {
        const VfpuDecoded d = vfpu_decode(vfpu_assemble(c.text));
        // The checks below dereference the row, so a failed decode has to end the test here.
        ASSERT_NE(d.instruction, nullptr) << c.text;
        EXPECT_EQ(d.instruction->route, VfpuRoute::Helper) << c.text;
        EXPECT_STREQ(d.instruction->helper, c.helper) << c.text;
        EXPECT_EQ(d.instruction->helper_op, c.op) << c.text;
    }
    EXPECT_EQ(vfpu_decode(vfpu_assemble("vdot.q S000, C010, C020")).instruction->route, VfpuRoute::Inline);
}

TEST(VfpuEncoder, RegisterNames) {
    // A single is numbered by matrix, column and row digits as row * 32 + matrix * 4 + column:
    // S123 gives 0x60 + 4 + 2 = 0x66. The second argument is the lane count and the third says
    // whether a matrix is expected.
    EXPECT_EQ(vfpu_register_number("S123", 1, false), 0x66u);
    EXPECT_EQ(vfpu_register_number("S733", 1, false), 0x7Fu);
    // For vectors bit 6 marks the later starting position, whose meaning depends on the lane
    // count: position 2 for a pair, as here, and position 1 for a triple. Bit 5 marks a row, so
    // R111 with three lanes is 0x40 + 0x20 + 4 + 1 = 0x65.
    EXPECT_EQ(vfpu_register_number("C002", 2, false), 0x40u);
    EXPECT_EQ(vfpu_register_number("R111", 3, false), 0x65u);
    EXPECT_EQ(vfpu_register_number("R000", 4, false), 0x20u);
    EXPECT_EQ(vfpu_register_number("M100", 4, true), 0x04u);
    // The E form of a matrix has bit 5 set as well, which is the only difference from M100 above.
    EXPECT_EQ(vfpu_register_number("E100", 4, true), 0x24u);
    EXPECT_EQ(vfpu_register_number("M011", 3, true), 0x41u);
}

TEST(VfpuEncoder, Errors) {
    const char* bad[] = {
        "vadd.x C000, C010, C020", // no such size
        "vfoo.q C000",             // no such instruction
        "vadd C000, C010, C020",   // size suffix missing
        "vdot.s S000, S010, S020", // vdot has no single form
        "vadd.q C000, C010",       // operand missing
        "vadd.q C002, C010, C020", // a quad cannot start at row 2 by name
        "vadd.t C002, C010, C020", // a triple starts at row 0 or 1
        "vadd.q S000, C010, C020", // a single where a vector is expected
        "vmidt.q C000",            // a vector where a matrix is expected
        "lv.q C010, 18(a0)",       // offset not a multiple of 4
        "lv.q C010, 16(q9)",       // no such register
        "lv.q C010, 16",           // no base
        "lv.q C010, 16(a0), wb",   // write-back only on sv.q
        "mtvc zero, $127",         // not a control register
        "vf2iz.q C000, C010, 32",  // scale out of range
        "vpfxs 0x1000000",         // more than 24 bits
        "vcmp.q XX, C000, C010",   // unknown condition
        "vnop S000",               // no operands
        "vpfxs [x, y, z]",         // three lanes
        "vpfxs [x, y, z, |1|]",    // abs of a constant
        "vpfxs [x, y, z, q]",      // no such lane
        "vpfxd [0:2, -, -, -]",    // no such saturation
    };
    for (const char* line : bad) {
        try {
            vfpu_assemble(line);
            // ADD_FAILURE records the failure without throwing, so the loop continues and every
            // wrongly accepted line is listed.
            ADD_FAILURE() << "accepted: " << line;
        } catch (const Error& e) {
            // The message has to quote the complete offending line, not just the operand at fault.
            EXPECT_NE(std::string(e.what()).find(line), std::string::npos) << e.what();
        }
    }
}

TEST(VfpuEncoder, SourceFilter) {
    // A recognised VFPU line becomes a .word with its text in a block comment; indentation and
    // labels stay, even a label with a dot, and the trailing comment is dropped. Other lines pass
    // through unchanged. That includes vsyncx, which shows that the mnemonic must match as a whole
    // and that an unknown one is left alone here. Each input line gives one output line.
    const std::string out = vfpu_assemble_source("    .text\n"
                                                 "f:  vadd.q C000, C010, C020   # sum\n"
                                                 "    addiu $a0, $a0, 1\n"
                                                 "\tvnop\n"
                                                 "label.2: lv.q C010, 16(a0) // load\n"
                                                 "    vsyncx\n");
    EXPECT_EQ(out, "    .text\n"
                   "f:  .word 0x60028180 /* vadd.q C000, C010, C020 */\n"
                   "    addiu $a0, $a0, 1\n"
                   "\t.word 0xFFFF0000 /* vnop */\n"
                   "label.2: .word 0xD8810010 /* lv.q C010, 16(a0) */\n"
                   "    vsyncx\n");
    try {
        vfpu_assemble_source("nop\n\nvadd.q C000, C010\n");
        ADD_FAILURE() << "accepted a bad line";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("line 3: ", 0), 0u) << e.what();
    }
}

} // namespace
