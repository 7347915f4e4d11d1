/*
 * Parses an ELF32 image held in memory into its header, program headers and section headers. The
 * file header comes first, since its offsets, entry sizes and counts drive both table walks.
 * Ranges are checked against the span before they are read, and the first fault ends the parse
 * through the caller's handler. Section names are filled in last, in one of two ways that the
 * rules select.
 */
#include "base/elf32.h"

#include <cstring>
#include <stdexcept>

namespace orvix {

namespace {

// Keeps only a view of the bytes and references to the rules and the handler, so it must not
// outlive them; read_elf32 uses it as a temporary.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const Elf32Rules& rules, const Elf32FaultHandler& fail)
        : b_(bytes), rules_(rules), fail_(fail) {}

    Elf32File read() {
        Elf32File file;
        read_header(file.header);
        read_segments(file.header, file.segments);
        read_sections(file.header, file.sections);
        return file;
    }

private:
    [[noreturn]] void fault(Elf32Fault fault, std::size_t index = 0) const {
        // The handler is expected to throw. If it returns, the logic_error still keeps the
        // [[noreturn]] promise, on which the checks below rely to stop.
        fail_(fault, index);
        throw std::logic_error("ELF fault handler returned");
    }

    bool inside(std::uint64_t offset, std::uint64_t size) const { return elf::inside(offset, size, b_.size()); }

    void read_header(Elf32Header& h) const {
        const std::uint8_t* p = b_.data();
        if (b_.size() < elf::file_header_size) {
            fault(Elf32Fault::TooShort);
        }
        if (p[0] != 0x7F || p[1] != 'E' || p[2] != 'L' || p[3] != 'F') {
            fault(Elf32Fault::NotElf);
        }
        // Byte 4 is the file class and byte 5 the data encoding; 1 and 1 mean 32-bit and
        // little-endian.
        if (p[4] != 1 || p[5] != 1) {
            fault(Elf32Fault::NotLittleEndian32);
        }
        h.type = elf::le16(p + 16);
        h.machine = elf::le16(p + 18);
        if (h.machine != elf::EM_MIPS) {
            fault(Elf32Fault::NotMips);
        }
        h.entry = elf::le32(p + 24);
        h.phoff = elf::le32(p + 28);
        h.shoff = elf::le32(p + 32);
        h.flags = elf::le32(p + 36);
        h.phentsize = elf::le16(p + 42);
        h.phnum = elf::le16(p + 44);
        h.shentsize = elf::le16(p + 46);
        h.shnum = elf::le16(p + 48);
        h.shstrndx = elf::le16(p + 50);
        // With phentsize 0 and phnum 3 the entries-only rule faults, while the other rule passes
        // it because the size is zero. With phentsize 16 and phnum 0 it is the other way round.
        const bool check_ph = rules_.entry_size_checked_only_with_entries ? h.phnum != 0 : h.phentsize != 0;
        if (check_ph && h.phentsize < elf::program_header_size) {
            fault(Elf32Fault::BadProgramHeaderSize);
        }
        const bool check_sh = rules_.entry_size_checked_only_with_entries ? h.shnum != 0 : h.shentsize != 0;
        if (check_sh && h.shentsize < elf::section_header_size) {
            fault(Elf32Fault::BadSectionHeaderSize);
        }
    }

    void read_segments(const Elf32Header& h, std::vector<ProgramHeader>& out) const {
        out.reserve(h.phnum);
        for (std::uint64_t i = 0; i < h.phnum; ++i) {
            // The 64-bit index keeps this sum from wrapping at 32 bits. The step is the file's own
            // entry size, which may exceed the 32 bytes read.
            const std::uint64_t at = h.phoff + i * h.phentsize;
            if (!inside(at, elf::program_header_size)) {
                fault(Elf32Fault::ProgramHeaderOutside, i);
            }
            const std::uint8_t* p = b_.data() + at;
            ProgramHeader ph;
            ph.type = elf::le32(p);
            ph.offset = elf::le32(p + 4);
            ph.vaddr = elf::le32(p + 8);
            ph.paddr = elf::le32(p + 12);
            ph.filesz = elf::le32(p + 16);
            ph.memsz = elf::le32(p + 20);
            ph.flags = elf::le32(p + 24);
            ph.align = elf::le32(p + 28);
            if (ph.filesz != 0 && !inside(ph.offset, ph.filesz)) {
                fault(Elf32Fault::SegmentOutside, i);
            }
            out.push_back(ph);
        }
    }

    void read_sections(const Elf32Header& h, std::vector<SectionHeader>& out) const {
        // Names must wait until the whole table is read, as the section that holds them may stand
        // at any index.
        std::vector<std::uint32_t> name_offsets;
        out.reserve(h.shnum);
        name_offsets.reserve(h.shnum);
        for (std::uint64_t i = 0; i < h.shnum; ++i) {
            const std::uint64_t at = h.shoff + i * h.shentsize;
            if (!inside(at, elf::section_header_size)) {
                fault(Elf32Fault::SectionHeaderOutside, i);
            }
            const std::uint8_t* p = b_.data() + at;
            SectionHeader sh;
            sh.type = elf::le32(p + 4);
            sh.flags = elf::le32(p + 8);
            sh.addr = elf::le32(p + 12);
            sh.offset = elf::le32(p + 16);
            sh.size = elf::le32(p + 20);
            sh.link = elf::le32(p + 24);
            sh.info = elf::le32(p + 28);
            sh.addralign = elf::le32(p + 32);
            sh.entsize = elf::le32(p + 36);
            // A SHT_NOBITS section takes no space in the file, so its offset and size are not held
            // against the file size.
            if (sh.type != elf::SHT_NOBITS && sh.size != 0 && !inside(sh.offset, sh.size)) {
                fault(Elf32Fault::SectionOutside, i);
            }
            name_offsets.push_back(elf::le32(p));
            out.push_back(std::move(sh));
        }
        // This also covers a file without sections; the names stay empty and no fault is raised.
        if (h.shstrndx >= out.size()) {
            return;
        }
        const SectionHeader& table = out[h.shstrndx];
        if (rules_.strict_names) {
            name_sections_strictly(table, name_offsets, out);
            return;
        }
        // The loop above lets a SHT_NOBITS table through unchecked, so its range is tested here
        // before names are read.
        if (!inside(table.offset, table.size)) {
            fault(Elf32Fault::NameTableOutside);
        }
        const std::uint8_t* names = b_.data() + table.offset;
        const std::uint32_t names_size = table.size;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint32_t at = name_offsets[i];
            if (at < names_size) {
                // The search stops at the table's end. In the seven bytes "\0.text\0", offset 1
                // gives ".text" and offset 3 gives "ext", as names may share a tail.
                if (const void* end = std::memchr(names + at, 0, names_size - at)) {
                    out[i].name.assign(reinterpret_cast<const char*>(names + at), static_cast<const char*>(end));
                }
            }
        }
    }

    void name_sections_strictly(const SectionHeader& table, const std::vector<std::uint32_t>& name_offsets,
                                std::vector<SectionHeader>& out) const {
        const bool has_bytes = table.type != elf::SHT_NOBITS && table.size != 0;
        // The range was already checked in read_sections. The null pointer goes with size 0, so
        // the loop below does not read through it.
        const std::uint8_t* names = has_bytes ? b_.data() + table.offset : nullptr;
        const std::uint32_t names_size = has_bytes ? table.size : 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint32_t at = name_offsets[i];
            std::string name;
            while (at < names_size && names[at] != 0) {
                name.push_back(static_cast<char>(names[at++]));
            }
            // Reaching the end means the name has no terminator or its offset starts past the
            // table. Offset 0 is exempt, so unnamed sections pass even when the table holds no
            // bytes.
            if (at >= names_size && name_offsets[i] != 0) {
                fault(Elf32Fault::NameOutsideTable, i);
            }
            out[i].name = std::move(name);
        }
    }

    std::span<const std::uint8_t> b_;
    const Elf32Rules& rules_;
    const Elf32FaultHandler& fail_;
};

} // namespace

Elf32File read_elf32(std::span<const std::uint8_t> bytes, const Elf32Rules& rules, const Elf32FaultHandler& fail) {
    return Reader(bytes, rules, fail).read();
}

} // namespace orvix
