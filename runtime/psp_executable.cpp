/*
 * Turns the bytes of an ELF or PRX file into a relocated image in guest memory. Construction
 * parses the headers and throws on input it cannot use; loading then copies the segments, and
 * relocation patches the copied words in guest memory, not the file bytes. Module info is read
 * back from guest memory, so it needs the loaded and relocated image. The methods that take a base
 * must all be given the same one, since none of them stores it.
 */
#include "runtime/psp_executable.h"

#include "base/error.h"
#include "runtime/guest_memory.h"

#include <fstream>
#include <unordered_map>
#include <utility>

namespace orvix {

namespace {

// Spans the fields that find_module_info reads: the last is a 32-bit word at offset 48, and 48 + 4
// = 52.
constexpr std::uint32_t module_info_size = 52;

enum : std::uint32_t {
    reloc_32 = elf::R_MIPS_32,
    reloc_26 = elf::R_MIPS_26,
    reloc_hi16 = elf::R_MIPS_HI16,
    reloc_lo16 = elf::R_MIPS_LO16
};

// The result stays unsigned, so adding it wraps modulo 2^32 and acts as a signed addition: 0x8000
// becomes 0xFFFF8000, which subtracts 0x8000.
std::uint32_t sign_extend16(std::uint32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value & 0xFFFFu)));
}

} // namespace

PspExecutable::PspExecutable(std::vector<std::uint8_t> file_bytes, std::string file_path)
    : bytes(std::move(file_bytes)), path(std::move(file_path)) {
    parse_elf();
}

bool PspExecutable::inside_file(std::uint64_t offset, std::uint64_t size) const {
    return elf::inside(offset, size, bytes.size());
}

void PspExecutable::truncated() const { throw Error("Truncated ELF structure in " + path); }

// Only a PRX moves with the base; for other types the linked address is final and base is ignored.
std::uint32_t PspExecutable::relocated(std::uint32_t address, std::uint32_t base) const {
    return elf_type == elf_type_prx ? address + base : address;
}

void PspExecutable::parse_elf() {
    const std::size_t size = bytes.size();
    const std::uint8_t* b = bytes.data();
    if (size <= 3) {
        truncated();
    }
    // These signatures are tested before the ELF parse so that the user learns which file to
    // supply instead of getting a plain "Not an ELF file".
    if (b[0] == 0 && b[1] == 'P' && b[2] == 'B' && b[3] == 'P') {
        throw Error("PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN.");
    }
    if (b[0] == '~' && b[1] == 'P' && b[2] == 'S' && b[3] == 'P') {
        throw Error("Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump.");
    }
    // Each case throws, the default through truncated(), so parsing does not resume after a
    // reported fault.
    const Elf32FaultHandler fail = [this](Elf32Fault fault, std::size_t) {
        switch (fault) {
        case Elf32Fault::NotElf: throw Error("Not an ELF file: " + path);
        case Elf32Fault::NotLittleEndian32: throw Error("Orvix requires ELF32 little-endian input");
        case Elf32Fault::NotMips: throw Error("ELF machine is not MIPS/Allegrex");
        case Elf32Fault::BadProgramHeaderSize: throw Error("Invalid ELF program header size");
        case Elf32Fault::BadSectionHeaderSize: throw Error("Invalid ELF section header size");
        default: truncated();
        }
    };
    Elf32File file = read_elf32(bytes, Elf32Rules{}, fail);
    elf_type = file.header.type;
    elf_entry = file.header.entry;
    segments = std::move(file.segments);
    sections = std::move(file.sections);
}

std::uint32_t PspExecutable::entry_point(std::uint32_t base) const { return relocated(elf_entry, base); }

std::uint32_t PspExecutable::segment_address(std::size_t index, std::uint32_t base) const {
    if (index >= segments.size()) {
        throw Error("PSP segment index outside program header table");
    }
    return relocated(segments[index].vaddr, base);
}

// Holds one entry per program header, loadable or not, because relocation records select a segment
// by its index in that table.
std::vector<std::uint32_t> PspExecutable::segment_addresses(std::uint32_t base) const {
    std::vector<std::uint32_t> addresses;
    addresses.reserve(segments.size());
    for (const ProgramHeader& ph : segments) {
        addresses.push_back(relocated(ph.vaddr, base));
    }
    return addresses;
}

void PspExecutable::load_segments(GuestMemory& memory, std::uint32_t base) const {
    bool loaded = false;
    for (const ProgramHeader& ph : segments) {
        if (ph.type != program_type_load) {
            continue;
        }
        loaded = true;
        if (ph.memsz < ph.filesz) {
            throw Error("ELF PT_LOAD memsz is smaller than filesz");
        }
        const std::uint32_t dest = relocated(ph.vaddr, base);
        if (!inside_file(ph.offset, ph.filesz)) {
            truncated();
        }
        // With filesz 0 the source pointer stays at the start of the buffer, whatever offset the
        // header gives.
        memory.copy_in(dest, bytes.data() + (ph.filesz != 0 ? ph.offset : 0), ph.filesz);
        // The part of a segment with no file bytes is cleared: filesz 0x100 and memsz 0x180 copy
        // 0x100 bytes, then zero 0x80 bytes at dest + 0x100.
        if (ph.memsz > ph.filesz) {
            memory.zero(dest + ph.filesz, ph.memsz - ph.filesz);
        }
    }
    if (!loaded) {
        throw Error("ELF contains no PT_LOAD segment");
    }
}

// Must run once per load: the addends come from guest memory, so a second run would add the
// segment addresses again. Every record counts in total, including rejected ones, and a record
// counts as invalid at most once.
RelocationStats PspExecutable::apply_relocations(GuestMemory& memory, std::uint32_t base) const {
    RelocationStats stats;
    if (elf_type != elf_type_prx) {
        return stats;
    }
    const std::vector<std::uint32_t> seg = segment_addresses(base);
    for (const SectionHeader& section : sections) {
        if (section.type != section_type_psp_reloc) {
            continue;
        }
        if (section.size % elf::relocation_size != 0) {
            throw Error("Malformed PSP relocation section " + section.name);
        }
        if (!inside_file(section.offset, section.size)) {
            truncated();
        }
        const std::uint8_t* records = bytes.data() + section.offset;
        const std::size_t n = section.size / elf::relocation_size;
        auto offset_of = [&](std::size_t j) { return relocation_record(records, j).offset; };
        auto info_of = [&](std::size_t j) { return relocation_record(records, j).info; };

        // First pass: every target is checked and its word read before this section changes anything.
        std::vector<std::uint8_t> accepted(n, 0);
        std::vector<std::uint32_t> targets(n, 0);
        std::vector<std::uint32_t> words(n, 0);
        for (std::size_t j = 0; j < n; ++j) {
            // The low four bits of info are the type, bits 8-15 pick the segment that holds the
            // word to patch, and bits 16-23 pick the segment whose address is added. For
            // 0x00010005 that is type 5, a word in segment 0 and the address of segment 1.
            const std::uint32_t info = info_of(j);
            const std::uint32_t o = (info >> 8) & 0xFFu;
            if (o >= seg.size()) {
                ++stats.invalid;
                continue;
            }
            const std::uint32_t target = offset_of(j) + seg[o];
            // Only the plain 32-bit type may patch an unaligned word; the other types need a
            // multiple of 4.
            if (!memory.is_valid_range(target, 4) || ((info & 0xFu) != reloc_32 && (target & 3u) != 0)) {
                ++stats.invalid;
                continue;
            }
            accepted[j] = 1;
            targets[j] = target;
            // The second pass computes from these saved words, so two records of one section that
            // name the same target both start from its old value and the later write wins.
            words[j] = memory.read32_checked(target);
        }

        // For each HI16 record, its partner is the first later accepted LO16 record with the same info bits 8-31;
        // found by one backward scan.
        std::vector<std::size_t> partner(n, n);
        std::unordered_map<std::uint32_t, std::size_t> next_lo16;
        // Going backwards, each LO16 replaces the entry of the ones after it, so a HI16 sees the
        // nearest LO16 that follows. Several HI16 records may share one partner, and the value n
        // means none.
        for (std::size_t j = n; j-- > 0;) {
            const std::uint32_t info = info_of(j);
            if ((info & 0xFu) == reloc_hi16) {
                if (auto found = next_lo16.find(info >> 8); found != next_lo16.end()) {
                    partner[j] = found->second;
                }
            } else if ((info & 0xFu) == reloc_lo16 && accepted[j]) {
                next_lo16[info >> 8] = j;
            }
        }

        for (std::size_t i = 0; i < n; ++i) {
            ++stats.total;
            if (!accepted[i]) {
                continue;
            }
            const std::uint32_t info = info_of(i);
            const std::uint32_t v = (info >> 16) & 0xFFu;
            // This segment index is tested only here, so a LO16 record that fails the test can
            // still have served as a HI16 partner.
            if (v >= seg.size()) {
                ++stats.invalid;
                continue;
            }
            const std::uint32_t s = seg[v];
            const std::uint32_t w = words[i];
            std::uint32_t value;
            switch (info & 0xFu) {
            case reloc_32:
                value = w + s;
                ++stats.r32;
                break;
            case reloc_26:
                // The jump field counts words, hence s >> 2. With w = 0x0C000010 and s =
                // 0x08804000 the result is 0x0E201010, a jump to 0x08804040, which is s + 0x40.
                value = (w & 0xFC000000u) | ((w + (s >> 2)) & 0x03FFFFFFu);
                ++stats.r26;
                break;
            case reloc_lo16:
                // A carry out of the low half is dropped here; the HI16 case accounts for it.
                value = (w & 0xFFFF0000u) | ((w + s) & 0xFFFFu);
                ++stats.lo16;
                break;
            case reloc_hi16: {
                // Without the low half the carry into the upper half cannot be known, so the word
                // stays unchanged.
                if (partner[i] == n) {
                    ++stats.invalid;
                    continue;
                }
                const std::uint32_t lo = sign_extend16(words[partner[i]]);
                const std::uint32_t x = (w << 16) + s + lo;
                // The low half is sign-extended when the guest adds it, so the upper half must
                // make up for that. With upper half 1, lo 0x8000 and s = 0x08804000, x is
                // 0x0880C000; its low half counts as -0x4000, so the upper half becomes 0x0881,
                // and 0x08810000 - 0x4000 gives x again.
                value = (w & 0xFFFF0000u) | (((x - sign_extend16(x)) >> 16) & 0xFFFFu);
                ++stats.hi16;
                break;
            }
            case elf::R_MIPS_GPREL16:
            case elf::R_MIPS_GPREL32:
                ++stats.gp_relative;
                [[fallthrough]];
            default:
                ++stats.unsupported;
                // Sets one bit per type seen, so type 7 sets 0x80; four type bits fit the 16-bit
                // mask. The continue then skips the write below, leaving the word as loaded.
                stats.unsupported_types = static_cast<std::uint16_t>(stats.unsupported_types | 1u << (info & 0xFu));
                continue;
            }
            memory.write32_checked(targets[i], value);
        }
    }
    return stats;
}

RelocationStats PspExecutable::load_and_relocate(GuestMemory& memory, std::uint32_t base) const {
    load_segments(memory, base);
    return apply_relocations(memory, base);
}

// The first section with either name decides. The result is empty when there is none, when it is
// shorter than the structure, or when its address range is not valid guest memory.
std::optional<ModuleInfo> PspExecutable::find_module_info(const GuestMemory& memory, std::uint32_t base) const {
    const SectionHeader* found = nullptr;
    for (const SectionHeader& section : sections) {
        if (section.name == ".sceModuleInfo" || section.name == ".rodata.sceModuleInfo") {
            found = &section;
            break;
        }
    }
    if (found == nullptr || found->size < module_info_size) {
        return std::nullopt;
    }
    const std::uint32_t a = relocated(found->addr, base);
    if (!memory.is_valid_range(a, module_info_size)) {
        return std::nullopt;
    }
    ModuleInfo info;
    info.attributes = static_cast<std::uint16_t>(memory.read16_checked(a));
    info.version[0] = static_cast<std::uint8_t>(memory.read8_checked(a + 2));
    info.version[1] = static_cast<std::uint8_t>(memory.read8_checked(a + 3));
    // The name takes up to 28 bytes at offsets 4 to 31 and need not end in a zero byte; gp follows
    // at 32.
    for (std::uint32_t i = 0; i < 28; ++i) {
        const auto c = static_cast<char>(memory.read8_checked(a + 4 + i));
        if (c == '\0') {
            break;
        }
        info.name.push_back(c);
    }
    info.gp = memory.read32_checked(a + 32);
    info.ent_top = memory.read32_checked(a + 36);
    info.ent_end = memory.read32_checked(a + 40);
    info.stub_top = memory.read32_checked(a + 44);
    info.stub_end = memory.read32_checked(a + 48);
    info.address = a;
    return info;
}

PspExecutable read_psp_executable(const std::filesystem::path& path) {
    const std::string name = path.string();
    // A directory opens as a stream on some hosts and reports a meaningless size.
    std::error_code ignored;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, ignored)) {
        file.open(path, std::ios::binary);
    }
    if (!file.is_open()) {
        throw Error("Cannot open PSP executable: " + name);
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // A failed tellg gives -1, so this test catches that as well as an empty file, before the size
    // is cast to unsigned.
    if (!file || size <= 0) {
        throw Error("PSP executable is empty: " + name);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    file.seekg(0, std::ios::beg);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    // The count is compared too, so a short read never reaches the parser.
    if (!file || file.gcount() != size) {
        throw Error("Failed reading PSP executable: " + name);
    }
    return PspExecutable(std::move(bytes), name);
}

} // namespace orvix
