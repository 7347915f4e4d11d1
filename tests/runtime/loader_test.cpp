/*
 * Checks that PSP executables are read, parsed, loaded and relocated correctly, using images that
 * ElfImage builds in memory. The bytes go into a PspExecutable, which checks the headers;
 * load_segments or load_and_relocate then writes to a GuestMemory, and the tests read back words
 * and counters. Module info is looked up last, since it is read from loaded memory. Bad input must
 * end in an Error with an exact text. Many tests patch single header fields by their ELF32
 * offsets.
 */
#include "base/error.h"
#include "runtime/guest_memory.h"
#include "runtime/psp_executable.h"
#include "tests/runtime/fixtures/elf_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orvix;
using orvix::test::append_relocation;
using orvix::test::ElfImage;
using orvix::test::put16;
using orvix::test::put32;
using orvix::test::words;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Modules are placed here. RAM of 0x2000000 bytes starts at 0x08000000, so its last word lies at
// base + 0x017FBFFC = 0x09FFFFFC; the tests at the end of RAM use that distance.
constexpr std::uint32_t base = 0x08804000;
constexpr std::uint32_t reloc_section = 0x700000A0;

// Catches Error alone, so another exception still fails the test. A call that succeeds gives a
// text of its own, which makes a missing error show up as a plain mismatch.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// A crafted executable on disk for the length of one test.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and a counter keep the paths of tests and of several files within one test
        // apart.
        path = std::filesystem::temp_directory_path() /
               (std::string("mox_loader_") + info->name() + "_" + std::to_string(counter++) + ".elf");
        // The stream is local to the constructor, so it is flushed and closed before the file is
        // read.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        // A destructor must not throw, so a failed removal is ignored.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::filesystem::path path;
};

// The Error text that reading these bytes as an executable raises; {path} in want stands for the file's path.
void expect_read_error(const Bytes& bytes, const std::string& want, const std::string& what) {
    TempFile file(bytes);
    std::string expected = want;
    // The path is known only once the file has been made, so the placeholder is filled in here; 6
    // is the length of {path}.
    if (const auto at = expected.find("{path}"); at != std::string::npos) {
        expected.replace(at, 6, file.path.string());
    }
    EXPECT_EQ(error_of([&] { read_psp_executable(file.path); }), expected) << what;
}

// No file is involved: the second argument is the path that shows up in error texts.
PspExecutable parse(const Bytes& bytes) { return PspExecutable(bytes, "crafted.elf"); }

// A PRX module of one PT_LOAD segment at vaddr 0 holding the given words, with one relocation section.
ElfImage module_with(const Bytes& segment, const Bytes& relocations) {
    ElfImage image;
    // The fields are type, vaddr, data and memsz; type 1 is PT_LOAD. Tests that add records later
    // reach the relocation section as sections[1], so .text has to stay in front of it.
    image.segments.push_back({1, 0, segment, std::nullopt});
    image.sections.push_back({".text", 1, 0, segment, std::nullopt, std::nullopt});
    image.sections.push_back({".rel.text", reloc_section, 0, relocations, std::nullopt, std::nullopt});
    return image;
}

// Keeps the guest memory alive after load has returned, when the image and the parsed executable
// are already gone.
struct Loaded {
    std::unique_ptr<GuestMemory> memory = std::make_unique<GuestMemory>(0x2000000);
    RelocationStats stats;
};

Loaded load(ElfImage image) {
    Loaded out;
    const PspExecutable exe = parse(image.build());
    out.stats = exe.load_and_relocate(*out.memory, base);
    return out;
}

// want follows the order of the checks below. In the tests here the first number equals the sum of
// the other six, as a record ends in exactly one of those groups.
void expect_stats(const RelocationStats& s, std::array<std::uint32_t, 7> want) {
    EXPECT_EQ(s.total, want[0]) << "total";
    EXPECT_EQ(s.r32, want[1]) << "r32";
    EXPECT_EQ(s.r26, want[2]) << "r26";
    EXPECT_EQ(s.hi16, want[3]) << "hi16";
    EXPECT_EQ(s.lo16, want[4]) << "lo16";
    EXPECT_EQ(s.unsupported, want[5]) << "unsupported";
    EXPECT_EQ(s.invalid, want[6]) << "invalid";
}

// With one segment the only program header starts at offset 52, right behind the ELF header. The
// patches in the header test depend on that.
Bytes valid_image() {
    ElfImage image;
    image.segments.push_back({1, 0, words({1, 2, 3, 4}), std::nullopt});
    image.sections.push_back({".text", 1, 0, words({1, 2, 3, 4}), std::nullopt, std::nullopt});
    return image.build();
}

} // namespace

TEST(LoaderRead, FileErrors) {
    const auto missing = std::filesystem::temp_directory_path() / "mox_loader_no_such_file.elf";
    EXPECT_EQ(error_of([&] { read_psp_executable(missing); }), "Cannot open PSP executable: " + missing.string());
    const auto directory = std::filesystem::temp_directory_path();
    // Some hosts let a directory be opened as a stream and fail only on reading. The result must
    // still be the text for a file that cannot be opened.
    EXPECT_EQ(error_of([&] { read_psp_executable(directory); }), "Cannot open PSP executable: " + directory.string());
    expect_read_error({}, "PSP executable is empty: {path}", "empty file");
    TempFile good(valid_image());
    const PspExecutable exe = read_psp_executable(good.path);
    EXPECT_EQ(exe.path, good.path.string());
    EXPECT_EQ(exe.bytes, valid_image());
}

TEST(LoaderRead, HeaderChecksInOrder) {
    // Changes one field of a valid image, 1, 2 or 4 bytes wide, so that a single check fails at a
    // time. The cast to void gives the first branch the same type as the other two.
    auto patched = [](std::size_t at, int width, std::uint32_t value) {
        Bytes b = valid_image();
        width == 1   ? void(b[at] = static_cast<std::uint8_t>(value))
        : width == 2 ? put16(b, at, value)
                     : put32(b, at, value);
        return b;
    };
    // An ELF32 header takes 52 bytes, so 40 and 51 bytes are too short even though the magic is
    // right.
    Bytes elf40 = valid_image();
    elf40.resize(40);
    Bytes elf51 = valid_image();
    elf51.resize(51);
    Bytes pbp = {0, 'P', 'B', 'P', 0, 0, 1, 0};
    pbp.resize(200, 0);
    // Four bytes are enough to recognise this magic, so it has to be tested before the length of
    // the ELF header. With three bytes no magic can be compared and the file counts as truncated.
    Bytes psp = {'~', 'P', 'S', 'P'};
    Bytes psp_long = psp;
    psp_long.resize(400, 0x7F);
    const std::string truncated = "Truncated ELF structure in {path}";
    // Offsets such as 0xFFFFFFF0 test for overflow: adding a 32-byte header wraps to 0x10 in 32
    // bits, which would look like a valid end. Entry sizes 31 and 39 are one byte short of a
    // program and a section header. Offsets 52 + 4 and 52 + 16 are the file offset and file size
    // of the first segment. The value 0x0800 is the MIPS machine number 8 with its bytes swapped.
    const struct {
        const char* what;
        Bytes bytes;
        std::string want;
    } cases[] = {
        {"1 byte", {0x7F}, truncated},
        {"3 bytes", {0x7F, 'E', 'L'}, truncated},
        {"3 bytes PBP", {0, 'P', 'B'}, truncated},
        {"PBP container", pbp, "PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN."},
        {"~PSP, 4 bytes", psp, "Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump."},
        {"~PSP, long", psp_long, "Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump."},
        {"40 bytes of ELF", elf40, truncated},
        {"51 bytes of ELF", elf51, truncated},
        {"not ELF", patched(3, 1, 'G'), "Not an ELF file: {path}"},
        {"text file", Bytes(100, 'a'), "Not an ELF file: {path}"},
        {"64-bit", patched(4, 1, 2), "Orvix requires ELF32 little-endian input"},
        {"big-endian", patched(5, 1, 2), "Orvix requires ELF32 little-endian input"},
        {"no class", patched(4, 1, 0), "Orvix requires ELF32 little-endian input"},
        {"x86", patched(18, 2, 3), "ELF machine is not MIPS/Allegrex"},
        {"big-endian MIPS machine field", patched(18, 2, 0x0800), "ELF machine is not MIPS/Allegrex"},
        {"program header size 16", patched(42, 2, 16), "Invalid ELF program header size"},
        {"program header size 31", patched(42, 2, 31), "Invalid ELF program header size"},
        {"section header size 39", patched(46, 2, 39), "Invalid ELF section header size"},
        {"section header size 1", patched(46, 2, 1), "Invalid ELF section header size"},
        {"program table past the end", patched(28, 4, 0xFFFFFFF0), truncated},
        {"too many program headers", patched(44, 2, 0xFFFF), truncated},
        {"segment bytes past the end", patched(52 + 4, 4, 0xFFFFFFFC), truncated},
        {"segment size past the end", patched(52 + 16, 4, 0x10000), truncated},
        {"section table past the end", patched(32, 4, 0xFFFFFFFF), truncated},
        {"too many section headers", patched(48, 2, 0x100), truncated},
    };
    for (const auto& c : cases) {
        expect_read_error(c.bytes, c.want, c.what);
    }
}

TEST(LoaderParse, SectionRangesAndNameTable) {
    ElfImage image;
    image.segments.push_back({1, 0, words({0}), std::nullopt});
    image.sections.push_back({".bss", 8, 0, {}, 0x7FFFFFF0, 0x1000}); // no file bytes: past the end is fine
    image.sections.push_back({".data", 1, 0, words({1}), std::nullopt, std::nullopt});
    Bytes bytes = image.build();
    const PspExecutable exe = parse(bytes);
    // Two sections were added, but the file has four: the empty section comes first and the name
    // table last. The indices in the patches below count from that empty section.
    ASSERT_EQ(exe.sections.size(), 4u);
    EXPECT_EQ(exe.sections[0].name, "");
    EXPECT_EQ(exe.sections[1].name, ".bss");
    EXPECT_EQ(exe.sections[1].type, 8u);
    EXPECT_EQ(exe.sections[1].offset, 0x7FFFFFF0u);
    EXPECT_EQ(exe.sections[2].name, ".data");
    EXPECT_EQ(exe.sections[3].name, ".shstrtab");

    // A section with file bytes past the end is refused.
    Bytes data_past = bytes;
    // A section header has 40 bytes with the size at offset 20, so this makes .data, at index 2,
    // far too large.
    put32(data_past, image.shoff + 40 * 2 + 20, 0x7FFFFFFF);
    EXPECT_EQ(error_of([&] { parse(data_past); }), "Truncated ELF structure in crafted.elf");

    // The name table is checked whatever its type.
    Bytes table_past = bytes;
    // Type 8 means no file bytes and spares .bss from the range check. The name table gets no such
    // exception, because names are read from it.
    put32(table_past, image.shoff + 40 * 3 + 4, 8);
    put32(table_past, image.shoff + 40 * 3 + 20, 0x7FFFFFFF);
    EXPECT_EQ(error_of([&] { parse(table_past); }), "Truncated ELF structure in crafted.elf");

    // A name offset past the table, or a name without its zero byte inside the table, gives an empty name.
    Bytes bad_names = bytes;
    // Section 1 gets a name offset far outside the table, while .data keeps its own. One bad name
    // must not disturb the others.
    put32(bad_names, image.shoff + 40 * 1, 0x10000);
    const std::uint32_t table_size = parse(bytes).sections[3].size;
    put32(bad_names, image.shoff + 40 * 3 + 20, table_size - 1); // cuts the zero after ".shstrtab"
    const PspExecutable named = parse(bad_names);
    EXPECT_EQ(named.sections[1].name, "");
    EXPECT_EQ(named.sections[2].name, ".data");
    EXPECT_EQ(named.sections[3].name, "");

    // No name table at all.
    Bytes no_table = bytes;
    // Offset 50 holds the index of the name table. Index 4 is one past the last section, so there
    // is no table and the names stay empty instead of causing an error.
    put16(no_table, 50, 4);
    for (const SectionHeader& s : parse(no_table).sections) {
        EXPECT_EQ(s.name, "");
    }
}

TEST(LoaderParse, EntrySizes) {
    ElfImage image;
    image.segments.push_back({1, 0x100, words({0xAA}), std::nullopt});
    image.segments.push_back({1, 0x200, words({0xBB}), std::nullopt});
    Bytes bytes = image.build();
    // Stride 0: every header is read from the start of the table.
    Bytes stride0 = bytes;
    // Zero is accepted, while sizes from 1 up to just below a full header are refused. The second
    // segment then repeats the first one's address, 0x100.
    put16(stride0, 42, 0);
    const PspExecutable same = parse(stride0);
    ASSERT_EQ(same.segments.size(), 2u);
    EXPECT_EQ(same.segments[1].vaddr, 0x100u);
    Bytes shstride0 = bytes;
    put16(shstride0, 46, 0);
    // The image has no sections of its own, so these two are the empty section and the name table.
    EXPECT_EQ(parse(shstride0).sections.size(), 2u);

    // A larger stride skips the extra bytes of each entry.
    Bytes wide(bytes.begin(), bytes.begin() + 52);
    // Describes two program headers of 48 bytes each, right behind the ELF header, and no
    // sections. Of each entry 32 bytes are the header; the other 16 stay 0xEE, so a reader that
    // used the wrong stride would pick up wrong values.
    put16(wide, 42, 48);
    put16(wide, 44, 2);
    put32(wide, 28, 52);
    put16(wide, 48, 0);
    wide.resize(52 + 96, 0xEE);
    for (int i = 0; i < 2; ++i) {
        std::copy(bytes.begin() + 52 + 32 * i, bytes.begin() + 52 + 32 * (i + 1), wide.begin() + 52 + 48 * i);
        // The segment data is not copied into this file, so a file size other than 0 would point
        // past the end and be refused.
        put32(wide, 52 + 48 * i + 16, 0); // no file bytes
    }
    const PspExecutable strided = parse(wide);
    ASSERT_EQ(strided.segments.size(), 2u);
    EXPECT_EQ(strided.segments[0].vaddr, 0x100u);
    EXPECT_EQ(strided.segments[1].vaddr, 0x200u);
    EXPECT_EQ(strided.segments[1].flags, 5u);
}

// The file has a jump relocation for its first word, but type 2 is an executable with fixed
// addresses. Entry and segment addresses are used without adding base, the word keeps its value
// and the counters stay 0.
TEST(LoaderSegments, FixedAddressExecutableIsNotRelocated) {
    ElfImage image = module_with(words({0x0C000010}), {});
    append_relocation(image.sections[1].data, 0, 4, 0, 0);
    image.type = 2;
    image.entry = 0x08804010;
    image.segments[0].vaddr = 0x08804000;
    const PspExecutable exe = parse(image.build());
    EXPECT_EQ(exe.entry_point(base), 0x08804010u);
    EXPECT_EQ(exe.segment_address(0, base), 0x08804000u);
    GuestMemory memory(0x2000000);
    expect_stats(exe.load_and_relocate(memory, base), {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(memory.read32(0x08804000), 0x0C000010u);
}

TEST(LoaderSegments, ModuleIsPlacedAtTheBase) {
    ElfImage image;
    image.entry = 0x40;
    image.segments.push_back({1, 0, words({0x11111111}), std::nullopt});
    image.segments.push_back({0x700000A0, 0x80, {}, std::nullopt}); // not loaded, but has an address
    image.segments.push_back({1, 0x100, words({0x22222222}), std::nullopt});
    const PspExecutable exe = parse(image.build());
    EXPECT_EQ(exe.elf_type, 0xFFA0u);
    EXPECT_EQ(exe.entry_point(base), 0x08804040u);
    // The index runs over the program headers, not over the loaded segments. The middle one is not
    // loaded but keeps index 1; relocation records name their segments by such an index, so
    // skipping it would shift them.
    EXPECT_EQ(exe.segment_addresses(base), (std::vector<std::uint32_t>{0x08804000, 0x08804080, 0x08804100}));
    EXPECT_EQ(exe.program_headers().size(), 3u);
    EXPECT_EQ(error_of([&] { exe.segment_address(3, base); }), "PSP segment index outside program header table");
    GuestMemory memory(0x2000000);
    exe.load_segments(memory, base);
    EXPECT_EQ(memory.read32(0x08804000), 0x11111111u);
    EXPECT_EQ(memory.read32(0x08804100), 0x22222222u);
}

TEST(LoaderSegments, BssIsZeroedAndMustNotShrink) {
    Bytes data(0x100, 0xAB);
    ElfImage image;
    // 0x100 bytes come from the file and memory size is 0x180, so 0x80 bytes have to be cleared.
    image.segments.push_back({1, 0, data, 0x180});
    GuestMemory memory(0x2000000);
    // Memory is filled with 0xFF first, since zeros that were already there would prove nothing.
    // The byte at 0x08804180 must keep its 0xFF, which shows that clearing ends at the memory
    // size.
    memory.copy_in(0x08804000, Bytes(0x200, 0xFF).data(), 0x200);
    parse(image.build()).load_segments(memory, base);
    EXPECT_EQ(memory.read8(0x088040FF), 0xABu);
    EXPECT_EQ(memory.read8(0x08804100), 0u);
    EXPECT_EQ(memory.read8(0x0880417F), 0u);
    EXPECT_EQ(memory.read8(0x08804180), 0xFFu);

    // One less than the 0x100 file bytes.
    image.segments[0].memsz = 0xFF;
    EXPECT_EQ(error_of([&] { parse(image.build()).load_segments(memory, base); }),
              "ELF PT_LOAD memsz is smaller than filesz");
}

TEST(LoaderSegments, MissingOrMisplacedSegments) {
    ElfImage none;
    EXPECT_EQ(error_of([&] {
                  GuestMemory m(0x2000000);
                  parse(none.build()).load_segments(m, base);
              }),
              "ELF contains no PT_LOAD segment");
    ElfImage notes;
    // Type 4 is a note segment. It is present but not loaded, so the file counts as having nothing
    // to load.
    notes.segments.push_back({4, 0, words({1}), std::nullopt});
    EXPECT_EQ(error_of([&] {
                  GuestMemory m(0x2000000);
                  parse(notes.build()).load_segments(m, base);
              }),
              "ELF contains no PT_LOAD segment");
    // A segment past the end of RAM is refused before anything of it is written.
    ElfImage high;
    // The segment starts at 0x09FFFFFC, where its first word fits, and its second word would lie
    // at 0x0A000000, just past RAM. The whole range must be checked first, or the 1 would already
    // be in memory.
    high.segments.push_back({1, 0x017FBFFC, words({1, 2}), std::nullopt});
    GuestMemory m(0x2000000);
    EXPECT_EQ(error_of([&] { parse(high.build()).load_segments(m, base); }),
              "Guest memory access outside PSP RAM/EDRAM at 0x09FFFFFC");
    EXPECT_EQ(m.read32(0x09FFFFFC), 0u);
    ElfImage fixed_low;
    fixed_low.type = 2;
    // With type 2 the address is used as it stands, so base does not lift it into RAM.
    fixed_low.segments.push_back({1, 0x00010000, words({1}), std::nullopt});
    EXPECT_EQ(error_of([&] { parse(fixed_low.build()).load_segments(m, base); }),
              "Guest memory access outside PSP RAM/EDRAM at 0x00010000");
}

TEST(LoaderRelocations, JumpTargetGrowsByTheBase) {
    Bytes rel;
    append_relocation(rel, 0, 4, 0, 0);
    const Loaded out = load(module_with(words({0x0C000010}), rel));
    // The jump field counts words: 0x10 stands for 0x40 bytes. Adding base gives 0x08804040, a
    // quarter of that is 0x02201010, and with the opcode bits back in place the word is
    // 0x0E201010.
    EXPECT_EQ(out.memory->read32(base), 0x0E201010u);
    expect_stats(out.stats, {1, 0, 1, 0, 0, 0, 0});
}

TEST(LoaderRelocations, HighHalfRoundsUpForANegativeLowHalf) {
    Bytes rel;
    append_relocation(rel, 0, 5, 0, 0);
    append_relocation(rel, 4, 6, 0, 0);
    const Loaded out = load(module_with(words({0x3C040000, 0x24848000}), rel));
    // The low half 0x8000 is signed, so the full value is 0x08804000 - 0x8000 = 0x087FC000. Its
    // low half 0xC000 is negative again, which takes 0x10000 away when the guest adds it. The high
    // half must therefore be 0x0880, not 0x087F.
    EXPECT_EQ(out.memory->read32(base), 0x3C040880u);
    EXPECT_EQ(out.memory->read32(base + 4), 0x2484C000u);
    expect_stats(out.stats, {2, 0, 0, 1, 1, 0, 0});
}

TEST(LoaderRelocations, WordAndSegmentIndices) {
    // Two segments: the pointer in segment 1 refers to segment 0 and the other way round.
    ElfImage image = module_with(words({0x10, 0}), {});
    image.segments.push_back({1, 0x1000, words({0, 0x20, 0x30}), std::nullopt});
    // The records go straight into the image's relocation section. In the calls below the last two
    // numbers are the segment that holds the word and the segment whose address is added.
    Bytes& rel = image.sections[1].data;
    append_relocation(rel, 4, 2, 1, 0); // segment 1 + 4 += base of segment 0
    append_relocation(rel, 0, 2, 0, 1); // segment 0 + 0 += base of segment 1
    append_relocation(rel, 9, 2, 1, 0); // an unaligned 32-bit target is allowed
    const Loaded out = load(image);
    EXPECT_EQ(out.memory->read32(base + 0x1004), base + 0x20);
    EXPECT_EQ(out.memory->read32(base), base + 0x1000 + 0x10);
    expect_stats(out.stats, {3, 3, 0, 0, 0, 0, 0});
    // bytes 0x30 00 00 00 at 0x1008: the word at 0x1009 is 0x00000000 (its 4th byte is past the segment, zero)
    EXPECT_EQ(out.memory->read32(base + 0x1009), base);
}

TEST(LoaderRelocations, RejectedAndUnsupportedRecords) {
    // A record that fails a check on segment, range, alignment or pairing counts as invalid; one
    // that passes but has a type the loader does not handle counts as unsupported. Alignment is
    // tested before the type, so type 0 gives invalid at offset 1 and unsupported at offset 0.
    // Offset 0x017FBFFE lands on 0x09FFFFFE, where only 2 bytes are left. unsupported_types holds
    // one bit for each type number, and types 7 and 12 are counted in gp_relative as well.
    const struct {
        const char* what;
        std::uint32_t offset, type, ofs_seg, val_seg;
        std::array<std::uint32_t, 7> stats;
        std::uint32_t gp_relative = 0, unsupported_types = 0;
    } cases[] = {
        {"offset segment past the table", 0, 2, 1, 0, {1, 0, 0, 0, 0, 0, 1}},
        {"value segment past the table", 0, 2, 0, 1, {1, 0, 0, 0, 0, 0, 1}},
        {"target outside guest memory", 0x02000000, 2, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
        {"target word runs past RAM", 0x017FBFFE, 2, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
        {"unaligned HI16 target", 2, 5, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
        {"unaligned type 0", 1, 0, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
        {"aligned type 0", 0, 0, 0, 0, {1, 0, 0, 0, 0, 1, 0}, 0, 1u << 0},
        {"type 7 (GPREL16)", 0, 7, 0, 0, {1, 0, 0, 0, 0, 1, 0}, 1, 1u << 7},
        {"type 12 (GPREL32)", 0, 12, 0, 0, {1, 0, 0, 0, 0, 1, 0}, 1, 1u << 12},
        {"type 9", 0, 9, 0, 0, {1, 0, 0, 0, 0, 1, 0}, 0, 1u << 9},
        {"HI16 without LO16", 0, 5, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        Bytes rel;
        append_relocation(rel, c.offset, c.type, c.ofs_seg, c.val_seg);
        const Loaded out = load(module_with(words({0x3C041234, 0x5678}), rel));
        SCOPED_TRACE(c.what);
        expect_stats(out.stats, c.stats);
        EXPECT_EQ(out.stats.gp_relative, c.gp_relative);
        EXPECT_EQ(out.stats.unsupported_types, c.unsupported_types);
        // Whatever the reason, a record that is not applied leaves both words as they were loaded.
        EXPECT_EQ(out.memory->read32(base), 0x3C041234u);
        EXPECT_EQ(out.memory->read32(base + 4), 0x5678u);
    }
}

TEST(LoaderRelocations, HighHalfPairing) {
    // HI16 pairs with the first later accepted LO16 whose info agrees in bits 8 to 31; several HI16 may share it.
    Bytes rel;
    append_relocation(rel, 0, 5, 0, 0);          // pairs with the record at 0x10
    // Having no HI16 partner does not keep it from being applied: its own low half still grows by
    // the low half of base, 0x8000 + 0x4000 = 0xC000.
    append_relocation(rel, 4, 6, 0, 0, 0x01);    // LO16 with other high bits: not a partner
    append_relocation(rel, 8, 5, 0, 0);          // also pairs with the record at 0x10
    append_relocation(rel, 0x02000000, 6, 0, 0); // LO16 outside guest memory: rejected, so skipped
    append_relocation(rel, 0x10, 6, 0, 0);
    append_relocation(rel, 0x14, 5, 0, 0, 0x01); // no later LO16 with high bits 1
    const Loaded out = load(module_with(words({0x3C040000, 0x24848000, 0x3C050001, 0, 0x24A5F000, 0x3C060000}), rel));
    // HI16 at 0: 0x08804000 + sext(0xF000) = 0x08803000 -> 0x0880; at 8: 0x00010000 + 0x08803000 -> 0x0881
    EXPECT_EQ(out.memory->read32(base), 0x3C040880u);
    EXPECT_EQ(out.memory->read32(base + 4), 0x2484C000u);
    EXPECT_EQ(out.memory->read32(base + 8), 0x3C050881u);
    // 0xF000 + 0x4000 = 0x13000, and the low 16 bits are kept. The carry belongs in the high
    // halves, which is why they need their partner's low half.
    EXPECT_EQ(out.memory->read32(base + 0x10), 0x24A53000u);
    EXPECT_EQ(out.memory->read32(base + 0x14), 0x3C060000u);
    // The two invalid records are the LO16 outside guest memory and the last HI16, which found no
    // partner.
    expect_stats(out.stats, {6, 0, 0, 2, 2, 0, 2});
}

TEST(LoaderRelocations, RecordsOnOneWordWorkFromTheOriginalWord) {
    Bytes rel;
    append_relocation(rel, 0, 2, 0, 0);
    append_relocation(rel, 0, 2, 0, 0);
    const Loaded out = load(module_with(words({0x100}), rel));
    // Both records start from the 0x100 that was loaded, not from what the other one wrote, so
    // base is added once. Both still count as applied.
    EXPECT_EQ(out.memory->read32(base), base + 0x100); // not base * 2 + 0x100
    expect_stats(out.stats, {2, 2, 0, 0, 0, 0, 0});
}

TEST(LoaderRelocations, TotalCountsEveryRecordOfEverySection) {
    ElfImage image = module_with(words({0, 0}), {});
    append_relocation(image.sections[1].data, 0, 2, 0, 0);
    append_relocation(image.sections[1].data, 0, 3, 0, 0);
    Bytes second;
    append_relocation(second, 4, 2, 0, 0);
    // There is no segment 9, so this record is invalid. It stops neither the record before it nor
    // the sections around it, and the empty section adds nothing.
    append_relocation(second, 4, 2, 9, 0);
    image.sections.push_back({".rel.data", reloc_section, 0, second, std::nullopt, std::nullopt});
    image.sections.push_back({".rel.empty", reloc_section, 0, {}, std::nullopt, std::nullopt});
    const Loaded out = load(image);
    expect_stats(out.stats, {4, 2, 0, 0, 0, 1, 1});
    EXPECT_EQ(out.memory->read32(base), base);
    EXPECT_EQ(out.memory->read32(base + 4), base);
}

TEST(LoaderRelocations, MalformedSection) {
    Bytes rel;
    append_relocation(rel, 0, 2, 0, 0);
    // A record takes 8 bytes, so 12 bytes are one and a half. The section is refused with an Error
    // that names it, rather than counted as an invalid record.
    rel.resize(12, 0);
    ElfImage image = module_with(words({0}), rel);
    GuestMemory memory(0x2000000);
    EXPECT_EQ(error_of([&] { parse(image.build()).load_and_relocate(memory, base); }),
              "Malformed PSP relocation section .rel.text");
}

TEST(LoaderModuleInfo, FoundByNameAndRelocated) {
    // The record has 2 bytes of attributes, 2 of version, 28 of name and then five 32-bit words: 4
    // + 28 + 20 = 52.
    Bytes record(52, 0);
    put16(record, 0, 0x1007);
    record[2] = 1;
    record[3] = 2;
    std::copy_n("Game", 4, record.begin() + 4);
    for (int i = 0; i < 5; ++i) {
        put32(record, 32 + 4 * i, 0x08900000 + i);
    }
    ElfImage image;
    image.segments.push_back({1, 0, Bytes(0x40, 0), std::nullopt});
    // The record is also placed in the segment at 0x40, where the section's address points.
    // find_module_info reads guest memory, so the section's bytes alone would not be enough and
    // loading has to come first.
    image.segments[0].data.insert(image.segments[0].data.end(), record.begin(), record.end());
    image.sections.push_back({".sceModuleInfo", 1, 0x40, record, std::nullopt, std::nullopt});
    GuestMemory memory(0x2000000);
    const PspExecutable exe = parse(image.build());
    exe.load_and_relocate(memory, base);
    const std::optional<ModuleInfo> info = exe.find_module_info(memory, base);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->attributes, 0x1007);
    EXPECT_EQ(info->version[0], 1);
    EXPECT_EQ(info->version[1], 2);
    EXPECT_EQ(info->name, "Game");
    EXPECT_EQ(info->gp, 0x08900000u);
    EXPECT_EQ(info->ent_top, 0x08900001u);
    EXPECT_EQ(info->ent_end, 0x08900002u);
    EXPECT_EQ(info->stub_top, 0x08900003u);
    EXPECT_EQ(info->stub_end, 0x08900004u);
    EXPECT_EQ(info->address, base + 0x40);

    // All 28 name bytes in use: 28 characters.
    memory.copy_in(base + 0x44, std::string(28, 'N').data(), 28);
    EXPECT_EQ(exe.find_module_info(memory, base)->name, std::string(28, 'N'));
}

TEST(LoaderModuleInfo, NothingWithoutAUsableSection) {
    // 52 bytes is the smallest usable size. In a module 0x017FBFD0 becomes 0x09FFFFD0, with 48
    // bytes of RAM left, too few for the record. With type 2 the address is not moved, so 0x40
    // lies outside memory and 0x08804000 inside.
    const struct {
        const char* what;
        const char* name;
        std::uint32_t size;
        std::uint32_t addr;
        std::uint16_t type;
        bool found;
    } cases[] = {
        {"51 bytes", ".sceModuleInfo", 51, 0, 0xFFA0, false},
        {"52 bytes", ".sceModuleInfo", 52, 0, 0xFFA0, true},
        {"rodata name", ".rodata.sceModuleInfo", 60, 0, 0xFFA0, true},
        {"other name", ".rodata", 60, 0, 0xFFA0, false},
        {"outside memory", ".sceModuleInfo", 52, 0x017FBFD0, 0xFFA0, false},
        {"fixed address outside memory", ".sceModuleInfo", 52, 0x40, 2, false},
        {"fixed address in RAM", ".sceModuleInfo", 52, 0x08804000, 2, true},
    };
    for (const auto& c : cases) {
        ElfImage image;
        image.type = c.type;
        // A fixed-address file needs its segment at a real RAM address, or loading would fail
        // before the lookup is reached.
        image.segments.push_back({1, c.type == 2 ? base : 0, Bytes(64, 0), std::nullopt});
        image.sections.push_back({c.name, 1, c.addr, Bytes(c.size, 0), std::nullopt, std::nullopt});
        GuestMemory memory(0x2000000);
        const PspExecutable exe = parse(image.build());
        exe.load_segments(memory, base);
        EXPECT_EQ(exe.find_module_info(memory, base).has_value(), c.found) << c.what;
    }
    // Only the first section of a module-info name counts.
    ElfImage two;
    two.segments.push_back({1, 0, Bytes(64, 0), std::nullopt});
    // At 8 bytes this first section is too small. The search ends with it and does not go on to
    // the valid one behind it, so the result is empty.
    two.sections.push_back({".sceModuleInfo", 1, 0, Bytes(8, 0), std::nullopt, std::nullopt});
    two.sections.push_back({".rodata.sceModuleInfo", 1, 0, Bytes(52, 0), std::nullopt, std::nullopt});
    GuestMemory memory(0x2000000);
    EXPECT_FALSE(parse(two.build()).find_module_info(memory, base).has_value());
}

// Damaged files: every truncation and many random byte changes of a module end in Error or load, never in a crash
// or another exception (run under AddressSanitizer as well).
TEST(LoaderRobustness, DamagedModulesOnlyRaiseError) {
    Bytes rel;
    append_relocation(rel, 0, 5, 0, 0);
    append_relocation(rel, 4, 6, 0, 0);
    append_relocation(rel, 8, 4, 0, 0);
    // Together with the three above, this gives the module a HI16 and LO16 pair, a jump and a word
    // that refers to segment 1, so damage can hit each kind of relocation the loader applies.
    append_relocation(rel, 12, 2, 0, 1);
    ElfImage image = module_with(words({0x3C040000, 0x24848000, 0x0C000010, 0x40}), rel);
    image.segments.push_back({1, 0x100, Bytes(52, 0), 0x80});
    image.sections.push_back({".sceModuleInfo", 1, 0x100, Bytes(52, 0), std::nullopt, std::nullopt});
    const Bytes good = image.build();

    GuestMemory memory(0x2000000);
    // Runs the whole chain on one input. Error is an accepted outcome; another exception leaves
    // the lambda and fails the test. The memory is shared between attempts, which is fine because
    // its contents are not compared.
    auto attempt = [&](const Bytes& bytes) {
        try {
            const PspExecutable exe(bytes, "damaged.elf");
            exe.load_and_relocate(memory, base);
            exe.find_module_info(memory, base);
            exe.entry_point(base);
        } catch (const Error&) {
        }
    };
    // Runs from the empty file up to one byte short of the complete one.
    for (std::size_t size = 0; size < good.size(); ++size) {
        attempt(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
    }
    // A fixed seed makes the same damage on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, and the choices below take
        // small remainders. Dropping 8 bits keeps them from following a short pattern.
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = good;
        // One to four bytes change per round. About half of the positions fall into the 52-byte
        // ELF header on purpose; the others may be anywhere in the file.
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i) {
            // Header fields and tables mostly, where a change matters.
            const std::size_t at = next() % 2 ? next() % 52 : next() % bytes.size();
            // About a third of the new values are 0xFF, which tends to make sizes, counts and
            // offsets very large and so tests the range checks.
            bytes[at] = static_cast<std::uint8_t>(next() % 3 == 0 ? 0xFF : next());
        }
        bytes[0] = 0x7F; // keep the magic so that the later checks are reached
        attempt(bytes);
    }
}
