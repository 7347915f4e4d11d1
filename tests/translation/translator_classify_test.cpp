/*
 * Feeds encoded instruction words to the classifier and compares what comes back with hand-written
 * expectations. The table test pins class, mnemonic and fault text per word, the VFPU test pins
 * only the class and the absence of a fault text, and the sweep checks rules that must hold
 * whatever the word. The last test leaves the classifier and checks the decoder's target
 * arithmetic. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "translation/translator/classify.h"
#include "translation/translator/decoder.h"

namespace {

using orvix::InstructionClass;

// One expectation: the instruction word and the three fields that classify_instruction must return
// for it. A null fault_text means that the result must hold a null pointer too.
struct Case {
    std::uint32_t word;
    InstructionClass cls;
    const char* mnemonic;
    const char* fault_text;
};

constexpr InstructionClass L = InstructionClass::Lowered;
constexpr InstructionClass C = InstructionClass::ControlFlow;
constexpr InstructionClass F = InstructionClass::Fault;

// Neighbouring rows often differ in one field, to pin the bit that decides. 0x00021002 is srl, and
// setting bit 21 (rs field 1) gives 0x00221002, rotr; cfc1 is lowered with control register 31
// (0x4442F800) and a fault with register 0 (0x44420000). The fault text is not built from the
// mnemonic: break reports "special?" and addi reports "unknown", so both columns have to be kept
// by hand.
const Case kCases[] = {
    {0x00000000, L, "nop", nullptr},
    {0x00A52820, L, "add", nullptr},
    {0x0311C020, L, "add", nullptr},
    {0x00221002, L, "rotr", nullptr}, // srl with rs field 1
    {0x00021002, L, "srl", nullptr},
    {0x00221046, L, "rotrv", nullptr}, // srlv with shift field 1
    {0x03E00008, C, "jr", nullptr},
    {0x0320F809, C, "jalr", nullptr},
    {0x0000000F, L, "sync", nullptr},
    {0x00801016, L, "clz", nullptr},
    {0x00801017, L, "clo", nullptr},
    {0x0085102C, L, "max", nullptr},
    {0x0085102D, L, "min", nullptr},
    {0x00004C4C, F, "syscall", "syscall not lowered yet"},
    {0x0000000D, F, "break", "special? not lowered yet"},
    {0x0000001C, F, "madd", "special? not lowered yet"},
    {0x0000001D, F, "maddu", "special? not lowered yet"},
    {0x0000002E, F, "msub", "special? not lowered yet"},
    {0x0000002F, F, "msubu", "special? not lowered yet"},
    {0x00000034, F, "teq", "special? not lowered yet"},
    {0x00000001, F, "special?", "special? not lowered yet"},
    {0x00000014, F, "special?", "special? not lowered yet"},
    {0x04110003, C, "bgezal", nullptr},
    {0x04830003, C, "bgezl", nullptr},
    {0x04840000, F, "regimm?", "regimm? not lowered yet"}, // rt 4
    {0x04860000, F, "regimm?", "regimm? not lowered yet"}, // rt 6
    {0x048A0000, F, "regimm?", "regimm? not lowered yet"}, // rt 10
    {0x04970000, F, "regimm?", "regimm? not lowered yet"}, // rt 23
    {0x08000010, C, "j", nullptr},
    {0x0C000010, C, "jal", nullptr},
    {0x50A60002, C, "beql", nullptr},
    {0x20420001, F, "addi", "unknown not lowered yet"},
    {0x40026000, F, "cop0", "unknown not lowered yet"},
    {0x70000000, F, "special2", "unknown not lowered yet"},
    {0xC0000000, F, "ll", "unknown not lowered yet"},
    {0xE0000000, F, "sc", "unknown not lowered yet"},
    {0x4C000000, F, "unknown", "unknown not lowered yet"}, // 0x13
    {0x68000000, F, "unknown", "unknown not lowered yet"}, // 0x1A
    {0x74000000, F, "unknown", "unknown not lowered yet"}, // 0x1D
    {0x78000000, F, "unknown", "unknown not lowered yet"}, // 0x1E
    {0x9C000000, F, "unknown", "unknown not lowered yet"}, // 0x27
    {0xB0000000, F, "unknown", "unknown not lowered yet"}, // 0x2C
    {0xB4000000, F, "unknown", "unknown not lowered yet"}, // 0x2D
    {0xCC000000, F, "unknown", "unknown not lowered yet"}, // 0x33
    {0x7C0A3A00, L, "ext", nullptr},
    {0x7C0A3A04, L, "ins", nullptr},
    {0x7C0210A0, L, "wsbh", nullptr},
    {0x7C0210E0, L, "wsbw", nullptr},
    {0x7C021420, L, "seb", nullptr},
    {0x7C021520, L, "bitrev", nullptr},
    {0x7C021620, L, "seh", nullptr},
    {0x7C021460, F, "special3?", "special3? not lowered yet"},
    {0x7C00003B, F, "special3?", "special3? not lowered yet"},
    {0x44022000, L, "mfc1", nullptr},
    {0x4442F800, L, "cfc1", nullptr},
    {0x44420000, F, "cfc1", "unsupported CFC1 control register"},
    {0x44C2F800, L, "ctc1", nullptr},
    {0x45010003, C, "bc1t", nullptr},
    {0x45020003, C, "bc1fl", nullptr},
    {0x44200000, F, "cop1?", "cop1? not lowered yet"}, // rs 1 (dmfc1)
    {0x46200000, F, "cop1?", "cop1? not lowered yet"}, // rs 17 (double format)
    {0x46000002, L, "mul.s", nullptr},
    {0x4600000D, L, "trunc.w.s", nullptr},
    {0x4600000F, L, "floor.w.s", nullptr},
    {0x46000032, L, "c.eq.s", nullptr},
    {0x4600003C, L, "c.lt.s", nullptr},
    {0x4600003E, L, "c.le.s", nullptr},
    {0x46000008, F, "cop1.s?", "cop1.s? not lowered yet"}, // round.l.s
    {0x46000021, F, "cop1.s?", "cop1.s? not lowered yet"}, // cvt.d.s
    {0x46800020, L, "cvt.s.w", nullptr},
    {0x48200000, F, "cop2?", "cop2/vfpu not lowered yet"}, // rs 1
    {0x48400000, F, "cop2?", "cop2/vfpu not lowered yet"}, // rs 2
    {0x49200000, F, "cop2?", "cop2/vfpu not lowered yet"}, // rs 9
    {0x4B600000, F, "cop2?", "cop2/vfpu not lowered yet"}, // rs 27
    {0xD4000000, F, "lvl.q", "vfpu not lowered yet"},
    {0xD4000002, F, "lvr.q", "vfpu not lowered yet"},
    {0xF4000000, F, "svl.q", "vfpu not lowered yet"},
    {0xF4000002, F, "svr.q", "vfpu not lowered yet"},
    {0x61000000, F, "vfpu0", "vfpu0 not lowered yet"}, // vsbn
    {0x61800000, F, "vfpu0", "vfpu0 not lowered yet"},
    {0x62000000, F, "vfpu0", "vfpu0 not lowered yet"},
    {0x63000000, F, "vfpu0", "vfpu0 not lowered yet"},
    {0x65800000, F, "vfpu1", "vfpu1 not lowered yet"}, // sub-op 3: no instruction
    {0x6E000000, F, "vfpu3", "vfpu3 not lowered yet"}, // sub-op 4
    {0xD2A00000, F, "vfpu4", "vfpu4 not lowered yet"}, // vcmov
    {0x8C820010, L, "lw", nullptr},
    {0x88820010, L, "lwl", nullptr},
    {0x98820010, L, "lwr", nullptr},
    {0xA8820010, L, "swl", nullptr},
    {0xB8820010, L, "swr", nullptr},
    {0xC4820010, L, "lwc1", nullptr},
    {0xE4820010, L, "swc1", nullptr},
};

TEST(TranslatorClassify, TableOfWords) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const orvix::InstructionInfo info = orvix::classify_instruction(c.word);
        EXPECT_EQ(info.cls, c.cls);
        EXPECT_STREQ(info.mnemonic, c.mnemonic);
        if (c.fault_text == nullptr) {
            // An empty string would fail here: no fault means no text at all.
            EXPECT_EQ(info.fault_text, nullptr);
        } else {
            EXPECT_STREQ(info.fault_text, c.fault_text);
        }
    }
}

// VFPU instructions are translated: the operations, loads, stores and transfers are lowered, the VFPU branches are
// control flow.
TEST(TranslatorClassify, VfpuInstructionsAreTranslated) {
    const std::uint32_t words[] = {0x60008080, 0x63800000, 0x64808080, 0x67000080, 0x6C000000, 0xD0000000,
                                   0xD2000000, 0xDC000000, 0xF0008080, 0xFFFF0000, 0xC8000000, 0xE8000000,
                                   0xD8000000, 0xF8000000, 0x48600000, 0x48E00000, 0x49000000};
    for (std::uint32_t w : words) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        const orvix::InstructionInfo info = orvix::classify_instruction(w);
        // The list holds one branch, 0x49000000, so the expected class is chosen by comparing the
        // word; another branch added to the list would need this condition widened.
        EXPECT_EQ(info.cls, w == 0x49000000 ? InstructionClass::ControlFlow : InstructionClass::Lowered);
        EXPECT_EQ(info.fault_text, nullptr);
    }
}

TEST(TranslatorClassify, EveryWordHasAMnemonicAndFaultsHaveText) {
    // The step gives both halves of the word the same value, so 65536 words cover each possible
    // upper half (opcode, rs and rt) once, from 0 to 0xFFFFFFFF. The counter has 64 bits because
    // adding the step to 0xFFFFFFFF in 32 bits would wrap to 0x00010000 and the loop would not
    // end.
    for (std::uint64_t w = 0; w <= 0xFFFFFFFFull; w += 0x10001) {
        const orvix::InstructionInfo info = orvix::classify_instruction(static_cast<std::uint32_t>(w));
        // An assertion that ends the test, since strlen on the next line must not be given a null
        // pointer.
        ASSERT_NE(info.mnemonic, nullptr);
        ASSERT_NE(std::strlen(info.mnemonic), 0u);
        // Holds in both directions: a fault without a text fails, and so does a text on a word
        // that is translated.
        ASSERT_EQ(info.cls == InstructionClass::Fault, info.fault_text != nullptr);
    }
}

TEST(TranslatorDecoder, BranchAndJumpTargets) {
    // The offset counts words from the delay slot: 0x08804010 + 4 - 4 gives the branch's own
    // address.
    const orvix::Decoded b = orvix::decode_instruction(0x1000FFFF); // b .-0 (offset -1)
    EXPECT_EQ(b.branch_target(0x08804010), 0x08804010u);
    // The low 26 bits are 0x02201010; times four they give 0x08804040, and the top four bits come
    // from the address of the jump, here zero.
    const orvix::Decoded j = orvix::decode_instruction(0x0E201010);
    EXPECT_EQ(j.jump_target(0x08804000), 0x08804040u);
}

} // namespace
