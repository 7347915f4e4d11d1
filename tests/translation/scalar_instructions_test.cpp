// The scalar instruction table: every row is the instruction of some word, the encoder and the decoder agree on
// every form, and the classification the decoder gives follows the row.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "base/error.h"
#include "translation/translator/decoder.h"
#include "translation/translator/scalar_instructions.h"

namespace {

using orvix::ScalarForm;
using orvix::ScalarInstruction;
using orvix::ScalarLowering;

// These tests check the instruction table against the three functions that use it. Random or
// constructed words go through scalar_instruction, scalar_encode and decode_instruction, and each
// answer is compared with the mask, match, form and lowering of a row. Rows are told apart by
// their address in the table, since several rows may share a name. fields_of states by hand which
// operands a form has, and the round-trip test relies on it both for what to fill in and for what
// must be refused. The generators have constant seeds, so a failing word comes up again on the
// next run.
std::span<const ScalarInstruction> table() { return orvix::scalar_instructions(); }

// The subtraction is valid only for a reference into the table itself; a copied row would give a
// meaningless index.
std::size_t index_of(const ScalarInstruction& insn) { return static_cast<std::size_t>(&insn - table().data()); }

// Every row takes some word: a row that all earlier rows shadow would be dead.
TEST(ScalarInstructions, EveryRowIsTheInstructionOfSomeWord) {
    std::mt19937 random(14);
    for (const ScalarInstruction& insn : table()) {
        SCOPED_TRACE(testing::Message() << "row " << index_of(insn) << " " << insn.name);
        // The match value is the row's word with its free bits zero. A more specific earlier row
        // may claim exactly that word, so a miss here is not yet a failure.
        bool taken = &orvix::scalar_instruction(insn.match) == &insn;
        for (int i = 0; i < 20000 && !taken; ++i) {
            // Bits under the mask stay as the row fixes them and the others are drawn: with a mask
            // of 0xFC000000, the low 26 bits vary. The loop ends at the first word that reaches
            // the row, so only a shadowed or very rarely reached row uses up all its tries.
            const std::uint32_t word = insn.match | (static_cast<std::uint32_t>(random()) & ~insn.mask);
            taken = &orvix::scalar_instruction(word) == &insn;
        }
        EXPECT_TRUE(taken);
    }
}

// A word decodes to the first row that fits it; a more specific row comes before a general one.
TEST(ScalarInstructions, AWordTakesTheFirstRowThatFitsIt) {
    std::mt19937 random(1414);
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t word = static_cast<std::uint32_t>(random());
        const ScalarInstruction& found = orvix::scalar_instruction(word);
        // The lookup returns a reference, so even a word of no known instruction must get a row
        // that fits it. ASSERT stops at the first bad word instead of reporting thousands.
        ASSERT_EQ(word & found.mask, found.match) << std::hex << word;
        // first(n) holds the n rows before the found one and not the row itself, so for row 0
        // there is nothing to compare.
        for (const ScalarInstruction& earlier : table().first(index_of(found))) {
            ASSERT_NE(word & earlier.mask, earlier.match) << std::hex << word << " fits the earlier " << earlier.name;
        }
    }
}

// The operand fields of each form, as scalar_instructions.h describes them.
struct FormFields {
    // fields_of fills these by position, so changing their order changes the meaning of every
    // return there.
    bool rs, rt, rd, sa, imm, target;
};
FormFields fields_of(ScalarForm form) {
    using F = ScalarForm;
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a newly added form. Without a case of its own, a form would count as having no operands.
    switch (form) {
    case F::None: return {};
    case F::Register3:
    case F::ShiftVariable: return {true, true, true, false, false, false};
    case F::Shift:
    // The three FPU registers sit in the rt, rd and sa bit positions, which gives Fpu3 the same
    // fields as a constant shift. The rs bits hold the number format there and are no operand.
    case F::Fpu3: return {false, true, true, true, false, false};
    case F::Unary:
    case F::JumpRegister: return {true, false, true, false, false, false};
    case F::ToRegister: return {false, false, true, false, false, false};
    case F::FromRegister: return {true, false, false, false, false, false};
    case F::Pair: return {true, true, false, false, false, false};
    case F::ByteShuffle:
    case F::Cop1Transfer:
    case F::FpuCompare: return {false, true, true, false, false, false};
    case F::Immediate:
    case F::Memory:
    case F::Branch2: return {true, true, false, false, true, false};
    case F::Upper: return {false, true, false, false, true, false};
    case F::BitField: return {true, true, true, true, false, false};
    case F::Branch1: return {true, false, false, false, true, false};
    case F::BranchFpu: return {false, false, false, false, true, false};
    case F::Jump: return {false, false, false, false, false, true};
    case F::Fpu2: return {false, false, true, true, false, false};
    case F::Raw:
    case F::Vfpu: break;
    }
    return {};
}

// The encoder puts each operand where the decoder reads it, for every row; an operand the form lacks is refused.
TEST(ScalarInstructions, EncodedOperandsDecodeBack) {
    std::mt19937 random(7);
    for (const ScalarInstruction& insn : table()) {
        // fields_of gives these two forms no operands, so there is nothing to put in and read
        // back.
        if (insn.form == ScalarForm::Raw || insn.form == ScalarForm::Vfpu) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "row " << index_of(insn) << " " << insn.name);
        const FormFields has = fields_of(insn.form);
        for (int i = 0; i < 50; ++i) {
            // A field the row fixes (rotr's rs, cfc1's rd) keeps its value.
            const auto reg = [&](bool used, unsigned shift) -> std::uint32_t {
                const std::uint32_t field = 31u << shift;
                if (!used) {
                    // An absent operand must stay 0, because the encoder throws on a nonzero value
                    // for a field that the form lacks.
                    return 0;
                }
                // For cfc1 the rd field is 0xF800 and the row fixes it, so the match value gives
                // 31; a random register would be refused. One fixed bit is enough to take the
                // whole field from the match value.
                return (insn.mask & field) ? (insn.match & field) >> shift : random() % 32;
            };
            orvix::ScalarFields f;
            f.rs = reg(has.rs, 21);
            f.rt = reg(has.rt, 16);
            f.rd = reg(has.rd, 11);
            f.sa = reg(has.sa, 6);
            // The range is -32768 to 32767 because the decoder gives the immediate sign-extended:
            // a value passed in as 65535 would come back as -1 and not compare equal.
            f.imm = has.imm ? static_cast<std::int32_t>(random() % 65536) - 32768 : 0;
            f.target = has.target ? static_cast<std::uint32_t>(random()) & 0x03FFFFFF : 0;
            const std::uint32_t word = orvix::scalar_encode(insn, f);
            ASSERT_EQ(word & insn.mask, insn.match);
            const orvix::Decoded d = orvix::decode_instruction(word);
            EXPECT_STREQ(d.mnemonic, insn.name); // the row itself, or an earlier one of the same name (sll by 0)
            // Only fields that the form uses are compared, since the others may hold fixed bits of
            // the instruction. In the cfc1 word 0x4442F800 the rs bits are 2, although f.rs is 0.
            for (const auto& [used, decoded, encoded] :
                 {std::tuple{has.rs, d.rs, f.rs}, {has.rt, d.rt, f.rt}, {has.rd, d.rd, f.rd}, {has.sa, d.sa, f.sa}}) {
                if (used) {
                    EXPECT_EQ(decoded, encoded);
                }
            }
            if (has.imm) {
                EXPECT_EQ(d.simm, f.imm);
            }
            if (has.target) {
                // A jump holds a word index and takes the top four address bits from its own
                // location. Those are zero for 0x08800000, so a target of 0x02200000 gives
                // 0x08800000.
                EXPECT_EQ(d.jump_target(0x08800000), 0x00000000u | (f.target << 2));
            }
        }
        // An operand the form lacks must raise an error and not be dropped. Rows that fix bits of
        // rs are left out of this check.
        if (!has.rs && !(insn.mask & (31u << 21))) {
            EXPECT_THROW(orvix::scalar_encode(insn, {.rs = 1}), orvix::Error);
        }
        // This covers jumps too, as their target is an operand separate from the immediate.
        if (!has.imm) {
            EXPECT_THROW(orvix::scalar_encode(insn, {.imm = 1}), orvix::Error);
        }
    }
}

TEST(ScalarInstructions, EncoderRefusesWhatAFormCannotHold) {
    const ScalarInstruction& addu = *orvix::scalar_find_instruction("addu");
    const ScalarInstruction& lui = *orvix::scalar_find_instruction("lui");
    const ScalarInstruction& cfc1 = *orvix::scalar_find_instruction("cfc1");
    // The word is 4 << 21, 5 << 16 and 2 << 11 added to the function code 0x21: 0x00800000 +
    // 0x00050000 + 0x1000 + 0x21.
    EXPECT_EQ(orvix::scalar_encode(addu, {.rs = 4, .rt = 5, .rd = 2}), 0x00851021u);
    EXPECT_EQ(orvix::scalar_encode(lui, {.rt = 2, .imm = -1}), 0x3C02FFFFu);
    EXPECT_EQ(orvix::scalar_encode(cfc1, {.rt = 2, .rd = 31}), 0x4442F800u);
    EXPECT_THROW(orvix::scalar_encode(addu, {.rs = 32}), orvix::Error);         // no register 32
    EXPECT_THROW(orvix::scalar_encode(addu, {.sa = 1}), orvix::Error);          // addu has no shift field
    EXPECT_THROW(orvix::scalar_encode(lui, {.imm = 65536}), orvix::Error);      // 17 bits
    EXPECT_THROW(orvix::scalar_encode(cfc1, {.rt = 2, .rd = 3}), orvix::Error); // the row is cfc1 from $31
}

// What each kind of row promises the emitter and the audit.
TEST(ScalarInstructions, RowsCarryWhatTheirLoweringNeeds) {
    // The list is closed: a Fault row with a new text fails until the text is added here.
    const std::set<std::string> fault_texts = {
        "special? not lowered yet", "syscall not lowered yet",
        "regimm? not lowered yet",  "special3? not lowered yet",
        "cop1? not lowered yet",    "cop1.s? not lowered yet",
        "unknown not lowered yet",  "unsupported CFC1 control register",
    };
    for (const ScalarInstruction& insn : table()) {
        SCOPED_TRACE(testing::Message() << "row " << index_of(insn) << " " << insn.name);
        ASSERT_NE(insn.name, nullptr);
        EXPECT_NE(std::strlen(insn.name), 0u);
        switch (insn.lowering) {
        case ScalarLowering::Fault:
            ASSERT_NE(insn.text, nullptr);
            EXPECT_EQ(fault_texts.count(insn.text), 1u) << insn.text;
            break;
        case ScalarLowering::Transfer:
            EXPECT_NE(insn.transfer, orvix::ScalarTransfer::None);
            // A branch must carry a text, and every other kind of transfer must leave it null.
            EXPECT_EQ(insn.text != nullptr, insn.transfer == orvix::ScalarTransfer::Branch);
            break;
        case ScalarLowering::Load:
        case ScalarLowering::Store:
            EXPECT_NE(insn.text, nullptr);
            EXPECT_TRUE(insn.width == 1 || insn.width == 2 || insn.width == 4);
            break;
        case ScalarLowering::LoadPart:
        case ScalarLowering::StorePart: EXPECT_NE(insn.text, nullptr); break;
        case ScalarLowering::Statement:
        case ScalarLowering::Vfpu: break;
        }
        // The two fields must agree in both directions: a row with a transfer kind is lowered as a
        // transfer, and a row lowered as one has a kind.
        EXPECT_EQ(insn.transfer != orvix::ScalarTransfer::None, insn.lowering == ScalarLowering::Transfer);
        // This reads as "likely implies branch"; jumps cannot be marked likely.
        EXPECT_TRUE(!insn.likely || insn.transfer == orvix::ScalarTransfer::Branch);
    }
}

// The class the decoder gives follows the row; VFPU words take theirs from the VFPU table.
TEST(ScalarInstructions, DecodedClassFollowsTheRow) {
    std::mt19937 random(99);
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t word = static_cast<std::uint32_t>(random());
        const orvix::Decoded d = orvix::decode_instruction(word);
        // The decoder must name a row for every word, including those it classes as faults,
        // because the pointer is followed unchecked.
        const ScalarInstruction& insn = *d.instruction;
        switch (insn.lowering) {
        case ScalarLowering::Fault:
            ASSERT_EQ(d.cls, orvix::InstructionClass::Fault);
            ASSERT_STREQ(d.fault_text, insn.text);
            break;
        case ScalarLowering::Transfer: ASSERT_EQ(d.cls, orvix::InstructionClass::ControlFlow); break;
        case ScalarLowering::Vfpu:
            // One VFPU row stands for words of different classes, so the row cannot tell which to
            // expect. Only the agreement between class and transfer kind is checked.
            ASSERT_EQ(d.cls == orvix::InstructionClass::ControlFlow, d.transfer != orvix::ScalarTransfer::None);
            break;
        default: ASSERT_EQ(d.cls, orvix::InstructionClass::Lowered) << insn.name; break;
        }
    }
}

} // namespace
