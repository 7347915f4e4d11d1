// The guest runtime (64-bit helpers, string functions) and the Allegrex helpers, checked against the host: the
// fixture runs under qemu-mipsel and every value it prints is recomputed here.
#include "tools/psp-pack/elf_file.h"
#include "translation/translator/classify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The Allegrex-only helpers each compile to the instruction they are named after.
TEST(SdkHelpers, AllegrexOnlyEncodingsDecodeAsTheirInstructions) {
    mox::ElfFile elf = mox::read_elf_file(SDK_CHECK_ELF);
    const mox::ElfSection* text = elf.find_section(".text");
    ASSERT_NE(text, nullptr);
    auto code = elf.contents(*text);
    const std::map<std::string, std::string> expected = {{"use_clz", "clz"},       {"use_clo", "clo"},
                                                         {"use_bitrev", "bitrev"}, {"use_wsbw", "wsbw"},
                                                         {"use_max", "max"},       {"use_min", "min"}};
    // Filled when a helper contains its instruction. A helper missing from the symbol table and
    // one compiled to something else both stay absent and fail in the last loop.
    std::map<std::string, std::uint32_t> found;
    for (const mox::ElfSymbol& s : elf.symbols()) {
        auto it = expected.find(s.name);
        if (it == expected.end())
            continue;
        // The subtraction below is unsigned: a symbol under the section start would wrap round to
        // a huge offset.
        ASSERT_GE(s.value, text->addr);
        // Walks the function's words as offsets into the section contents, since symbol values are
        // addresses. The bound comes from the symbol size, so a symbol of size 0 is not searched
        // and ends up reported as missing.
        for (std::uint32_t at = s.value - text->addr; at < s.value - text->addr + s.size; at += 4) {
            std::uint32_t word = mox::load_u32(code, at);
            orvix::InstructionInfo info = orvix::classify_instruction(word);
            // Other words, such as the return, are passed over; the helper needs to hold the
            // instruction somewhere.
            if (info.mnemonic == it->second) {
                EXPECT_EQ(info.cls, orvix::InstructionClass::Lowered) << s.name;
                found[s.name] = word;
            }
        }
    }
    for (const auto& [function, mnemonic] : expected)
        EXPECT_TRUE(found.count(function)) << function << " holds no " << mnemonic;
}

#ifdef SDK_CHECK_QEMU

// Runs the fixture under the emulator and returns its standard output line by line without the
// newlines. A pipe that cannot be opened gives an empty list, which the caller rejects. A non-zero
// exit status is a failure too, but the lines read so far are still returned and compared.
std::vector<std::string> run_reference() {
    std::string command = std::string(QEMU_MIPSEL) + " " + SDK_CHECK_QEMU;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::vector<std::string> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

// Drops the one-letter tag and parses the rest as hexadecimal. Sixteen digits fill 64 bits; a
// longer token would make stoull throw, so it is stored as 0, which keeps the field count right.
// The line must not be empty, as substr(1) would throw.
std::vector<std::uint64_t> fields(const std::string& line) {
    std::istringstream in(line.substr(1));
    std::vector<std::uint64_t> v;
    for (std::string f; in >> f;)
        v.push_back(f.size() <= 16 ? std::stoull(f, nullptr, 16) : 0); // a printed buffer is compared as text
    return v;
}

// Sets the starting contents that the expected results assume the guest used as well. Both steps,
// 7 and 5, are odd, so the 64 bytes within each array are all different and a copy from a wrong
// offset shows. Values wrap at 256: buffer[40] is 283 - 256 = 27.
void fill(unsigned char buffer[64], unsigned char source[64]) {
    for (int i = 0; i < 64; ++i) {
        buffer[i] = static_cast<unsigned char>(i * 7 + 3);
        source[i] = static_cast<unsigned char>(200 - i * 5);
    }
}

// Prints the first 48 of the 64 bytes as 96 digits, starting 03 0a 11 without the spaces. That is
// the length the guest's printed buffer must have.
std::string hex_buffer(const unsigned char buffer[64]) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 48; ++i) {
        s.push_back(digits[buffer[i] >> 4]);
        s.push_back(digits[buffer[i] & 15]);
    }
    return s;
}

std::string last_field(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

// Rotates right for n from 0 to 31. Zero is handled apart because a shift by 32 is undefined.
// Rotating 0x81 by 7 gives 0x02000001.
std::uint32_t rotr(std::uint32_t x, unsigned n) { return n ? (x >> n) | (x << (32 - n)) : x; }

// Replaces size bits of target, from bit pos up, with the low bits of x. For pos 5 and size 11 the
// mask is 0x7FF << 5 = 0xFFE0. Size 32 has its own branch because 1u << 32 is undefined.
std::uint32_t ins(std::uint32_t target, std::uint32_t x, unsigned pos, unsigned size) {
    std::uint32_t mask = (size == 32 ? 0xFFFFFFFFu : (1u << size) - 1) << pos;
    return (target & ~mask) | ((x << pos) & mask);
}

TEST(SdkRuntime, ReferenceRunMatchesTheHost) {
    std::vector<std::string> lines = run_reference();
    ASSERT_FALSE(lines.empty());
    // The closing line shows that the guest reached its end instead of stopping partway.
    EXPECT_EQ(lines.back(), "e");
    std::map<char, int> counts;
    unsigned char buffer[64], source[64];
    for (const std::string& line : lines) {
        ++counts[line[0]];
        std::vector<std::uint64_t> v = fields(line);
        switch (line[0]) {
        case 'd': {
            ASSERT_EQ(v.size(), 11u) << line;
            std::uint64_t a = v[0], b = v[1];
            unsigned s = unsigned(v[2]);
            auto sa = std::int64_t(a), sb = std::int64_t(b);
            // The host performs the same divisions, so the fixture must not print a zero divisor
            // or the smallest signed value divided by -1.
            EXPECT_EQ(v[3], a / b) << line;
            EXPECT_EQ(v[4], a % b) << line;
            EXPECT_EQ(v[5], std::uint64_t(sa / sb)) << line;
            EXPECT_EQ(v[6], std::uint64_t(sa % sb)) << line;
            EXPECT_EQ(v[7], a << s) << line;
            EXPECT_EQ(v[8], a >> s) << line;
            EXPECT_EQ(v[9], std::uint64_t(sa >> s)) << line;
            std::uint32_t low = std::uint32_t(a);
            // The builtin is undefined for 0, whereas the guest result for 0 has to be 32.
            EXPECT_EQ(v[10], low == 0 ? 32u : unsigned(__builtin_clz(low))) << line;
            break;
        }
        case 'm':
        case 'c': {
            ASSERT_EQ(v.size(), 5u) << line;
            fill(buffer, source);
            // The move works within one buffer, so its ranges may overlap; the copy reads from the
            // separate source, as memcpy requires.
            if (line[0] == 'm')
                std::memmove(buffer + v[0], buffer + v[1], v[2]);
            else
                std::memcpy(buffer + v[0], source + v[1], v[2]);
            EXPECT_EQ(v[3], 1u) << "result pointer: " << line;
            EXPECT_EQ(last_field(line), hex_buffer(buffer)) << line;
            break;
        }
        case 's': {
            ASSERT_EQ(v.size(), 4u) << line;
            fill(buffer, source);
            // Must mirror the fixture's choice of value. At offset 2 the value exceeds a byte, and
            // memset has to store just the low part, 0xA5; at offset 1 it is 0x59.
            int value = v[0] == 2 ? 0x1A5 : 0x5A - int(v[0]);
            std::memset(buffer + v[0], value, v[1]);
            EXPECT_EQ(v[2], 1u) << "result pointer: " << line;
            EXPECT_EQ(last_field(line), hex_buffer(buffer)) << line;
            break;
        }
        case 'q': {
            ASSERT_EQ(v.size(), 4u) << line;
            static const char* const texts[] = {"", "a", "abc", "abcd", "hello, world", "ab\0cd"};
            // Sizes count the terminator, so "abc" has 4. The last text has a zero inside: 6 bytes
            // are stored, but its strlen is 2.
            static const std::size_t sizes[] = {1, 2, 4, 5, 13, 6};
            // memcmp over 4 bytes: both texts are long enough once the terminator is counted, or equal before it
            unsigned char x[8] = {}, y[8] = {};
            std::memcpy(x, texts[v[0]], std::min<std::size_t>(4, sizes[v[0]]));
            std::memcpy(y, texts[v[1]], std::min<std::size_t>(4, sizes[v[1]]));
            // The result is reduced to -1, 0 or 1 and compared exactly, so the guest must print it
            // in that form. For "a" against "abc" the bytes at index 1 are 0 and 'b', giving -1.
            int r = 0;
            for (int i = 0; i < 4 && r == 0; ++i) {
                if (x[i] != y[i])
                    r = x[i] < y[i] ? -1 : 1;
                if (x[i] == 0 && y[i] == 0)
                    break;
            }
            EXPECT_EQ(std::int32_t(v[2]), r) << line;
            EXPECT_EQ(v[3], std::strlen(texts[v[0]])) << line;
            break;
        }
        case 'a': {
            ASSERT_EQ(v.size(), 11u) << line;
            auto x = std::uint32_t(v[0]), y = std::uint32_t(v[1]);
            EXPECT_EQ(v[2], std::uint32_t(std::int32_t(std::int8_t(x)))) << "seb " << line;
            EXPECT_EQ(v[3], std::uint32_t(std::int32_t(std::int16_t(x)))) << "seh " << line;
            // Swaps the two bytes within each halfword: 0x11223344 becomes 0x22114433.
            EXPECT_EQ(v[4], ((x & 0x00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FFu)) << "wsbh " << line;
            EXPECT_EQ(v[5], (x >> 3) & 0x1FFu) << "ext " << line;
            EXPECT_EQ(v[6], x) << "ext 0, 32 " << line;
            EXPECT_EQ(v[7], ins(y, x, 5, 11)) << "ins " << line;
            EXPECT_EQ(v[8], ins(y, x, 31, 1)) << "ins 31, 1 " << line;
            EXPECT_EQ(v[9], rotr(x, 7)) << "rotr " << line;
            // Just the low five bits of the count matter, so a count of 32 leaves x unchanged.
            EXPECT_EQ(v[10], rotr(x, y & 31)) << "rotrv " << line;
            break;
        }
        case 'e': break;
        default: ADD_FAILURE() << "unexpected line " << line;
        }
    }
    EXPECT_EQ(counts['d'], 424); // 400 drawn pairs and 24 division edges
    EXPECT_EQ(counts['m'], 100);
    EXPECT_EQ(counts['c'], 80);
    EXPECT_EQ(counts['s'], 30);
    // Each of the six texts is paired with each of the six. The exact counts make a lost or
    // repeated line fail even when the remaining lines are right.
    EXPECT_EQ(counts['q'], 36);
    EXPECT_EQ(counts['a'], 64);
}

#endif

} // namespace
