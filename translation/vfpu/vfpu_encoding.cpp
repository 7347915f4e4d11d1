/*
 * Describes VFPU instruction words in one constant table and uses it in both directions.
 * vfpu_decode scans the rows for the first that fits a word, then pulls the operands out according
 * to the row's form; vfpu_encode starts from a row and puts checked operands back into the same
 * bit positions. The two switches on the form therefore have to change together. vfpu_fault_text
 * builds on the decoder and the row's route to tell which words have no lowering. The table is the
 * only shared state and is not modified, so calls need no order, and pointers to rows stay valid
 * for the whole run.
 */
#include "translation/vfpu/vfpu_encoding.h"

#include <string>

#include "base/error.h"

namespace orvix {

namespace {

using F = VfpuForm;
using L = VfpuLanesOf;
using R = VfpuRoute;

// One bit per permitted lane count, bit n - 1 for n lanes, so that sizes & (1u << (lanes - 1))
// tests a count. PTQ is 14: two, three or four lanes, but not one.
constexpr std::uint8_t S = 1, P = 2, T = 4, Q = 8, SPTQ = S | P | T | Q, PTQ = P | T | Q;

// A row whose word carries its lane count in the size bits. The mask has to cover those bits (15
// and 7), because vfpu_decode compares them along with the rest. The match is given with them
// clear.
constexpr VfpuInstruction sized(const char* name, std::uint32_t match, std::uint32_t mask, std::uint8_t sizes, F form,
                                L vd, L vs, L vt, R route = R::Inline, const char* helper = nullptr,
                                std::int8_t op = -1) {
    return {name, match, mask, sizes, true, 0, form, vd, vs, vt, route, helper, op};
}
// A row without size bits. With sizes 0, vfpu_decode reports one lane and vfpu_encode accepts
// whatever count it is given.
constexpr VfpuInstruction plain(const char* name, std::uint32_t match, std::uint32_t mask, F form, L vd, L vs, L vt,
                                R route = R::Inline) {
    return {name, match, mask, 0, false, 0, form, vd, vs, vt, route, nullptr, -1};
}
// The bias of -1 means that the word holds one lane less than the instruction works on: vhtfm3 has
// three lanes but the size bits of two. That is what separates it from vtfm3, which has the same
// match. The vt operand is one lane short as well.
constexpr VfpuInstruction homogeneous(const char* name, std::uint32_t match, std::uint8_t sizes) {
    return {name,    match,     0xFF808080,    sizes,     true,    -1, F::Alu3,
            L::Size, L::Matrix, L::SizeMinus1, R::Inline, nullptr, -1};
}

// Leaves free the three 7-bit register fields: vt in 22..16, vs in 14..8 and vd in 6..0.
constexpr std::uint32_t alu = 0xFF808080;  // sub-operation and size
constexpr std::uint32_t fn = 0xFFFF8080;   // 0x34 sub-operation 0 with its function in the vt field
// The vs field must be zero here, so a word with other bits there does not decode as one of these
// rows.
constexpr std::uint32_t fn_d = 0xFFFFFF80; // the same with no vs operand

// The first fitting row wins in vfpu_decode, so a new row must not take words from a later one.
// Rows may share match and mask if their lane counts keep them apart: under 0xF2800000 three lanes
// mean vcrsp and four mean vqmul. Rows routed to Fault still decode and encode; vfpu_fault_text is
// what singles them out. The masks of the quad loads and stores matter beyond matching, since
// 0xFC000000 marks the one that has a write-back bit.
const VfpuInstruction table[] = {
    // 0x18
    sized("vadd", 0x60000000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size),
    sized("vsub", 0x60800000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size),
    sized("vsbn", 0x61000000, alu, S, F::Alu3, L::Single, L::Single, L::Single, R::Fault),
    sized("vdiv", 0x63800000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size),
    // 0x19
    sized("vmul", 0x64000000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size),
    sized("vdot", 0x64800000, alu, PTQ, F::Alu3, L::Single, L::Size, L::Size),
    sized("vscl", 0x65000000, alu, PTQ, F::Alu3, L::Size, L::Size, L::Single),
    sized("vhdp", 0x66000000, alu, PTQ, F::Alu3, L::Single, L::Size, L::Size, R::Helper,
          "vfpu_homogeneous_dot_product"),
    sized("vcrs", 0x66800000, alu, T, F::Alu3, L::Size, L::Size, L::Size),
    sized("vdet", 0x67000000, alu, P, F::Alu3, L::Single, L::Size, L::Size),
    // 0x1B
    sized("vcmp", 0x6C000000, 0xFF8080F0, SPTQ, F::Compare, L::None, L::Size, L::Size),
    sized("vmin", 0x6D000000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size, R::Helper, "vfpu_min_max", 0),
    sized("vmax", 0x6D800000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size, R::Helper, "vfpu_min_max", 1),
    sized("vscmp", 0x6E800000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size, R::Helper, "vfpu_compare_set", 5),
    sized("vsge", 0x6F000000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size, R::Helper, "vfpu_compare_set", 6),
    sized("vslt", 0x6F800000, alu, SPTQ, F::Alu3, L::Size, L::Size, L::Size, R::Helper, "vfpu_compare_set", 7),
    // 0x34, sub-operation 0: the function in bits 22..16
    sized("vmov", 0xD0000000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vabs", 0xD0010000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vneg", 0xD0020000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vidt", 0xD0030000, fn_d, P | Q, F::Alu1, L::Size, L::None, L::None),
    sized("vsat0", 0xD0040000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vsat1", 0xD0050000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vzero", 0xD0060000, fn_d, SPTQ, F::Alu1, L::Size, L::None, L::None),
    sized("vone", 0xD0070000, fn_d, SPTQ, F::Alu1, L::Size, L::None, L::None),
    sized("vrcp", 0xD0100000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vrsq", 0xD0110000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vsin", 0xD0120000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vcos", 0xD0130000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vexp2", 0xD0140000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vlog2", 0xD0150000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vsqrt", 0xD0160000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vasin", 0xD0170000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vnrcp", 0xD0180000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vnsin", 0xD01A0000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vrexp2", 0xD01C0000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    sized("vrnds", 0xD0200000, 0xFFFF80FF, S, F::AluSource, L::None, L::Single, L::None, R::Fault),
    sized("vrndi", 0xD0210000, fn_d, SPTQ, F::Alu1, L::Size, L::None, L::None, R::Fault),
    sized("vrndf1", 0xD0220000, fn_d, SPTQ, F::Alu1, L::Size, L::None, L::None, R::Fault),
    sized("vrndf2", 0xD0230000, fn_d, SPTQ, F::Alu1, L::Size, L::None, L::None, R::Fault),
    sized("vf2h", 0xD0320000, fn, P | Q, F::Alu2, L::Half, L::Size, L::None, R::Helper, "vfpu_float_to_half"),
    sized("vh2f", 0xD0330000, fn, S | P, F::Alu2, L::Double, L::Size, L::None, R::Helper, "vfpu_half_to_float"),
    sized("vsbz", 0xD0360000, fn, S, F::Alu2, L::Single, L::Single, L::None),
    sized("vlgb", 0xD0370000, fn, S, F::Alu2, L::Single, L::Single, L::None),
    sized("vuc2i", 0xD0380000, fn, S, F::Alu2, L::Four, L::Single, L::None, R::Helper, "vfpu_unpack_integers", 0),
    sized("vc2i", 0xD0390000, fn, S, F::Alu2, L::Four, L::Single, L::None, R::Helper, "vfpu_unpack_integers", 1),
    sized("vus2i", 0xD03A0000, fn, S | P, F::Alu2, L::Double, L::Size, L::None, R::Helper, "vfpu_unpack_integers", 2),
    sized("vs2i", 0xD03B0000, fn, S | P, F::Alu2, L::Double, L::Size, L::None, R::Helper, "vfpu_unpack_integers", 3),
    sized("vi2uc", 0xD03C0000, fn, Q, F::Alu2, L::Single, L::Size, L::None),
    sized("vi2c", 0xD03D0000, fn, Q, F::Alu2, L::Single, L::Size, L::None),
    sized("vi2us", 0xD03E0000, fn, P | Q, F::Alu2, L::Half, L::Size, L::None),
    sized("vi2s", 0xD03F0000, fn, P | Q, F::Alu2, L::Half, L::Size, L::None),
    sized("vsrt1", 0xD0400000, fn, Q, F::Alu2, L::Size, L::Size, L::None),
    sized("vsrt2", 0xD0410000, fn, Q, F::Alu2, L::Size, L::Size, L::None),
    sized("vbfy1", 0xD0420000, fn, P | Q, F::Alu2, L::Size, L::Size, L::None),
    sized("vbfy2", 0xD0430000, fn, Q, F::Alu2, L::Size, L::Size, L::None),
    sized("vocp", 0xD0440000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None, R::Helper, "vfpu_complement"),
    sized("vsocp", 0xD0450000, fn, S | P, F::Alu2, L::Double, L::Size, L::None),
    sized("vfad", 0xD0460000, fn, PTQ, F::Alu2, L::Single, L::Size, L::None, R::Helper, "vfpu_funnel_add_or_average",
          0),
    sized("vavg", 0xD0470000, fn, PTQ, F::Alu2, L::Single, L::Size, L::None, R::Helper, "vfpu_funnel_add_or_average",
          1),
    sized("vsrt3", 0xD0480000, fn, Q, F::Alu2, L::Size, L::Size, L::None),
    sized("vsrt4", 0xD0490000, fn, Q, F::Alu2, L::Size, L::Size, L::None),
    sized("vsgn", 0xD04A0000, fn, SPTQ, F::Alu2, L::Size, L::Size, L::None),
    plain("vmfvc", 0xD0500000, 0xFFFF0080, F::FromControl, L::Single, L::None, L::None),
    plain("vmtvc", 0xD0510000, 0xFFFF8000, F::ToControl, L::None, L::Single, L::None),
    sized("vt4444", 0xD0590000, fn, Q, F::Alu2, L::Half, L::Size, L::None),
    sized("vt5551", 0xD05A0000, fn, Q, F::Alu2, L::Half, L::Size, L::None),
    sized("vt5650", 0xD05B0000, fn, Q, F::Alu2, L::Half, L::Size, L::None),
    sized("vcst", 0xD0600000, 0xFFE0FF80, SPTQ, F::Const, L::Size, L::None, L::None),
    // 0x34, sub-operations 4 and 5: bits 22..21 select the instruction
    sized("vf2in", 0xD2000000, 0xFFE08080, SPTQ, F::Imm5, L::Size, L::Size, L::None),
    sized("vf2iz", 0xD2200000, 0xFFE08080, SPTQ, F::Imm5, L::Size, L::Size, L::None),
    sized("vf2iu", 0xD2400000, 0xFFE08080, SPTQ, F::Imm5, L::Size, L::Size, L::None),
    sized("vf2id", 0xD2600000, 0xFFE08080, SPTQ, F::Imm5, L::Size, L::Size, L::None),
    sized("vi2f", 0xD2800000, 0xFFE08080, SPTQ, F::Imm5, L::Size, L::Size, L::None),
    sized("vcmovt", 0xD2A00000, 0xFFF88080, SPTQ, F::Cmov, L::Size, L::Size, L::None, R::Fault),
    sized("vcmovf", 0xD2A80000, 0xFFF88080, SPTQ, F::Cmov, L::Size, L::Size, L::None, R::Fault),
    // 0x34, sub-operations 6 and 7: the 8-bit immediate overlaps bit 23
    sized("vwbn", 0xD3000000, 0xFF008080, S, F::Wrap, L::Single, L::Single, L::None, R::Fault),
    // 0x37
    plain("vpfxs", 0xDC000000, 0xFF000000, F::Prefix, L::None, L::None, L::None),
    plain("vpfxt", 0xDD000000, 0xFF000000, F::Prefix, L::None, L::None, L::None),
    plain("vpfxd", 0xDE000000, 0xFF000000, F::Prefix, L::None, L::None, L::None),
    {"viim", 0xDF000000, 0xFF800000, S, false, 0, F::Imm16, L::Single, L::None, L::None, R::Inline, nullptr, -1},
    {"vfim", 0xDF800000, 0xFF800000, S, false, 0, F::Imm16, L::Single, L::None, L::None, R::Inline, nullptr, -1},
    // 0x3C
    sized("vmmul", 0xF0000000, alu, PTQ, F::Alu3, L::Matrix, L::Matrix, L::Matrix),
    homogeneous("vhtfm2", 0xF0800000, P),
    sized("vtfm2", 0xF0800000, alu, P, F::Alu3, L::Size, L::Matrix, L::Size),
    homogeneous("vhtfm3", 0xF1000000, T),
    sized("vtfm3", 0xF1000000, alu, T, F::Alu3, L::Size, L::Matrix, L::Size),
    homogeneous("vhtfm4", 0xF1800000, Q),
    sized("vtfm4", 0xF1800000, alu, Q, F::Alu3, L::Size, L::Matrix, L::Size),
    sized("vmscl", 0xF2000000, alu, PTQ, F::Alu3, L::Matrix, L::Matrix, L::Single, R::Helper, "vfpu_matrix_scale"),
    sized("vcrsp", 0xF2800000, alu, T, F::Alu3, L::Size, L::Size, L::Size, R::Helper, "vfpu_cross_or_quat_product"),
    sized("vqmul", 0xF2800000, alu, Q, F::Alu3, L::Size, L::Size, L::Size, R::Helper, "vfpu_cross_or_quat_product"),
    sized("vmmov", 0xF3800000, fn, PTQ, F::Alu2, L::Matrix, L::Matrix, L::None, R::Helper, "vfpu_matrix_move"),
    sized("vmidt", 0xF3830000, fn_d, PTQ, F::Alu1, L::Matrix, L::None, L::None, R::Helper, "vfpu_matrix_init", 3),
    sized("vmzero", 0xF3860000, fn_d, PTQ, F::Alu1, L::Matrix, L::None, L::None, R::Helper, "vfpu_matrix_init", 6),
    sized("vmone", 0xF3870000, fn_d, PTQ, F::Alu1, L::Matrix, L::None, L::None, R::Helper, "vfpu_matrix_init", 7),
    sized("vrot", 0xF3A00000, 0xFFE08080, PTQ, F::Imm5, L::Size, L::Single, L::None, R::Helper, "vfpu_rotate"),
    // 0x3F
    plain("vnop", 0xFFFF0000, 0xFFFFFFFF, F::Fixed, L::None, L::None, L::None),
    plain("vsync", 0xFFFF0320, 0xFFFFFFFF, F::Fixed, L::None, L::None, L::None),
    plain("vflush", 0xFFFF040D, 0xFFFFFFFF, F::Fixed, L::None, L::None, L::None),
    // loads and stores
    plain("lv.s", 0xC8000000, 0xFC000000, F::LoadStoreSingle, L::None, L::None, L::Single),
    plain("sv.s", 0xE8000000, 0xFC000000, F::LoadStoreSingle, L::None, L::None, L::Single),
    plain("lvl.q", 0xD4000000, 0xFC000002, F::LoadStoreQuad, L::None, L::None, L::Four, R::Fault),
    plain("lvr.q", 0xD4000002, 0xFC000002, F::LoadStoreQuad, L::None, L::None, L::Four, R::Fault),
    plain("lv.q", 0xD8000000, 0xFC000002, F::LoadStoreQuad, L::None, L::None, L::Four),
    plain("svl.q", 0xF4000000, 0xFC000002, F::LoadStoreQuad, L::None, L::None, L::Four, R::Fault),
    plain("svr.q", 0xF4000002, 0xFC000002, F::LoadStoreQuad, L::None, L::None, L::Four, R::Fault),
    plain("sv.q", 0xF8000000, 0xFC000000, F::LoadStoreQuad, L::None, L::None, L::Four),
    // COP2 transfers and branches
    plain("mfv", 0x48600000, 0xFFE0FF80, F::Transfer, L::Single, L::None, L::None),
    plain("mfvc", 0x48600080, 0xFFE0FF80, F::ControlTransfer, L::None, L::None, L::None),
    plain("mtv", 0x48E00000, 0xFFE0FF80, F::Transfer, L::Single, L::None, L::None),
    plain("mtvc", 0x48E00080, 0xFFE0FF80, F::ControlTransfer, L::None, L::None, L::None),
    plain("bvf", 0x49000000, 0xFFE30000, F::Branch, L::None, L::None, L::None),
    plain("bvt", 0x49010000, 0xFFE30000, F::Branch, L::None, L::None, L::None),
    plain("bvfl", 0x49020000, 0xFFE30000, F::Branch, L::None, L::None, L::None),
    plain("bvtl", 0x49030000, 0xFFE30000, F::Branch, L::None, L::None, L::None),
};

// Turns the instruction's lane count into the one its size bits express, 3 into 2 for vhtfm3. The
// sum is done in int because the bias can be negative; vfpu_decode undoes it by subtracting.
std::uint32_t encoded_lanes(const VfpuInstruction& insn, unsigned lanes) {
    return static_cast<std::uint32_t>(static_cast<int>(lanes) + insn.size_bias);
}

// The full match word of an instruction with n lanes.
std::uint32_t flavour_match(const VfpuInstruction& insn, unsigned lanes) {
    // Rows without size bits ignore the lane count, so their match is already the whole fixed
    // part.
    return insn.size_bits ? insn.match | vfpu_size_bits(encoded_lanes(insn, lanes)) : insn.match;
}

// The narrowing to 16 bits drops the upper half of the word, so callers may pass the word
// unmasked. 0xFFFC gives -4.
std::int32_t sign_extend16(std::uint32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Puts the mnemonic in front of the message. Being noreturn, it lets the checks below run on
// without an else.
[[noreturn]] void encode_error(const VfpuInstruction& insn, const std::string& what) {
    throw Error(std::string("VFPU encoder: ") + insn.name + ": " + what);
}

// A number above 0x7F would spill into the bit over its field: 0x80 as vd sets bit 7 and as vs bit
// 15, both size bits, while as vt it sets bit 23 of the sub-operation.
void check_register(const VfpuInstruction& insn, const char* operand, std::uint32_t r) {
    if (r > 0x7F)
        encode_error(insn, std::string(operand) + " " + std::to_string(r) + " is not a register number");
}

// The limit itself is allowed.
void check_range(const VfpuInstruction& insn, const char* what, std::uint32_t value, std::uint32_t limit) {
    if (value > limit)
        encode_error(insn, std::string(what) + " " + std::to_string(value) + " is above " + std::to_string(limit));
}

} // namespace

// The span views the static table, so it and pointers into it do not expire.
std::span<const VfpuInstruction> vfpu_instructions() { return table; }

// Looks at the top six bits alone. A true result says that the word lies in VFPU opcode space, not
// that a row of the table fits it; vfpu_fault_text relies on that difference.
bool vfpu_primary(std::uint32_t word) {
    switch (word >> 26) {
    case 0x12:
    case 0x18:
    case 0x19:
    case 0x1B:
    case 0x34:
    case 0x37:
    case 0x3C:
    case 0x3F:
    case 0x32:
    case 0x35:
    case 0x36:
    case 0x3A:
    case 0x3D:
    case 0x3E: return true;
    default: return false;
    }
}

// Gives the lanes of one operand of an n-lane instruction. Matrix yields n, the side, and not n *
// n. The results stay within 1 to 4 because the table limits the sizes: rows with Double stop at
// two lanes, rows with Half start at two, and rows with SizeMinus1 do too.
unsigned vfpu_operand_lanes(VfpuLanesOf kind, unsigned n) {
    switch (kind) {
    case L::None: return 0;
    case L::Size:
    case L::Matrix: return n;
    case L::Single: return 1;
    case L::Double: return 2 * n;
    case L::Half: return n / 2;
    case L::Four: return 4;
    case L::SizeMinus1: return n - 1;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

// Finds the row first and reads the operands second. If no row fits, the instruction pointer stays
// null and the fields keep their defaults, so callers must test the pointer before using the rest.
VfpuDecoded vfpu_decode(std::uint32_t word) {
    VfpuDecoded out;
    for (const VfpuInstruction& insn : table) {
        unsigned lanes = 1;
        if (insn.size_bits) {
            // The word's own size bits are merged into the match, so this comparison passes for
            // any size. Whether the row permits that size is decided below.
            if ((word & insn.mask) != (insn.match | (word & vfpu_size_bits(4))))
                continue;
            const unsigned encoded = vfpu_size_lanes(word);
            lanes = static_cast<unsigned>(static_cast<int>(encoded) - insn.size_bias);
            // The upper bound must be tested before the shift. With a bias of -1, size bits for
            // four lanes give 5: the vhtfm4 row is passed over and the scan goes on to vtfm4,
            // which accepts the same word.
            if (lanes < 1 || lanes > 4 || !(insn.sizes & (1u << (lanes - 1))))
                continue;
        } else if ((word & insn.mask) != insn.match) {
            continue;
        }
        out.instruction = &insn;
        out.lanes = lanes;
        break;
    }
    if (!out.instruction)
        return out;
    VfpuFields& f = out.fields;
    switch (out.instruction->form) {
    // The three forms nest, so Alu3 reads vt and falls through to vs and vd, and Alu2 enters one
    // step later.
    case F::Alu3: f.vt = (word >> 16) & 0x7F; [[fallthrough]];
    case F::Alu2: f.vs = (word >> 8) & 0x7F; [[fallthrough]];
    case F::Alu1: f.vd = word & 0x7F; break;
    case F::AluSource: f.vs = (word >> 8) & 0x7F; break;
    // There is no destination register; its low four bits hold the condition, and the mask of vcmp
    // requires bits 6..4 to be zero.
    case F::Compare:
        f.vt = (word >> 16) & 0x7F;
        f.vs = (word >> 8) & 0x7F;
        f.imm = word & 0xF;
        break;
    case F::Imm5:
        f.imm = (word >> 16) & 0x1F;
        f.vs = (word >> 8) & 0x7F;
        f.vd = word & 0x7F;
        break;
    // Three bits only: bit 19 above them is part of the match and tells vcmovf from vcmovt.
    case F::Cmov:
        f.imm = (word >> 16) & 7;
        f.vs = (word >> 8) & 0x7F;
        f.vd = word & 0x7F;
        break;
    case F::Const:
        f.imm = (word >> 16) & 0x1F;
        f.vd = word & 0x7F;
        break;
    case F::Wrap:
        f.imm = (word >> 16) & 0xFF;
        f.vs = (word >> 8) & 0x7F;
        f.vd = word & 0x7F;
        break;
    // The immediate fills the low half, so vd sits where other forms have vt. The 16 bits are kept
    // raw, without sign extension or conversion.
    case F::Imm16:
        f.vd = (word >> 16) & 0x7F;
        f.imm = word & 0xFFFF;
        break;
    case F::Prefix: f.imm = word & 0xFFFFFF; break;
    case F::LoadStoreSingle:
        f.rt = (word >> 21) & 0x1F;
        // The register number is split: its low five bits are in 20..16 and its top two in 1..0.
        // Register 0x45 is stored as 5 and 2. The offset is a multiple of 4, which leaves those
        // low bits free, and the mask 0xFFFC keeps them out of it.
        f.vt = ((word & 3) << 5) | ((word >> 16) & 0x1F);
        f.offset = sign_extend16(word & 0xFFFC);
        break;
    case F::LoadStoreQuad:
        f.rt = (word >> 21) & 0x1F;
        // Only bit 0 extends the register number here, since bit 1 has another use. Bit 6 of vt is
        // therefore zero in a decoded quad.
        f.vt = ((word & 1) << 5) | ((word >> 16) & 0x1F);
        f.offset = sign_extend16(word & 0xFFFC);
        // Bit 1 means write-back only where the mask leaves it open, as for sv.q. For svl.q and
        // svr.q the same bit is part of the match and selects the instruction.
        f.write_back = out.instruction->mask == 0xFC000000 && (word & 2);
        break;
    case F::Transfer:
        f.rt = (word >> 16) & 0x1F;
        f.vd = word & 0x7F;
        break;
    case F::ControlTransfer:
        f.rt = (word >> 16) & 0x1F;
        // Takes in bit 7, which the match requires to be set, so the number comes out as 128 to
        // 255. In Transfer that bit is clear and the low seven bits name a vector register.
        f.vc = word & 0xFF;
        break;
    case F::FromControl:
        f.vc = (word >> 8) & 0xFF;
        f.vd = word & 0x7F;
        break;
    case F::ToControl:
        f.vs = (word >> 8) & 0x7F;
        f.vc = word & 0xFF;
        break;
    case F::Branch:
        // The offset is left as encoded, neither scaled nor added to an address.
        f.imm = (word >> 18) & 7;
        f.offset = sign_extend16(word);
        break;
    case F::Fixed: break;
    }
    return out;
}

// Null has two meanings: the word is not in VFPU opcode space, or it has a row that is lowered. A
// Fault row and a word with no row at all both get a text.
const char* vfpu_fault_text(std::uint32_t word) {
    if (!vfpu_primary(word))
        return nullptr;
    const VfpuDecoded decoded = vfpu_decode(word);
    if (decoded.instruction && decoded.instruction->route != R::Fault)
        return nullptr;
    // The text depends on the primary opcode and not on the row, so vsbn (0x61000000) gives "vfpu0
    // not lowered yet", as an unassigned sub-operation of 0x18 does.
    switch (word >> 26) {
    case 0x12: return "cop2/vfpu not lowered yet";
    case 0x18: return "vfpu0 not lowered yet";
    case 0x19: return "vfpu1 not lowered yet";
    case 0x1B: return "vfpu3 not lowered yet";
    case 0x34: return "vfpu4 not lowered yet";
    case 0x37: return "vfpu5 not lowered yet";
    case 0x3C: return "vfpu6 not lowered yet";
    case 0x3F: return "vfpu7 not lowered yet";
    default: return "vfpu not lowered yet"; // the load and store opcodes
    }
}

// The name must match exactly, in lower case. Arithmetic names carry no lane suffix, so the count
// goes to vfpu_encode separately, while a name such as lv.q includes it. An unknown name gives
// null.
const VfpuInstruction* vfpu_find_instruction(std::string_view name) {
    for (const VfpuInstruction& insn : table)
        if (name == insn.name)
            return &insn;
    return nullptr;
}

// Builds the word from the row's fixed bits and the fields its form uses; other fields are ignored
// without a check. Anything that does not fit throws Error, so a value is not cut down to its
// field silently.
std::uint32_t vfpu_encode(const VfpuInstruction& insn, unsigned lanes, const VfpuFields& f) {
    // This also covers viim and vfim, which permit one lane although they have no size bits. Rows
    // with sizes 0 skip the check.
    if (insn.sizes != 0) {
        if (lanes < 1 || lanes > 4 || !(insn.sizes & (1u << (lanes - 1))))
            encode_error(insn, "no form with " + std::to_string(lanes) + " lanes");
    }
    // A count of 0 gets this far only for rows with sizes 0, whose match does not depend on it.
    std::uint32_t word = flavour_match(insn, lanes == 0 ? 1 : lanes);
    const auto regs = [&](bool d, bool s, bool t) {
        if (d)
            check_register(insn, "vd", f.vd);
        if (s)
            check_register(insn, "vs", f.vs);
        if (t)
            check_register(insn, "vt", f.vt);
        // The 7-bit fields leave bits 15 and 7 alone, where flavour_match has already put the
        // size.
        word |= (t ? f.vt << 16 : 0) | (s ? f.vs << 8 : 0) | (d ? f.vd : 0);
    };
    // Shared by both load and store forms. It places the low five register bits; the caller adds
    // the upper ones, which differ between single and quad.
    const auto offset14 = [&]() {
        // The low two bits of the offset have no room in the word, because register and write-back
        // bits occupy them. 32764 is the largest multiple of 4 that a signed 16-bit value holds.
        if (f.offset < -32768 || f.offset > 32764 || (f.offset & 3))
            encode_error(insn, "offset " + std::to_string(f.offset) + " is not a multiple of 4 in -32768..32764");
        check_range(insn, "base register", f.rt, 31);
        check_register(insn, "vt", f.vt);
        word |= f.rt << 21 | (f.vt & 0x1F) << 16 | (static_cast<std::uint32_t>(f.offset) & 0xFFFC);
    };
    switch (insn.form) {
    case F::Alu3: regs(true, true, true); break;
    case F::Alu2: regs(true, true, false); break;
    case F::Alu1: regs(true, false, false); break;
    case F::AluSource: regs(false, true, false); break;
    case F::Compare:
        check_range(insn, "condition", f.imm, 15);
        regs(false, true, true);
        word |= f.imm;
        break;
    case F::Imm5:
        // 32 would set bit 21 and turn vf2in into vf2iz.
        check_range(insn, "immediate", f.imm, 31);
        regs(true, true, false);
        word |= f.imm << 16;
        break;
    case F::Cmov:
        // 8 would set bit 19 and turn vcmovt into vcmovf.
        check_range(insn, "CC bit", f.imm, 7);
        regs(true, true, false);
        word |= f.imm << 16;
        break;
    case F::Const:
        // Bit 21 is already set in the match of vcst, so an unchecked 32 would come out as
        // constant 0.
        check_range(insn, "constant", f.imm, 31);
        regs(true, false, false);
        word |= f.imm << 16;
        break;
    case F::Wrap:
        check_range(insn, "immediate", f.imm, 255);
        regs(true, true, false);
        word |= f.imm << 16;
        break;
    case F::Imm16:
        check_range(insn, "immediate", f.imm, 0xFFFF);
        check_register(insn, "vd", f.vd);
        word |= f.vd << 16 | f.imm;
        break;
    case F::Prefix:
        // The immediate takes up everything below the opcode byte, which alone tells the three
        // prefix instructions apart.
        check_range(insn, "prefix", f.imm, 0xFFFFFF);
        word |= f.imm;
        break;
    case F::LoadStoreSingle:
        offset14();
        // offset14 has limited vt to 0x7F, so this adds at most 3, in bits 1..0.
        word |= f.vt >> 5;
        break;
    case F::LoadStoreQuad:
        // Bit 6 of the number has no place in a quad word and would be lost.
        if (f.vt & 0x40)
            encode_error(insn, "a quad register cannot start at row or column 2");
        offset14();
        word |= (f.vt >> 5) & 1;
        if (f.write_back) {
            // The test mirrors the one in vfpu_decode. Setting bit 1 on svl.q would make it svr.q.
            if (insn.mask != 0xFC000000)
                encode_error(insn, "no write-back form");
            word |= 2;
        }
        break;
    case F::Transfer:
        check_range(insn, "rt", f.rt, 31);
        check_register(insn, "vd", f.vd);
        word |= f.rt << 16 | f.vd;
        break;
    case F::ControlTransfer:
        check_range(insn, "rt", f.rt, 31);
        // The low bound keeps bit 7 set, as the match has it. Without the check, 5 would be merged
        // with that bit and come out as 133.
        if (f.vc < 128 || f.vc > 255)
            encode_error(insn, "control register " + std::to_string(f.vc) + " is not 128..255");
        word |= f.rt << 16 | f.vc;
        break;
    case F::FromControl:
        if (f.vc < 128 || f.vc > 255)
            encode_error(insn, "control register " + std::to_string(f.vc) + " is not 128..255");
        check_register(insn, "vd", f.vd);
        // The top bit of the control number lands in bit 15, which the mask of vmfvc leaves open
        // for it.
        word |= f.vc << 8 | f.vd;
        break;
    case F::ToControl:
        if (f.vc < 128 || f.vc > 255)
            encode_error(insn, "control register " + std::to_string(f.vc) + " is not 128..255");
        // A vs within 0x7F keeps bit 15 clear, as the mask of vmtvc demands.
        check_register(insn, "vs", f.vs);
        word |= f.vs << 8 | f.vc;
        break;
    case F::Branch:
        check_range(insn, "CC bit", f.imm, 7);
        // Unlike a load offset, this need not be a multiple of 4, and the full signed 16-bit range
        // is allowed. -1 is stored as 0xFFFF.
        if (f.offset < -32768 || f.offset > 32767)
            encode_error(insn, "branch offset " + std::to_string(f.offset) + " does not fit 16 bits");
        word |= f.imm << 18 | (static_cast<std::uint32_t>(f.offset) & 0xFFFF);
        break;
    // The match is the complete word, so there is nothing to add.
    case F::Fixed: break;
    }
    return word;
}

} // namespace orvix
