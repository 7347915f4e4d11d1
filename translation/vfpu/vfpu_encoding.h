#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvix {

// The VFPU instruction table: every VFPU instruction word the Allegrex knows, with its field layout, the lanes of
// its operands and how translated code handles it. The translator decodes VFPU words through it; the encoder
// (vfpu_encoder.h) builds words from it for test programs.

// Field layouts.
enum class VfpuForm : std::uint8_t {
    Alu3,            // vd 6..0, vs 14..8, vt 22..16; size bits 15 and 7
    Alu2,            // vd, vs
    Alu1,            // vd
    AluSource,       // vs only
    Compare,         // condition 3..0, vs, vt
    Imm5,            // vd, vs, 5-bit immediate 20..16 (scale or rotation code)
    Cmov,            // vd, vs, CC bit number 18..16
    Const,           // vd, constant index 20..16
    Wrap,            // vd, vs, 8-bit immediate 23..16
    Imm16,           // register 22..16, 16-bit immediate 15..0
    Prefix,          // 24-bit immediate
    LoadStoreSingle, // base 25..21, register (bits 1..0 << 5 | bits 20..16), offset 15..2
    LoadStoreQuad,   // base, register (bit 0 << 5 | bits 20..16), offset; bit 1 is part of the opcode (sv.q: wb)
    Transfer,        // rt 20..16, VFPU register 6..0 (bit 7 clear)
    ControlTransfer, // rt 20..16, control register 7..0 (128 and above)
    FromControl,     // vd 6..0, control register 15..8
    ToControl,       // control register 7..0, vs 14..8
    Branch,          // CC bit 20..18, word offset 15..0
    Fixed,           // no operand
};

// How many lanes an operand has, relative to the instruction's lane count n (its size suffix).
enum class VfpuLanesOf : std::uint8_t {
    None,
    Size,       // n lanes
    Single,     // one register
    Double,     // 2n lanes
    Half,       // n / 2 lanes
    Four,       // four lanes
    SizeMinus1, // n - 1 lanes (the vector of the homogeneous transforms)
    Matrix,     // n x n matrix
};

// What translated code does with the instruction.
enum class VfpuRoute : std::uint8_t {
    Inline, // lowered in place
    Helper, // a call of the named helper routine
    Fault,  // not lowered: the instruction's fault text
};

struct VfpuInstruction {
    const char* name;      // mnemonic without the size suffix (loads and stores carry theirs: "lv.q")
    std::uint32_t match;   // the word with every field zero and no size bits
    std::uint32_t mask;    // bits that identify the instruction, the size bits included
    std::uint8_t sizes;    // size suffixes accepted: bit n - 1 for n lanes; 0 = no suffix
    bool size_bits;        // the suffix is encoded in bits 15 and 7
    std::int8_t size_bias; // the size bits encode n + size_bias lanes (-1 for the homogeneous transforms)
    VfpuForm form;
    VfpuLanesOf vd, vs, vt; // lanes of the register operands (None where the form has no such operand)
    VfpuRoute route;
    const char* helper;    // the routine for VfpuRoute::Helper
    std::int8_t helper_op; // its sub-operation or flag argument, -1 when it takes none
};

// The whole table, in opcode order.
std::span<const VfpuInstruction> vfpu_instructions();

// The size code of n lanes in bits 15 and 7.
constexpr std::uint32_t vfpu_size_bits(unsigned lanes) {
    const unsigned c = lanes - 1;
    return ((c & 1) << 7) | ((c & 2) << 14);
}
// The lane count that the size bits of a word encode.
constexpr unsigned vfpu_size_lanes(std::uint32_t word) { return (((word >> 14) & 2) | ((word >> 7) & 1)) + 1; }

// Decoded fields of one VFPU word.
struct VfpuFields {
    std::uint32_t vd = 0, vs = 0, vt = 0; // register numbers (loads and stores use vt)
    std::uint32_t vc = 0;                 // control register number (128 and above)
    std::uint32_t rt = 0;                 // general register of a transfer, base of a load or store
    std::int32_t offset = 0;              // byte offset of a load or store, word offset of a branch
    std::uint32_t imm = 0;                // condition, CC bit, scale, rotation code, constant index, imm8/16/24
    bool write_back = false;              // sv.q with the write-back hint
};

struct VfpuDecoded {
    const VfpuInstruction* instruction = nullptr; // null: no instruction has this word
    unsigned lanes = 0;                           // n, from the size suffix (1 for forms without one)
    VfpuFields fields;
};

// True for the primary opcodes that hold VFPU instructions, COP2 (0x12) included.
bool vfpu_primary(std::uint32_t word);

// Decodes a VFPU word; instruction is null when no instruction occupies it.
VfpuDecoded vfpu_decode(std::uint32_t word);

// The lane count of an operand of an instruction with n lanes.
unsigned vfpu_operand_lanes(VfpuLanesOf kind, unsigned n);

// The fault text translated code raises for a VFPU word that is not lowered (an instruction routed to Fault or an
// encoding that no instruction occupies); null when the word is lowered or not a VFPU word.
const char* vfpu_fault_text(std::uint32_t word);

// Finds an instruction by its mnemonic without the size suffix ("vadd", "lv.q"); null when unknown.
const VfpuInstruction* vfpu_find_instruction(std::string_view name);

// The word of one instruction with n lanes and its fields; throws Error when n or a field does not fit.
std::uint32_t vfpu_encode(const VfpuInstruction& instruction, unsigned lanes, const VfpuFields& fields);

} // namespace orvix
