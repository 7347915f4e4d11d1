/*
 * Loads a PSP executable into a scratch guest memory and derives what the translation needs from
 * it: the image bounds, the import stubs in slot order, the executable ranges and the values that
 * may point to code. Loading and relocating come first, because the module info, the import table
 * and the pointers are read from the relocated memory. The image end and the executable ranges
 * must be set before the pointer scan, which tests its candidates against them. A relocatable
 * executable gets its pointers from its relocation records, another one from a scan of its words.
 */
#include "translation/translator/program_image.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/format_hex.h"
#include "base/sha256.h"

namespace orvix::translator {
namespace {

// The ELF flag SHF_EXECINSTR, which marks a section that holds machine instructions.
constexpr std::uint32_t section_flag_exec = 4;
constexpr std::uint32_t ram_size = 64u * 1024u * 1024u;

std::string entry_name(std::size_t index, std::uint32_t address) {
    return "import entry " + std::to_string(index) + " at " + orvix::format_hex32(address);
}

// Values the relocation records put into the image: R_MIPS_32 words, and HI16/LO16 pairs (each LO16 with the
// latest HI16 before it whose info matches in bits 8 to 31).
void collect_relocated_pointers(const PspExecutable& exe, const GuestMemory& memory, std::vector<std::uint32_t>& out) {
    if (exe.elf_type != elf_type_prx) {
        return;
    }
    const std::vector<std::uint32_t> seg = exe.segment_addresses(load_base);
    for (const SectionHeader& s : exe.sections) {
        // A relocation section of odd size or with a place outside the file is passed over as a
        // whole, without an error.
        if (s.type != section_type_psp_reloc || s.size % elf::relocation_size != 0 ||
            !elf::inside(s.offset, s.size, exe.bytes.size())) {
            continue;
        }
        // Made anew for each section, so a HI16 never pairs with a LO16 of another section.
        std::map<std::uint32_t, std::uint32_t> last_hi; // info bits 8..31 -> relocated HI16 word
        const std::uint8_t* records = exe.bytes.data() + s.offset;
        for (std::size_t j = 0; j < s.size / elf::relocation_size; ++j) {
            const auto [r_offset, info] = relocation_record(records, j);
            // Bits 8 to 15 pick the segment that r_offset counts from. Nothing is added to the
            // word found there, since the memory already holds it relocated.
            const std::uint32_t o = (info >> 8) & 0xFF;
            if (o >= seg.size()) {
                continue;
            }
            const std::uint32_t target = r_offset + seg[o];
            if (!memory.is_valid_range(target, 4)) {
                continue;
            }
            const std::uint32_t w = memory.read32_checked(target);
            switch (info & 0xF) {
            case elf::R_MIPS_32: out.push_back(w); break;
            case elf::R_MIPS_HI16: last_hi[info >> 8] = w; break;
            case elf::R_MIPS_LO16: {
                const auto hi = last_hi.find(info >> 8);
                if (hi != last_hi.end()) {
                    // The low half is signed: a high half of 0x0890 with a low half of 0x8000
                    // gives 0x088F8000, not 0x08908000. The HI16 stays in the map, so several LO16
                    // records can share it.
                    const std::uint32_t lo = static_cast<std::uint32_t>(static_cast<std::int16_t>(w & 0xFFFF));
                    out.push_back(((hi->second & 0xFFFF) << 16) + lo);
                }
                break;
            }
            default: break;
            }
        }
    }
}

// A fixed-address executable has no relocation records: code pointers are found as aligned image words that point
// into code, and as lui/addiu (or ori) pairs that build such an address.
void collect_scanned_pointers(const ProgramImage& image, std::vector<std::uint32_t>& out) {
    auto in_code = [&](std::uint32_t v) {
        // Without executable sections the whole loaded image counts as code, so the scan still
        // finds candidates.
        if (image.code.empty()) {
            return v >= load_base && v < image.image_end;
        }
        for (const AddressRange& r : image.code) {
            if (r.contains(v)) {
                return true;
            }
        }
        return false;
    };
    for (std::uint32_t a = load_base; a + 4 <= image.image_end; a += 4) {
        const std::uint32_t w = image.word(a);
        if ((w & 3) == 0 && in_code(w)) {
            out.push_back(w);
        }
        if ((w >> 26) == 0x0F) { // lui
            const std::uint32_t reg = (w >> 16) & 31;
            // Looks at the nine words after the lui, without following branches or later writes of
            // the register. The result is a list of candidates that can hold duplicates and values
            // that are no pointers.
            for (std::uint32_t b = a + 4; b < a + 40 && b + 4 <= image.image_end; b += 4) {
                const std::uint32_t x = image.word(b);
                const std::uint32_t op = x >> 26;
                if ((op == 0x09 || op == 0x0D) && ((x >> 21) & 31) == reg) {
                    const std::uint32_t lo =
                        op == 0x09 ? static_cast<std::uint32_t>(static_cast<std::int16_t>(x)) : (x & 0xFFFF);
                    // addiu adds a signed half and ori fills in the bits: lui 0x0881 with 0xFFF0
                    // gives 0x0880FFF0 by addiu and 0x0881FFF0 by ori.
                    const std::uint32_t v = op == 0x09 ? ((w & 0xFFFF) << 16) + lo : ((w & 0xFFFF) << 16) | lo;
                    if ((v & 3) == 0 && in_code(v)) {
                        out.push_back(v);
                    }
                }
            }
        }
    }
}

} // namespace

std::vector<ImportStub> read_import_stubs(const GuestMemory& memory, std::uint32_t stub_top, std::uint32_t stub_end) {
    std::vector<ImportStub> stubs;
    // Equal bounds are allowed and give an empty list. Past this check stub_end - at cannot wrap
    // below zero.
    if (stub_end < stub_top) {
        throw Error("Malformed import table: stub_end " + orvix::format_hex32(stub_end) + " lies below stub_top " +
                    orvix::format_hex32(stub_top));
    }
    std::size_t index = 0;
    for (std::uint32_t at = stub_top; at < stub_end; ++index) {
        const std::string name = entry_name(index, at);
        // The fixed part of an entry takes 20 bytes. Comparing the bytes left, not at + 20, avoids
        // an overflow near the top of the address space.
        if (stub_end - at < 20 || !memory.is_valid_range(at, 20)) {
            throw Error("Malformed " + name + ": the entry runs past the import table");
        }
        const std::uint32_t name_ptr = memory.read32_checked(at);
        const std::uint32_t length_words = memory.read8_checked(at + 8);
        const std::uint32_t variables = memory.read8_checked(at + 9);
        const std::uint32_t functions = memory.read16_checked(at + 10);
        const std::uint32_t nid_table = memory.read32_checked(at + 12);
        const std::uint32_t first_stub = memory.read32_checked(at + 16);
        // An entry may be longer than its five fixed words but not shorter. The lower bound makes
        // the loop advance, and the upper one keeps at from passing stub_end.
        if (length_words < 5 || stub_end - at < length_words * 4) {
            throw Error("Malformed " + name + ": entry length of " + std::to_string(length_words) + " words");
        }
        std::string module;
        try {
            module = memory.read_c_string(name_ptr, 256);
        } catch (const Error&) {
            throw Error("Malformed " + name + ": module name pointer " + orvix::format_hex32(name_ptr) +
                        " does not reach a name");
        }
        if (module.empty()) {
            throw Error("Malformed " + name + ": empty module name");
        }
        if (variables != 0) {
            throw Error("The " + name + " (" + module + ") imports " + std::to_string(variables) +
                        " variables; imported variables are not supported");
        }
        // A function has a NID of 4 bytes and a stub of 8 bytes, two instructions. An entry with
        // no functions skips the check, as its two pointers are not used.
        if (functions != 0 && (!memory.is_valid_range(nid_table, functions * 4ull) ||
                               !memory.is_valid_range(first_stub, functions * 8ull) || (first_stub & 3) != 0)) {
            throw Error("Malformed " + name + " (" + module + "): NID table " + orvix::format_hex32(nid_table) +
                        " or stubs " + orvix::format_hex32(first_stub) + " outside guest memory");
        }
        std::vector<ImportStub> entry;
        for (std::uint32_t i = 0; i < functions; ++i) {
            entry.push_back(ImportStub{0, module, memory.read32_checked(nid_table + 4 * i), first_stub + 8 * i});
        }
        std::stable_sort(entry.begin(), entry.end(),
                         [](const ImportStub& a, const ImportStub& b) { return a.stub < b.stub; });
        for (ImportStub& s : entry) {
            // The slot is the index in the result, so after a module of three functions in slots 0
            // to 2 the next one starts at 3.
            s.slot = static_cast<std::uint32_t>(stubs.size());
            stubs.push_back(std::move(s));
        }
        at += length_words * 4;
    }
    std::vector<std::uint32_t> addresses;
    for (const ImportStub& s : stubs) {
        addresses.push_back(s.stub);
    }
    // Sorts a copy, which brings equal addresses together and leaves the stubs in slot order. Two
    // entries with overlapping stub ranges would otherwise give one guest address two slots.
    std::sort(addresses.begin(), addresses.end());
    if (std::adjacent_find(addresses.begin(), addresses.end()) != addresses.end()) {
        throw Error("Malformed import table: two imports share the stub " +
                    orvix::format_hex32(*std::adjacent_find(addresses.begin(), addresses.end())));
    }
    return stubs;
}

ProgramImage load_program_image(const std::string& path) { return load_program_image(read_psp_executable(path)); }

ProgramImage load_program_image(const PspExecutable& exe) {
    ProgramImage image;
    image.sha256 = sha256_hex(exe.bytes.data(), exe.bytes.size());
    image.memory = std::make_unique<GuestMemory>(ram_size);
    exe.load_and_relocate(*image.memory, load_base);
    image.entry = exe.entry_point(load_base);
    const std::vector<std::uint32_t> seg = exe.segment_addresses(load_base);
    std::uint32_t end = load_base;
    for (std::size_t i = 0; i < exe.segments.size(); ++i) {
        if (exe.segments[i].type == program_type_load) {
            // Uses memsz, not the size in the file, so that zero-filled data belongs to the image
            // too.
            end = std::max(end, seg[i] + exe.segments[i].memsz);
        }
    }
    image.image_end = end;
    // Rounds up: an image of 0x4001 bytes takes two units.
    image.unit_count = (end - load_base + unit_bytes - 1) / unit_bytes;
    if (image.unit_count > 512) {
        throw Error("Loaded image of " + exe.path + " needs " + std::to_string(image.unit_count) +
                    " units; the unit table holds 512");
    }
    const std::optional<ModuleInfo> info = exe.find_module_info(*image.memory, load_base);
    if (!info) {
        throw Error("PSP module info not found after relocation");
    }
    image.imports = read_import_stubs(*image.memory, info->stub_top, info->stub_end);
    // Section addresses of a relocatable file count from 0 and are moved by load_base; those of a
    // fixed file are already guest addresses.
    const std::uint32_t rel = exe.elf_type == elf_type_prx ? load_base : 0;
    for (const SectionHeader& s : exe.sections) {
        if ((s.flags & section_flag_exec) != 0 && s.size != 0) {
            image.code.push_back(AddressRange{s.addr + rel, s.addr + rel + s.size});
        }
    }
    if (exe.elf_type == elf_type_prx) {
        collect_relocated_pointers(exe, *image.memory, image.pointers);
    } else {
        collect_scanned_pointers(image, image.pointers);
    }
    return image;
}

} // namespace orvix::translator
