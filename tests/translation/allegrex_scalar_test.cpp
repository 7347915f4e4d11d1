// The allegrex_scalar guest program translated and run: every line it reports is recomputed here from the rules of
// the Allegrex instructions (and of the MIPS cases whose results the Allegrex fixes), written out on their own rather
// than taken from the translation's helpers. The program's hand-written words are checked against the table's
// encoder.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/translated_driver.h"
#include "tools/psp-pack/elf_file.h"
#include "translation/translator/scalar_instructions.h"

namespace {

using u32 = std::uint32_t;
using i32 = std::int32_t;
using Words = std::vector<u32>;

// An expected result: a word, or any NaN.
struct Result {
    // Not compared when any_nan is set: the reported word then only has to be some NaN.
    u32 word = 0;
    bool any_nan = false;
};
Result word(u32 w) { return {w, false}; }
const Result some_nan{0, true};

float f(u32 bits) { return std::bit_cast<float>(bits); }
u32 bits(float x) { return std::bit_cast<u32>(x); }
// The masks leave out the sign, so NaNs of either sign count. The fraction test keeps infinity
// (0x7F800000) out.
bool is_nan_bits(u32 b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0; }
// A float result of host IEEE arithmetic, as the FPU rules give it: the bits, or any NaN.
Result float_result(float x) { return std::isnan(x) ? some_nan : word(bits(x)); }

// As the program prints words: eight lower-case hexadecimal digits.
std::string hex8(u32 v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// A shift by 32 is undefined for a 32-bit word, so the full width is handled apart. Size 8 gives
// 0xFF.
u32 field_mask(unsigned size) { return size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u; }
// A count of 0 would shift left by 32, which is undefined. n must be below 32.
u32 rotate_right(u32 v, unsigned n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }
u32 reverse_bits(u32 v) {
    u32 r = 0;
    for (int i = 0; i < 32; ++i) {
        r |= ((v >> i) & 1u) << (31 - i);
    }
    return r;
}
// Counts the run of bits equal to `bit` from bit 31 down. The result is 32 when the whole word
// matches, as for clz of 0.
u32 leading(u32 v, u32 bit) {
    u32 n = 0;
    for (int i = 31; i >= 0 && ((v >> i) & 1u) == bit; --i) {
        ++n;
    }
    return n;
}

// Round to nearest, ties to even, without the host's rounding mode.
float nearest_even(float x) {
    // Works from the floor, so d is in 0..1 for negative values too: 2.5 has the even floor 2 and
    // stays 2, 3.5 has the odd floor 3 and becomes 4, -2.5 has floor -3 and becomes -2. For NaN
    // and the infinities d is NaN, both comparisons fail and the floor is returned unchanged.
    const float lo = std::floor(x);
    const float d = x - lo;
    if (d > 0.5f || (d == 0.5f && std::fmod(lo, 2.0f) != 0.0f)) {
        return lo + 1.0f;
    }
    return lo;
}

// The saturating conversion of trunc, floor, ceil (and here round and cvt.w.s): NaN and +inf give 0x7FFFFFFF, -inf
// 0x80000000; r at or below -2^31 gives 0x80000000, r at or above 2147483647 (as a double) 0x7FFFFFFF.
u32 saturated(u32 x, float r) {
    // These tests must come before the final cast, which is undefined in C++ for NaN and for
    // values outside the range of i32.
    if (is_nan_bits(x) || x == 0x7F800000u) {
        return 0x7FFFFFFFu;
    }
    if (x == 0xFF800000u || r <= -2147483648.0f) {
        return 0x80000000u;
    }
    // Compared as a double because a float cannot hold 2147483647. The largest float below 2^31,
    // 2147483520, passes on to the cast.
    if (static_cast<double>(r) >= 2147483647.0) {
        return 0x7FFFFFFFu;
    }
    return static_cast<u32>(static_cast<i32>(r));
}
float rounded(float x, u32 mode) {
    // Only the low two bits select the rounding, so any operand word is a valid mode.
    switch (mode & 3) {
    case 0: return nearest_even(x);
    case 1: return std::trunc(x);
    case 2: return std::ceil(x);
    default: return std::floor(x);
    }
}

constexpr u32 fcr31_kept = 0x0181FFFFu; // bits 0..16, 23 and 24

// One case of the guest program. `operands` is how many words after the name on a reported line
// are inputs; `expect` gets just those and returns the words that must follow them, in order.
struct Rule {
    unsigned operands;
    std::function<std::vector<Result>(const Words&)> expect;
};

// The memory cases' buffer before each call, read from the program image; a0 is its word 4.
struct Buffer {
    std::vector<std::uint8_t> bytes;
    // Reads little-endian, relative to a0 at byte 16, so offsets may be negative: at(-3, 2) takes
    // bytes 13 and 14. There is no bounds check beyond the caller's choice of offset.
    u32 at(int offset, unsigned width) const {
        u32 v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v |= u32{bytes[16 + offset + i]} << (8 * i);
        }
        return v;
    }
    // Returns a changed copy, so every store case starts from the same untouched fill.
    Buffer with(int offset, unsigned width, u32 value) const {
        Buffer b = *this;
        for (unsigned i = 0; i < width; ++i) {
            b.bytes[16 + offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return b;
    }
    // 32-bit FNV-1a over the whole buffer, so a store that also touches bytes outside its target
    // gives a different hash.
    u32 hash() const {
        u32 h = 2166136261u;
        for (std::uint8_t c : bytes) {
            h = (h ^ c) * 16777619u;
        }
        return h;
    }
};

// Builds the table from the case name, as the guest prints it, to its rule. The small helpers wrap
// a function on plain words into a Rule. They hold the map by reference but copy `fn` into the
// stored lambda, so the rules stay usable after this function returns.
std::map<std::string, Rule> rules(const Buffer& fill) {
    std::map<std::string, Rule> r;
    const auto i1 = [&](const char* name, std::function<u32(u32)> fn) {
        r[name] = {1, [fn](const Words& w) { return std::vector<Result>{word(fn(w[0]))}; }};
    };
    const auto i2 = [&](const char* name, std::function<u32(u32, u32)> fn) {
        r[name] = {2, [fn](const Words& w) { return std::vector<Result>{word(fn(w[0], w[1]))}; }};
    };
    // Unlike i1 and i2, the float helpers take functions that return a Result, so that a rule can
    // accept any NaN.
    const auto f1 = [&](const char* name, std::function<Result(u32)> fn) {
        r[name] = {1, [fn](const Words& w) { return std::vector<Result>{fn(w[0])}; }};
    };
    const auto f2 = [&](const char* name, std::function<Result(u32, u32)> fn) {
        r[name] = {2, [fn](const Words& w) { return std::vector<Result>{fn(w[0], w[1])}; }};
    };
    // A memory case reports two words: v0 after the access, then the hash of the buffer. Loads are
    // therefore also checked to leave memory unchanged.
    const auto memory = [&](const char* name, std::function<std::pair<u32, Buffer>(u32)> fn) {
        r[name] = {1, [fn](const Words& w) {
                       const auto [v0, after] = fn(w[0]);
                       return std::vector<Result>{word(v0), word(after.hash())};
                   }};
    };

    i1("clz", [](u32 a) { return leading(a, 0); });
    i1("clo", [](u32 a) { return leading(a, 1); });
    // The comparison is signed, so max of 0xFFFFFFFF and 1 is 1.
    i2("max", [](u32 a, u32 b) { return static_cast<i32>(a) > static_cast<i32>(b) ? a : b; });
    i2("min", [](u32 a, u32 b) { return static_cast<i32>(a) < static_cast<i32>(b) ? a : b; });
    i1("bitrev", reverse_bits);
    // wsbw reverses all four bytes, 0x11223344 to 0x44332211, while wsbh below swaps within each
    // halfword and gives 0x22114433.
    i1("wsbw", [](u32 a) { return (a >> 24) | ((a >> 8) & 0xFF00u) | ((a << 8) & 0xFF0000u) | (a << 24); });
    i1("wsbh", [](u32 a) { return ((a >> 8) & 0x00FF00FFu) | ((a << 8) & 0xFF00FF00u); });
    i1("seb", [](u32 a) { return (a & 0x80u) ? (a | 0xFFFFFF00u) : (a & 0xFFu); });
    i1("seh", [](u32 a) { return (a & 0x8000u) ? (a | 0xFFFF0000u) : (a & 0xFFFFu); });
    for (const unsigned n : {0u, 1u, 8u, 31u}) {
        i1(("rotr_" + std::to_string(n)).c_str(), [n](u32 a) { return rotate_right(a, n); });
    }
    // Only the low five bits of the count matter: 33 rotates by 1. The mask also keeps
    // rotate_right within its range.
    i2("rotrv", [](u32 a, u32 b) { return rotate_right(a, b & 31); });
    const std::pair<unsigned, unsigned> extracts[] = {{0, 1}, {4, 8}, {0, 32}, {31, 1}, {16, 16}, {3, 29}};
    for (const auto& [pos, size] : extracts) {
        // ext_4_8 of 0x12345678 shifts to 0x01234567 and keeps 0x67. The temporary name string
        // lives until the call ends, by which time the map has its own copy as the key.
        i1(("ext_" + std::to_string(pos) + "_" + std::to_string(size)).c_str(),
           [pos, size](u32 a) { return (a >> pos) & field_mask(size); });
    }
    const std::pair<unsigned, unsigned> inserts[] = {{0, 1}, {8, 12}, {0, 32}, {31, 1}, {16, 16}, {5, 11}};
    for (const auto& [pos, size] : inserts) {
        // a is the source, b the register's old value
        i2(("ins_" + std::to_string(pos) + "_" + std::to_string(size)).c_str(), [pos, size](u32 a, u32 b) {
            // For ins_8_12 the mask is 0x000FFF00, so inserting 0 into 0xFFFFFFFF leaves
            // 0xFFF000FF. For ins_0_32 the mask covers the whole word and the old value
            // disappears.
            const u32 m = field_mask(size) << pos;
            return (b & ~m) | ((a << pos) & m);
        });
    }
    // The results are listed as hi, then lo: remainder before quotient.
    r["div"] = {2, [](const Words& w) {
                    const i32 a = static_cast<i32>(w[0]), b = static_cast<i32>(w[1]);
                    u32 hi, lo;
                    if (b == 0) {
                        // Division by zero has a fixed result here: the quotient is 1 for a
                        // negative dividend and -1 otherwise, and the remainder is the dividend.
                        // The host must not divide in this case.
                        lo = a < 0 ? 1u : 0xFFFFFFFFu;
                        hi = w[0];
                    } else if (w[0] == 0x80000000u && w[1] == 0xFFFFFFFFu) {
                        // -2^31 / -1 would be 2^31, which overflows i32 and is undefined on the
                        // host, so the wrapped quotient is written out.
                        lo = 0x80000000u;
                        hi = 0;
                    } else {
                        lo = static_cast<u32>(a / b);
                        // C++ division truncates toward zero and the remainder takes the
                        // dividend's sign: -7 / 2 gives -3 and -1.
                        hi = static_cast<u32>(a % b);
                    }
                    return std::vector<Result>{word(hi), word(lo)};
                }};
    r["divu"] = {2, [](const Words& w) {
                     if (w[1] == 0) {
                         return std::vector<Result>{word(w[0]), word(0xFFFFFFFFu)};
                     }
                     return std::vector<Result>{word(w[0] % w[1]), word(w[0] / w[1])};
                 }};

    f2("add_s", [](u32 a, u32 b) { return float_result(f(a) + f(b)); });
    f2("sub_s", [](u32 a, u32 b) { return float_result(f(a) - f(b)); });
    f2("div_s", [](u32 a, u32 b) { return float_result(f(a) / f(b)); });
    f2("mul_s", [](u32 a, u32 b) {
        const auto zero = [](u32 x) { return (x & 0x7FFFFFFFu) == 0; };
        const auto inf = [](u32 x) { return (x & 0x7FFFFFFFu) == 0x7F800000u; };
        if ((zero(a) && inf(b)) || (inf(a) && zero(b))) {
            // Zero times infinity must give exactly this word, whatever the operands' signs. Other
            // NaN products may have any NaN bits.
            return word(0x7FC00000u);
        }
        return float_result(f(a) * f(b));
    });
    f1("sqrt_s", [](u32 a) { return float_result(std::sqrt(f(a))); });
    // abs, neg and mov are rules on bits, not arithmetic, so a NaN operand must keep its fraction
    // bits and the comparison is exact.
    f1("abs_s", [](u32 a) { return word(a & 0x7FFFFFFFu); });
    f1("neg_s", [](u32 a) { return word(a ^ 0x80000000u); });
    f1("mov_s", [](u32 a) { return word(a); });

    // Conversions: the operands are the value and fcr31's rounding mode.
    i2("cvt_w_s", [](u32 x, u32 mode) { return saturated(x, rounded(f(x), mode)); });
    // The four conversions from here on name their own rounding, so the reported mode operand must
    // have no effect on them.
    i2("round_w_s", [](u32 x, u32) { return saturated(x, nearest_even(f(x))); });
    i2("trunc_w_s", [](u32 x, u32) { return saturated(x, std::trunc(f(x))); });
    i2("ceil_w_s", [](u32 x, u32) { return saturated(x, std::ceil(f(x))); });
    i2("floor_w_s", [](u32 x, u32) { return saturated(x, std::floor(f(x))); });
    i2("cvt_s_w", [](u32 x, u32) { return bits(static_cast<float>(static_cast<i32>(x))); });
    // 0x3EAAAAAB is the float nearest to one third, which makes most sums inexact. The expected
    // sum ignores the mode operand.
    f2("add_third", [](u32 x, u32) { return float_result(f(x) + f(0x3EAAAAABu)); });

    i1("ctc1", [](u32 a) { return a & fcr31_kept; });
    i2("ctc1_other", [](u32 a, u32) { return a & fcr31_kept; });
    // b is the value written to fcr31 and bit 23 the compare's condition, expected clear only when
    // a is a NaN. All other kept bits must survive: a NaN with b = 0xFFFFFFFF gives 0x0101FFFF.
    i2("c_eq_keeps",
       [](u32 a, u32 b) { return ((b & fcr31_kept) & ~0x00800000u) | (is_nan_bits(a) ? 0 : 0x00800000u); });

    // These lambdas copy `fill` because the caller passes a temporary that is gone before the
    // rules are run.
    memory("cache", [fill](u32 v) { return std::pair{v, fill}; });
    memory("lh_odd", [fill](u32) {
        const u32 h = fill.at(1, 2);
        return std::pair{(h & 0x8000u) ? h | 0xFFFF0000u : h, fill};
    });
    memory("lhu_odd", [fill](u32) { return std::pair{fill.at(-3, 2), fill}; });
    memory("lw_odd", [fill](u32) { return std::pair{fill.at(2, 4), fill}; });
    // Stores report v0 as 0. Only the low halfword of v is written, to bytes 15 and 16, across the
    // word boundary at a0.
    memory("sh_odd", [fill](u32 v) { return std::pair{0u, fill.with(-1, 2, v)}; });
    memory("sw_odd", [fill](u32 v) { return std::pair{0u, fill.with(3, 4, v)}; });
    return r;
}

// Returns the first match, or null. The pointer refers into `symbols` and is valid only while that
// vector is unchanged.
const mox::ElfSymbol* find_symbol(const std::vector<mox::ElfSymbol>& symbols, const std::string& name) {
    for (const mox::ElfSymbol& s : symbols) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

// Reads the program's ELF file anew for each test, so that expected memory contents and
// instruction words come from the built image.
class AllegrexScalar : public testing::Test {
protected:
    void SetUp() override {
        elf_ = std::make_unique<mox::ElfFile>(mox::read_elf_file(PROGRAM_ELF));
        symbols_ = elf_->symbols();
    }
    // The bytes of the image at the address of a symbol.
    std::vector<std::uint8_t> image_bytes(const std::string& symbol, std::size_t n) const {
        const mox::ElfSymbol* s = find_symbol(symbols_, symbol);
        if (s == nullptr) {
            ADD_FAILURE() << "no symbol " << symbol << " in " << PROGRAM_ELF;
            // The failure is not fatal, so n zero bytes are returned to keep callers that index
            // the result within bounds.
            return std::vector<std::uint8_t>(n);
        }
        for (const mox::ElfSection& section : elf_->sections) {
            // The whole range must lie in one section that has bytes in the file; SHT_PROGBITS
            // leaves out zero-initialised sections, which have none.
            if (section.type == mox::elf::SHT_PROGBITS && s->value >= section.addr &&
                s->value + n <= section.addr + section.size) {
                const auto bytes = elf_->contents(section);
                return {bytes.begin() + (s->value - section.addr), bytes.begin() + (s->value - section.addr) + n};
            }
        }
        ADD_FAILURE() << "symbol " << symbol << " lies in no section";
        return std::vector<std::uint8_t>(n);
    }
    std::unique_ptr<mox::ElfFile> elf_;
    std::vector<mox::ElfSymbol> symbols_;
};

// Each line of output is a case name, its operands and its results, the numbers in hexadecimal. A
// last line "cases" gives the number of cases.
TEST_F(AllegrexScalar, EveryReportedLineFollowsTheRules) {
    const auto run = orvix::test::run_translated_program(PROGRAM_PRX);
    ASSERT_EQ(run.stop_reason, orvix::test::returned_to_zero);
    ASSERT_FALSE(run.output.empty()) << "the program reported nothing (its output buffer filled up?)";
    const std::map<std::string, Rule> table = rules(Buffer{image_bytes("buffer_fill", 32)});
    std::map<std::string, unsigned> seen;
    std::istringstream in(run.output);
    std::string line, last;
    unsigned failures = 0;
    while (std::getline(in, line)) {
        last = line;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "cases") {
            // The count is checked after the loop, through `last`.
            continue;
        }
        const auto rule = table.find(name);
        if (rule == table.end()) {
            ADD_FAILURE() << "no rule for the case of line \"" << line << "\"";
            continue;
        }
        Words words;
        for (std::string w; fields >> w;) {
            words.push_back(static_cast<u32>(std::stoul(w, nullptr, 16)));
        }
        const unsigned n = rule->second.operands;
        const std::vector<Result> expected = rule->second.expect(Words(words.begin(), words.begin() + n));
        ASSERT_EQ(words.size(), n + expected.size()) << line;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const u32 got = words[n + i];
            const bool ok = expected[i].any_nan ? is_nan_bits(got) : got == expected[i].word;
            // Every mismatch is counted, but only the first 40 are printed, so one broken
            // instruction does not flood the log.
            if (!ok && failures++ < 40) {
                ADD_FAILURE() << line << ": result " << i << " should be "
                              << (expected[i].any_nan ? std::string("a NaN") : hex8(expected[i].word));
            }
        }
        ++seen[name];
    }
    EXPECT_EQ(failures, 0u);
    for (const auto& [name, rule] : table) {
        // A case that never reported gets a zero entry from seen[name] and fails here.
        EXPECT_GT(seen[name], 0u) << "case " << name << " reported nothing";
    }
    // Comparing the last line also catches output that stops early.
    EXPECT_EQ(last, "cases " + hex8(static_cast<u32>(table.size()))) << "the program's cases and the rules differ";
}

// The instructions the assembler does not know are written as words; each is the table's encoding of the
// instruction with v0 for the result and a0, a1 for the operands.
TEST_F(AllegrexScalar, HandWrittenWordsAreTheTablesEncodings) {
    struct Row {
        const char* instruction;
        orvix::ScalarFields fields;
    };
    // Register 2 is v0, 4 is a0 and 5 is a1. clz and clo take their source in rs, bitrev and wsbw
    // in rt.
    const Row rows[] = {
        {"clz", {.rs = 4, .rd = 2}},          {"clo", {.rs = 4, .rd = 2}},    {"max", {.rs = 4, .rt = 5, .rd = 2}},
        {"min", {.rs = 4, .rt = 5, .rd = 2}}, {"bitrev", {.rt = 4, .rd = 2}}, {"wsbw", {.rt = 4, .rd = 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.instruction);
        const orvix::ScalarInstruction* insn = orvix::scalar_find_instruction(r.instruction);
        ASSERT_NE(insn, nullptr);
        // The label case_<name> must stand directly on the hand-written word, since just the four
        // bytes at its address are compared.
        const std::vector<std::uint8_t> code = image_bytes(std::string("case_") + r.instruction, 4);
        EXPECT_EQ(mox::load_u32(code, 0), orvix::scalar_encode(*insn, r.fields));
    }
}

} // namespace
