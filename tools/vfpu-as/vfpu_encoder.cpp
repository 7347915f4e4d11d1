/*
 * Rewrites assembly text line by line: a line with a VFPU instruction becomes a .word holding its
 * encoding, and other lines are copied. vfpu_assemble_source isolates the instruction and hands it
 * to vfpu_assemble, which looks it up, splits the operands and lets the instruction's form choose
 * the parsers that fill a VfpuFields for vfpu_encode. The operand parsers receive the whole line
 * for use in error messages and report bad input by throwing through fail. Nothing is remembered
 * from line to line, so labels are kept as text but not resolved.
 */
#include "tools/vfpu-as/vfpu_encoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format_hex.h"
#include "translation/vfpu/vfpu_convert.h"
#include "translation/vfpu/vfpu_encoding.h"

namespace orvix {

namespace {

// Being noreturn, it can end a function that must return a value, as gpr and the prefix lane
// parsers do.
[[noreturn]] void fail(std::string_view line, const std::string& what) {
    throw Error("VFPU assembler: " + what + " in \"" + std::string(line) + "\"");
}

// The carriage return is dropped at the end alone, where lines of a CRLF file carry it. The result
// is a view into the same text, not a copy.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Accepts an optional sign and a decimal or 0x number of magnitude up to 0xFFFFFFFF. On failure it
// returns false and leaves out untouched, so callers can try another reading.
bool parse_integer(std::string_view text, std::int64_t& out) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A lone "0x" keeps base 10 and then fails at the x. A leading zero does not mean octal: "010"
    // is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    std::uint64_t value = 0;
    // from_chars stops at the first character it cannot use, so the end is compared to reject
    // "12abc". It takes no sign for an unsigned type, which rejects "--5".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull)
        return false;
    // The value is widened before the sign is applied, so "-1" gives -1 and not 0xFFFFFFFF, and
    // range checks in the callers see the true number.
    out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
}

std::int64_t integer(std::string_view line, std::string_view text) {
    std::int64_t v = 0;
    if (!parse_integer(text, v))
        fail(line, "\"" + std::string(text) + "\" is not a number");
    return v;
}

// The position in the table is the register number.
const char* const gpr_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Names are tried before numbers and the dollar sign is optional: "$t0", "t0", "$8" and "8" give
// 8.
std::uint32_t gpr(std::string_view line, std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '$')
        text.remove_prefix(1);
    for (std::uint32_t i = 0; i < 32; ++i)
        if (text == gpr_names[i])
            return i;
    std::int64_t v = 0;
    if (parse_integer(text, v) && v >= 0 && v < 32)
        return static_cast<std::uint32_t>(v);
    fail(line, "\"" + std::string(text) + "\" is not a general register");
}

// The dollar sign is required here, unlike in gpr, and the number is the full one: "$131" gives
// 131, while "$3" is refused.
std::uint32_t control_register(std::string_view line, std::string_view text) {
    text = trim(text);
    if (text.empty() || text.front() != '$')
        fail(line, "\"" + std::string(text) + "\" is not a control register");
    const std::int64_t v = integer(line, text.substr(1));
    if (v < 128 || v > 255)
        fail(line, "control register " + std::to_string(v) + " is not 128..255");
    return static_cast<std::uint32_t>(v);
}

// The position is the condition code that the compare form stores, so the order must not change.
const char* const condition_names[16] = {"FL", "EQ", "LT", "LE", "TR", "NE", "GE", "GT",
                                         "EZ", "EN", "EI", "ES", "NZ", "NN", "NI", "NS"};

// The position is the constant's number: VFPU_PI is 9.
const char* const constant_names[20] = {"",          "VFPU_HUGE",  "VFPU_SQRT2",    "VFPU_SQRT1_2", "VFPU_2_SQRTPI",
                                        "VFPU_2_PI", "VFPU_1_PI",  "VFPU_PI_4",     "VFPU_PI_2",    "VFPU_PI",
                                        "VFPU_E",    "VFPU_LOG2E", "VFPU_LOG10E",   "VFPU_LN2",     "VFPU_LN10",
                                        "VFPU_2PI",  "VFPU_PI_6",  "VFPU_LOG10TWO", "VFPU_LOG2TEN", "VFPU_SQRT3_2"};

// Returns the position of a matching name, else a number in 0..limit. Names are compared with
// case. With names null and count 0 just a number is accepted. limit may exceed the named range:
// the constants have names up to 19 but numbers up to 31.
std::uint32_t named_or_number(std::string_view line, std::string_view text, const char* const* names, unsigned count,
                              std::int64_t limit) {
    text = trim(text);
    // An entry whose first character is zero has no name and is skipped, so it can be chosen by
    // number alone.
    for (unsigned i = 0; i < count; ++i)
        if (names[i][0] != '\0' && text == names[i])
            return i;
    const std::int64_t v = integer(line, text);
    if (v < 0 || v > limit)
        fail(line, std::to_string(v) + " is out of range 0.." + std::to_string(limit));
    return static_cast<std::uint32_t>(v);
}

// Takes a register name or its raw 7-bit number. kind and n decide how many lanes a name must
// cover; a raw number is not checked against them. flip_row inverts bit 0x20, which tells row from
// column order, after either way of reading.
std::uint32_t vfpu_register(std::string_view line, std::string_view text, VfpuLanesOf kind, unsigned n,
                            bool flip_row = false) {
    text = trim(text);
    const unsigned lanes = vfpu_operand_lanes(kind, n);
    std::uint32_t r;
    // Register names start with a letter, so a leading digit settles which reading applies.
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        const std::int64_t v = integer(line, text);
        if (v < 0 || v > 0x7F)
            fail(line, std::to_string(v) + " is not a register number");
        r = static_cast<std::uint32_t>(v);
    } else {
        try {
            r = vfpu_register_number(text, lanes, kind == VfpuLanesOf::Matrix);
        } catch (const Error& e) {
            // The name parser does not know the source line, so its message is thrown again
            // through fail to add it.
            fail(line, e.what());
        }
    }
    return flip_row ? r ^ 0x20 : r;
}

// "off(base)"
void memory_operand(std::string_view line, std::string_view text, VfpuFields& f) {
    text = trim(text);
    const std::size_t open = text.find('(');
    // An empty operand has no parenthesis and stops at the first test, so back() is not called on
    // empty text.
    if (open == std::string_view::npos || text.back() != ')')
        fail(line, "expected offset(base)");
    // For "16($a0)" the offset is "16" and the base "$a0", which is register 4. "($a0)" has an
    // empty offset and means 0.
    const std::string_view off = trim(text.substr(0, open));
    f.offset = off.empty() ? 0 : static_cast<std::int32_t>(integer(line, off));
    f.rt = gpr(line, text.substr(open + 1, text.size() - open - 2));
}

// A half-precision immediate: a number with a point or exponent is a float converted to half, else the bits.
std::uint32_t half_immediate(std::string_view line, std::string_view text) {
    text = trim(text);
    // The digits of a hexadecimal number can include e, so "0x3E00" must be kept out of the float
    // branch. "1.0" and "1e3" are floats, while "15" is the bit pattern 15 and not the value 15.
    if (text.find_first_of(".eE") != std::string_view::npos && text.find("0x") == std::string_view::npos) {
        // strtof needs a terminating zero, which a string_view does not promise, hence the copy.
        // The end pointer then shows whether the whole text was used.
        const std::string s(text);
        char* end = nullptr;
        const float value = std::strtof(s.c_str(), &end);
        if (end != s.c_str() + s.size())
            fail(line, "\"" + s + "\" is not a number");
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return vfpu_float_bits_to_half_bits(bits);
    }
    const std::int64_t v = integer(line, text);
    if (v < 0 || v > 0xFFFF)
        fail(line, std::to_string(v) + " is not a 16-bit pattern");
    return static_cast<std::uint32_t>(v);
}

// Splits at commas without regard to brackets. Blank text gives no operands, but an empty piece
// between or after commas is kept: "a,,b" gives three. The destination prefix relies on this,
// where "[,,,]" is four empty lanes.
std::vector<std::string_view> split_operands(std::string_view text) {
    std::vector<std::string_view> out;
    text = trim(text);
    if (text.empty())
        return out;
    std::size_t start = 0;
    // i runs up to and including the size, so that the last operand, which no comma follows, is
    // stored too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            out.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// One lane of a source prefix in bracket form: [-][|]x|y|z|w[|], or a constant 0, 1, 2, 1/2, 3, 1/3, 1/4, 1/6 with an
// optional leading minus.
std::uint32_t source_prefix_lane(std::string_view line, std::string_view lane, unsigned i) {
    std::string_view t = trim(lane);
    std::uint32_t word = 0;
    if (!t.empty() && t.front() == '-') {
        // Lane i uses bits 2i and 2i+1 for the selector, 8+i for the absolute value, 12+i for a
        // constant and 16+i for the sign. No two lanes share a bit, so their words can be ORed.
        // "-|y|" as lane 1 gives 0x20000 + 0x200 + 4 = 0x20204.
        word |= 1u << (16 + i);
        t = trim(t.substr(1));
    }
    bool abs = false;
    if (t.size() >= 2 && t.front() == '|' && t.back() == '|') {
        abs = true;
        t = trim(t.substr(1, t.size() - 2));
    }
    static const char* const lanes = "xyzw";
    if (t.size() == 1 && std::strchr(lanes, t[0]) != nullptr) {
        word |= static_cast<std::uint32_t>(std::strchr(lanes, t[0]) - lanes) << (2 * i);
        if (abs)
            word |= 1u << (8 + i);
        return word;
    }
    static const char* const constants[8] = {"0", "1", "2", "1/2", "3", "1/3", "1/4", "1/6"};
    // A constant's number has three bits: two go into the selector and the third into bit 8+i,
    // which otherwise means absolute value. That is why bars around a constant are refused. "1/3"
    // is number 5, so as lane 0 it gives 0x1000 + 0x100 + 1 = 0x1101.
    for (std::uint32_t c = 0; c < 8; ++c) {
        if (t == constants[c] && !abs) {
            word |= 1u << (12 + i);
            word |= (c & 3) << (2 * i);
            if (c & 4)
                word |= 1u << (8 + i);
            return word;
        }
    }
    fail(line, "\"" + std::string(lane) + "\" is not a source prefix lane");
}

// One lane of a destination prefix: empty or "-" (nothing), "0:1" or "-1:1" (saturation), "m" (write mask).
std::uint32_t dest_prefix_lane(std::string_view line, std::string_view lane, unsigned i) {
    const std::string_view t = trim(lane);
    if (t.empty() || t == "-")
        return 0;
    // Saturation takes two bits per lane from bit 0 and the write mask one bit per lane from bit
    // 8. "-1:1" as lane 2 gives 3 << 4 = 0x30, and "m" there gives 0x400.
    if (t == "0:1")
        return 1u << (2 * i);
    if (t == "-1:1")
        return 3u << (2 * i);
    if (t == "m")
        return 1u << (8 + i);
    fail(line, "\"" + std::string(lane) + "\" is not a destination prefix lane");
}

// A prefix immediate: a number, or four lanes in brackets.
std::uint32_t prefix_immediate(std::string_view line, std::string_view text, bool destination) {
    text = trim(text);
    if (text.empty() || text.front() != '[') {
        const std::int64_t v = integer(line, text);
        if (v < 0 || v > 0xFFFFFF)
            fail(line, std::to_string(v) + " does not fit 24 bits");
        return static_cast<std::uint32_t>(v);
    }
    // This also stops a lone "[", so the text below has at least two characters and size() - 2
    // cannot wrap.
    if (text.back() != ']')
        fail(line, "a prefix in brackets must end with ]");
    const std::vector<std::string_view> lanes = split_operands(text.substr(1, text.size() - 2));
    // Four lanes are required even when the instruction that the prefix applies to works on fewer.
    if (lanes.size() != 4)
        fail(line, "a prefix in brackets has four lanes");
    std::uint32_t word = 0;
    // The source prefix [x,y,z,w] gives 0 + 4 + 0x20 + 0xC0 = 0xE4.
    for (unsigned i = 0; i < 4; ++i)
        word |= destination ? dest_prefix_lane(line, lanes[i], i) : source_prefix_lane(line, lanes[i], i);
    return word;
}

// 0 means that the character is no size suffix; callers test for it.
unsigned suffix_lanes(char c) {
    switch (c) {
    case 's': return 1;
    case 'p': return 2;
    case 't': return 3;
    case 'q': return 4;
    default: return 0;
    }
}

} // namespace

// Encodes a name made of a kind letter and three digits for matrix, column and row. lanes and
// matrix state what the operand must be, and a name of another shape throws. A result has the
// matrix in bits 2 to 4; the meaning of the other bits depends on the kind.
std::uint32_t vfpu_register_number(std::string_view name, unsigned lanes, bool matrix) {
    const std::string text(name);
    // The length is tested first, so the three digits exist when they are read.
    if (name.size() != 4 || name[1] < '0' || name[1] > '7' || name[2] < '0' || name[2] > '3' || name[3] < '0' ||
        name[3] > '3')
        throw Error("\"" + text + "\" is not a VFPU register name");
    const unsigned m = name[1] - '0', c = name[2] - '0', r = name[3] - '0';
    const char kind = name[0];
    if (kind == 'S') {
        if (lanes != 1 || matrix)
            throw Error("\"" + text + "\" names a single register where " + std::to_string(lanes) +
                        " lanes are expected");
        // A single register keeps its row in bits 5 and 6 and its column in bits 0 and 1: S123
        // gives 0x60 + 4 + 2 = 0x66.
        return (r << 5) | (m << 2) | c;
    }
    const bool is_matrix = kind == 'M' || kind == 'E';
    if ((kind != 'C' && kind != 'R' && !is_matrix) || is_matrix != matrix || lanes < 2 || lanes > 4)
        throw Error("\"" + text + "\" does not name " + (matrix ? "a matrix" : "a vector") + " of " +
                    std::to_string(lanes) + " lanes");
    const bool row = kind == 'R' || kind == 'E';
    // Along a row the row digit is fixed and the column digit says where the operand starts; for a
    // column it is the other way round.
    const unsigned fixed = row ? r : c;
    const unsigned start = row ? c : r;
    unsigned start_bit;
    // There is one bit for the start. Three lanes can start at 0 or 1, two at 0 or 2, and four at
    // 0; other starts have no encoding and throw.
    if (lanes == 3 && start <= 1)
        start_bit = start;
    else if (lanes == 2 && (start == 0 || start == 2))
        start_bit = start / 2;
    else if (lanes == 4 && start == 0)
        start_bit = 0;
    else
        throw Error("\"" + text + "\" cannot start at " + std::to_string(start) + " with " + std::to_string(lanes) +
                    " lanes");
    // C022 with two lanes has start bit 1 and column 2, which gives 0x42. R102 with two lanes
    // gives 0x20 + 4 + 2 = 0x26.
    return (start_bit << 6) | (row ? 0x20u : 0u) | (m << 2) | fixed;
}

// Expects one instruction without label or comment. Errors from the parsers and from vfpu_encode
// leave here with the line quoted in the message.
std::uint32_t vfpu_assemble(std::string_view line) {
    const std::string_view text = trim(line);
    const std::size_t space = text.find_first_of(" \t");
    const std::string_view mnemonic = text.substr(0, space);
    const std::vector<std::string_view> ops =
        split_operands(space == std::string_view::npos ? std::string_view{} : text.substr(space));

    const VfpuInstruction* insn = vfpu_find_instruction(mnemonic);
    unsigned n = 0;
    // The full mnemonic is looked up first, so a table name that contains a dot itself is not cut
    // at it. Otherwise a single letter after the last dot is the size: "vmmul.q" gives the name
    // "vmmul" and n = 4.
    if (!insn) {
        const std::size_t dot = mnemonic.rfind('.');
        if (dot != std::string_view::npos && dot + 2 == mnemonic.size()) {
            insn = vfpu_find_instruction(mnemonic.substr(0, dot));
            n = suffix_lanes(mnemonic.back());
        }
        // A suffix on an instruction without sizes is as wrong as an unknown name. The branch
        // below covers the opposite case, a sized instruction written without a suffix.
        if (!insn || n == 0 || insn->sizes == 0)
            fail(line, "unknown VFPU instruction \"" + std::string(mnemonic) + "\"");
    } else if (insn->sizes != 0) {
        fail(line, "\"" + std::string(mnemonic) + "\" needs a size suffix");
    }

    // Must run before a case indexes ops, since the cases read operands without further checks.
    const auto expect = [&](std::size_t low, std::size_t high) {
        if (ops.size() < low || ops.size() > high)
            fail(line,
                 "expected " + std::to_string(low) + (low == high ? "" : " to " + std::to_string(high)) + " operands");
    };
    VfpuFields f;
    const bool vmmul = std::strcmp(insn->name, "vmmul") == 0;
    switch (insn->form) {
    case VfpuForm::Alu3:
        expect(3, 3);
        f.vd = vfpu_register(line, ops[0], insn->vd, n);
        // vmmul takes its first source with the row bit inverted, so M000 is encoded as 0x20, the
        // number E000 has elsewhere.
        f.vs = vfpu_register(line, ops[1], insn->vs, n, vmmul);
        f.vt = vfpu_register(line, ops[2], insn->vt, n);
        break;
    case VfpuForm::Alu2:
        expect(2, 2);
        f.vd = vfpu_register(line, ops[0], insn->vd, n);
        f.vs = vfpu_register(line, ops[1], insn->vs, n);
        break;
    case VfpuForm::Alu1:
        expect(1, 1);
        f.vd = vfpu_register(line, ops[0], insn->vd, n);
        break;
    case VfpuForm::AluSource:
        expect(1, 1);
        f.vs = vfpu_register(line, ops[0], insn->vs, n);
        break;
    case VfpuForm::Compare:
        // The condition alone is enough. Sources that are not written keep the default values of
        // VfpuFields.
        expect(1, 3);
        f.imm = named_or_number(line, ops[0], condition_names, 16, 15);
        if (ops.size() > 1)
            f.vs = vfpu_register(line, ops[1], insn->vs, n);
        if (ops.size() > 2)
            f.vt = vfpu_register(line, ops[2], insn->vt, n);
        break;
    case VfpuForm::Imm5:
    case VfpuForm::Cmov:
    case VfpuForm::Wrap:
        expect(3, 3);
        f.vd = vfpu_register(line, ops[0], insn->vd, n);
        f.vs = vfpu_register(line, ops[1], insn->vs, n);
        // The three forms share their operand layout and differ in the range of the last number:
        // 31, 7 or 255.
        f.imm = named_or_number(line, ops[2], nullptr, 0,
                                insn->form == VfpuForm::Imm5   ? 31
                                : insn->form == VfpuForm::Cmov ? 7
                                                               : 255);
        break;
    case VfpuForm::Const:
        expect(2, 2);
        f.vd = vfpu_register(line, ops[0], insn->vd, n);
        f.imm = named_or_number(line, ops[1], constant_names, 20, 31);
        break;
    case VfpuForm::Imm16: {
        expect(2, 2);
        f.vd = vfpu_register(line, ops[0], insn->vd, n);
        if (std::strcmp(insn->name, "vfim") == 0) {
            f.imm = half_immediate(line, ops[1]);
        } else {
            const std::int64_t v = integer(line, ops[1]);
            // Both signed and unsigned spellings of a 16-bit value are accepted: -1 and 0xFFFF end
            // up as 0xFFFF.
            if (v < -32768 || v > 0xFFFF)
                fail(line, std::to_string(v) + " does not fit 16 bits");
            f.imm = static_cast<std::uint32_t>(v) & 0xFFFF;
        }
        break;
    }
    case VfpuForm::Prefix: {
        if (ops.empty())
            fail(line, "expected 1 operands");
        // split_operands has cut a bracketed prefix at its commas, so the original text is parsed
        // again. ops is not empty here, which means a blank was found and space is a valid
        // position.
        f.imm = prefix_immediate(line, text.substr(space), std::strcmp(insn->name, "vpfxd") == 0);
        break;
    }
    case VfpuForm::LoadStoreSingle:
    case VfpuForm::LoadStoreQuad:
        expect(2, 3);
        // A mnemonic found by its full name leaves n at 0, so the lane count is given as 4
        // instead.
        f.vt = vfpu_register(line, ops[0], insn->vt, 4);
        memory_operand(line, ops[1], f);
        if (ops.size() == 3) {
            if (ops[2] != "wb")
                fail(line, "expected \"wb\" after the address");
            f.write_back = true;
        }
        break;
    case VfpuForm::Transfer:
        expect(2, 2);
        f.rt = gpr(line, ops[0]);
        f.vd = vfpu_register(line, ops[1], VfpuLanesOf::Single, 1);
        break;
    case VfpuForm::ControlTransfer:
        expect(2, 2);
        f.rt = gpr(line, ops[0]);
        f.vc = control_register(line, ops[1]);
        break;
    case VfpuForm::FromControl:
        expect(2, 2);
        f.vd = vfpu_register(line, ops[0], VfpuLanesOf::Single, 1);
        f.vc = control_register(line, ops[1]);
        break;
    case VfpuForm::ToControl:
        expect(2, 2);
        f.vc = control_register(line, ops[0]);
        f.vs = vfpu_register(line, ops[1], VfpuLanesOf::Single, 1);
        break;
    case VfpuForm::Branch: {
        expect(2, 2);
        // The condition bit has no names, so it must be a number from 0 to 7. The target must be a
        // number too: a label fails in integer.
        f.imm = named_or_number(line, ops[0], nullptr, 0, 7);
        const std::int64_t v = integer(line, ops[1]);
        if (v < -32768 || v > 32767)
            fail(line, "branch offset " + std::to_string(v) + " does not fit 16 bits");
        f.offset = static_cast<std::int32_t>(v);
        break;
    }
    case VfpuForm::Fixed: expect(0, 0); break;
    }
    try {
        // Limits that the cases above do not test are left to vfpu_encode, whose errors gain the
        // source line here.
        return vfpu_encode(*insn, n, f);
    } catch (const Error& e) {
        fail(line, e.what());
    }
}

namespace {

// Looser than vfpu_assemble on purpose of a clear message: a known name with a missing or needless
// size suffix still counts, so it reaches vfpu_assemble and throws there instead of being copied
// through as an ordinary line.
bool is_vfpu_mnemonic(std::string_view mnemonic) {
    if (vfpu_find_instruction(mnemonic))
        return true;
    const std::size_t dot = mnemonic.rfind('.');
    return dot != std::string_view::npos && dot + 2 == mnemonic.size() && suffix_lanes(mnemonic.back()) != 0 &&
           vfpu_find_instruction(mnemonic.substr(0, dot)) != nullptr;
}

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '$';
}

} // namespace

// Writes one output line per input line, so line numbers in later assembler messages still fit the
// source.
std::string vfpu_assemble_source(std::string_view source) {
    std::string out;
    out.reserve(source.size() + source.size() / 4);
    unsigned number = 0;
    while (!source.empty()) {
        const std::size_t eol = source.find('\n');
        const std::string_view line = source.substr(0, eol);
        // Without a final newline eol is npos, and npos + 1 would wrap to 0: nothing would be
        // removed and the loop would not end.
        source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
        ++number;

        // Leading blanks and an optional label.
        std::size_t pos = 0;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        std::size_t body = pos;
        std::size_t scan = pos;
        while (scan < line.size() && is_label_char(line[scan]))
            ++scan;
        // A label needs at least one character and a colon directly after it. Without one, body
        // stays at the first non-blank character and the scanned word is read as the mnemonic.
        if (scan > pos && scan < line.size() && line[scan] == ':') {
            body = scan + 1;
            while (body < line.size() && (line[body] == ' ' || line[body] == '\t'))
                ++body;
        }
        std::string_view instruction = line.substr(body);
        // npos is the largest value, so min gives whichever comment mark comes first, or npos if
        // there is none.
        const std::size_t comment = std::min(instruction.find('#'), instruction.find("//"));
        if (comment != std::string_view::npos)
            instruction = instruction.substr(0, comment);
        instruction = trim(instruction);
        const std::string_view mnemonic = instruction.substr(0, instruction.find_first_of(" \t"));
        if (mnemonic.empty() || !is_vfpu_mnemonic(mnemonic)) {
            // The untouched line is copied, including its label, comments and any carriage return.
            out += line;
        } else {
            std::uint32_t word = 0;
            try {
                word = vfpu_assemble(instruction);
            } catch (const Error& e) {
                throw Error("line " + std::to_string(number) + ": " + e.what());
            }
            // Indentation and label are kept, but a trailing comment is dropped. "loop: INSN #
            // note" becomes "loop: .word" with the encoded value, followed by INSN in a block
            // comment.
            out += line.substr(0, body);
            out += ".word ";
            out += orvix::format_hex32(word);
            out += " /* ";
            out += instruction;
            out += " */";
        }
        // A last line without a newline stays without one.
        if (eol != std::string_view::npos)
            out += '\n';
    }
    return out;
}

} // namespace orvix
