#include "runtime/psp_executable.h"

#include "runtime/error.h"
#include "runtime/guest_memory.h"

#include <cstring>
#include <fstream>
#include <unordered_map>
#include <utility>

namespace orvix {

namespace {

constexpr std::size_t elf_header_size = 52;
constexpr std::size_t program_header_size = 32;
constexpr std::size_t section_header_size = 40;
constexpr std::size_t relocation_record_size = 8;
constexpr std::uint32_t module_info_size = 52;

enum : std::uint32_t { reloc_32 = 2, reloc_26 = 4, reloc_hi16 = 5, reloc_lo16 = 6 };

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint32_t sign_extend16(std::uint32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value & 0xFFFFu)));
}

} // namespace

PspExecutable::PspExecutable(std::vector<std::uint8_t> file_bytes, std::string file_path)
    : bytes(std::move(file_bytes)), path(std::move(file_path)) {
    parse_elf();
}

bool PspExecutable::inside_file(std::uint64_t offset, std::uint64_t size) const {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

void PspExecutable::truncated() const { throw Error("Truncated ELF structure in " + path); }

std::uint32_t PspExecutable::relocated(std::uint32_t address, std::uint32_t base) const {
    return elf_type == elf_type_prx ? address + base : address;
}

void PspExecutable::parse_elf() {
    const std::size_t size = bytes.size();
    const std::uint8_t* b = bytes.data();
    if (size <= 3) {
        truncated();
    }
    if (b[0] == 0 && b[1] == 'P' && b[2] == 'B' && b[3] == 'P') {
        throw Error("PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN.");
    }
    if (b[0] == '~' && b[1] == 'P' && b[2] == 'S' && b[3] == 'P') {
        throw Error("Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump.");
    }
    if (size < elf_header_size) {
        truncated();
    }
    if (b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
        throw Error("Not an ELF file: " + path);
    }
    if (b[4] != 1 || b[5] != 1) {
        throw Error("Orvix requires ELF32 little-endian input");
    }
    if (le16(b + 18) != 8) {
        throw Error("ELF machine is not MIPS/Allegrex");
    }
    const std::uint16_t phentsize = le16(b + 42);
    const std::uint16_t shentsize = le16(b + 46);
    if (phentsize != 0 && phentsize < program_header_size) {
        throw Error("Invalid ELF program header size");
    }
    if (shentsize != 0 && shentsize < section_header_size) {
        throw Error("Invalid ELF section header size");
    }
    elf_type = le16(b + 16);
    elf_entry = le32(b + 24);
    const std::uint32_t phoff = le32(b + 28);
    const std::uint32_t shoff = le32(b + 32);
    const std::uint16_t phnum = le16(b + 44);
    const std::uint16_t shnum = le16(b + 48);
    const std::uint16_t shstrndx = le16(b + 50);

    segments.clear();
    segments.reserve(phnum);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t at = phoff + i * phentsize;
        if (!inside_file(at, program_header_size)) {
            truncated();
        }
        const std::uint8_t* p = b + at;
        ProgramHeader ph;
        ph.type = le32(p);
        ph.offset = le32(p + 4);
        ph.vaddr = le32(p + 8);
        ph.paddr = le32(p + 12);
        ph.filesz = le32(p + 16);
        ph.memsz = le32(p + 20);
        ph.flags = le32(p + 24);
        ph.align = le32(p + 28);
        if (ph.filesz != 0 && !inside_file(ph.offset, ph.filesz)) {
            truncated();
        }
        segments.push_back(ph);
    }

    std::vector<SectionHeader> headers;
    std::vector<std::uint32_t> name_offsets;
    headers.reserve(shnum);
    name_offsets.reserve(shnum);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = shoff + i * shentsize;
        if (!inside_file(at, section_header_size)) {
            truncated();
        }
        const std::uint8_t* p = b + at;
        SectionHeader sh;
        sh.type = le32(p + 4);
        sh.flags = le32(p + 8);
        sh.addr = le32(p + 12);
        sh.offset = le32(p + 16);
        sh.size = le32(p + 20);
        sh.link = le32(p + 24);
        sh.info = le32(p + 28);
        sh.addralign = le32(p + 32);
        sh.entsize = le32(p + 36);
        if (sh.type != section_type_nobits && sh.size != 0 && !inside_file(sh.offset, sh.size)) {
            truncated();
        }
        name_offsets.push_back(le32(p));
        headers.push_back(std::move(sh));
    }

    const std::uint8_t* names = nullptr;
    std::uint32_t names_size = 0;
    if (shstrndx < headers.size()) {
        const SectionHeader& table = headers[shstrndx];
        if (!inside_file(table.offset, table.size)) {
            truncated();
        }
        names = b + table.offset;
        names_size = table.size;
    }

    sections.clear();
    sections.reserve(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        SectionHeader& sh = headers[i];
        const std::uint32_t at = name_offsets[i];
        if (names != nullptr && at < names_size) {
            const void* end = std::memchr(names + at, 0, names_size - at);
            if (end != nullptr) {
                const auto* first = reinterpret_cast<const char*>(names + at);
                sh.name.assign(first, static_cast<const char*>(end));
            }
        }
        sections.push_back(std::move(sh));
    }
}

std::uint32_t PspExecutable::entry_point(std::uint32_t base) const { return relocated(elf_entry, base); }

std::uint32_t PspExecutable::segment_address(std::size_t index, std::uint32_t base) const {
    if (index >= segments.size()) {
        throw Error("PSP segment index outside program header table");
    }
    return relocated(segments[index].vaddr, base);
}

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
        memory.copy_in(dest, bytes.data() + (ph.filesz != 0 ? ph.offset : 0), ph.filesz);
        if (ph.memsz > ph.filesz) {
            memory.zero(dest + ph.filesz, ph.memsz - ph.filesz);
        }
    }
    if (!loaded) {
        throw Error("ELF contains no PT_LOAD segment");
    }
}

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
        if (section.size % relocation_record_size != 0) {
            throw Error("Malformed PSP relocation section " + section.name);
        }
        if (!inside_file(section.offset, section.size)) {
            truncated();
        }
        const std::uint8_t* records = bytes.data() + section.offset;
        const std::size_t n = section.size / relocation_record_size;
        auto offset_of = [&](std::size_t j) { return le32(records + j * relocation_record_size); };
        auto info_of = [&](std::size_t j) { return le32(records + j * relocation_record_size + 4); };

        // First pass: every target is checked and its word read before this section changes anything.
        std::vector<std::uint8_t> accepted(n, 0);
        std::vector<std::uint32_t> targets(n, 0);
        std::vector<std::uint32_t> words(n, 0);
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint32_t info = info_of(j);
            const std::uint32_t o = (info >> 8) & 0xFFu;
            if (o >= seg.size()) {
                ++stats.invalid;
                continue;
            }
            const std::uint32_t target = offset_of(j) + seg[o];
            if (!memory.is_valid_range(target, 4) || ((info & 0xFu) != reloc_32 && (target & 3u) != 0)) {
                ++stats.invalid;
                continue;
            }
            accepted[j] = 1;
            targets[j] = target;
            words[j] = memory.read32_checked(target);
        }

        // For each HI16 record, its partner is the first later accepted LO16 record with the same info bits 8-31;
        // found by one backward scan.
        std::vector<std::size_t> partner(n, n);
        std::unordered_map<std::uint32_t, std::size_t> next_lo16;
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
                value = (w & 0xFC000000u) | ((w + (s >> 2)) & 0x03FFFFFFu);
                ++stats.r26;
                break;
            case reloc_lo16:
                value = (w & 0xFFFF0000u) | ((w + s) & 0xFFFFu);
                ++stats.lo16;
                break;
            case reloc_hi16: {
                if (partner[i] == n) {
                    ++stats.invalid;
                    continue;
                }
                const std::uint32_t lo = sign_extend16(words[partner[i]]);
                const std::uint32_t x = (w << 16) + s + lo;
                value = (w & 0xFFFF0000u) | (((x - sign_extend16(x)) >> 16) & 0xFFFFu);
                ++stats.hi16;
                break;
            }
            default: ++stats.unsupported; continue;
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
    if (!file || size <= 0) {
        throw Error("PSP executable is empty: " + name);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    file.seekg(0, std::ios::beg);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!file || file.gcount() != size) {
        throw Error("Failed reading PSP executable: " + name);
    }
    return PspExecutable(std::move(bytes), name);
}

} // namespace orvix
