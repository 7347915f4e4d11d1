/*
 * Finds the symbols that a set of relocatable objects leaves undefined, picks the import list
 * entries that cover them and prints an assembly source that defines them. The functions form a
 * chain: the names from unresolved_symbols go into select_imports, and its modules go into
 * write_module_assembly. No state is kept between calls. The printed sections refer to one another
 * through local labels numbered by a module's position, so the loops over modules must give the
 * same module the same number.
 */
#include "tools/psp-pack/import_stubs.h"

#include "base/error.h"
#include "base/format_hex.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace mox {

std::vector<std::string> unresolved_symbols(const std::vector<ElfFile>& objects) {
    std::set<std::string> wanted, defined;
    for (const ElfFile& object : objects) {
        if (object.type != elf::ET_REL)
            object.fail("not a relocatable object");
        for (const ElfSymbol& s : object.symbols()) {
            // Local and nameless symbols cannot bind across objects. A weak undefined symbol
            // counts as wanted like a global one, so it gets a stub when the import list names it.
            if (s.name.empty() || (s.binding() != elf::STB_GLOBAL && s.binding() != elf::STB_WEAK))
                continue;
            (s.shndx == elf::SHN_UNDEF ? wanted : defined).insert(s.name);
        }
    }
    std::vector<std::string> result;
    // set_difference needs both ranges sorted, which the sets provide along with removing
    // duplicates. With wanted {a, b} and defined {b} the result is {a}.
    std::set_difference(wanted.begin(), wanted.end(), defined.begin(), defined.end(), std::back_inserter(result));
    return result;
}

std::vector<ImportModule> select_imports(const std::vector<ImportEntry>& list,
                                         const std::vector<std::string>& unresolved) {
    std::set<std::string> needed(unresolved.begin(), unresolved.end());
    std::vector<ImportModule> modules;
    std::map<std::string, std::size_t> index;
    for (const ImportEntry& entry : list) {
        if (!needed.count(entry.symbol))
            continue;
        // modules.size() is the position a new module is about to take. For a known module emplace
        // changes nothing and returns the old position, so entries for A, B, A land in groups 0,
        // 1, 0.
        auto [it, fresh] = index.emplace(entry.module, modules.size());
        if (fresh)
            modules.push_back({entry.module, {}});
        modules[it->second].functions.push_back(entry);
    }
    return modules;
}

namespace {

// The module information name field holds 28 bytes; keep a terminating zero.
constexpr std::size_t max_module_name = 27;

// The name is printed inside a quoted .ascii string and a # comment, so a quote, backslash or line
// break would change the meaning of the assembly.
void check_module_name(std::string_view name) {
    if (name.empty() || name.size() > max_module_name)
        throw orvix::Error("module name \"" + std::string(name) + "\" must have 1 to 27 characters");
    for (char c : name) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
            throw orvix::Error("module name \"" + std::string(name) +
                               "\" holds a character other than printable ASCII");
    }
}

} // namespace

std::string write_module_assembly(std::string_view module_name, const std::vector<ImportModule>& modules) {
    // This must come first: for a name longer than 28 the unsigned 28 - size() below would wrap to
    // a huge .space.
    check_module_name(module_name);
    std::ostringstream s;
    // noreorder makes the assembler leave jr and the nop in its delay slot as written, which the
    // stub size of 8 relies on.
    s << "# Module information, exports and import stubs of " << module_name << ", written by psp-pack.\n"
      << "\t.set\tnoreorder\n\t.set\tnoat\n\n";

    // The pieces must add up to 64 bytes: 2 + 2 + 28 for the name + 4 + 16 + 12. The name and its
    // zero padding share the 28 bytes, so a name of 4 characters is followed by .space 24.
    s << "\t.section\t.rodata.sceModuleInfo,\"a\",@progbits\n"
      << "\t.align\t4\n"
      << "\t.globl\t__psp_module_info\n"
      << "\t.type\t__psp_module_info,@object\n"
      << "__psp_module_info:\n"
      << "\t.half\t0\t\t\t# attributes\n"
      << "\t.byte\t1, 1\t\t\t# version\n"
      << "\t.ascii\t\"" << module_name << "\"\n"
      << "\t.space\t" << 28 - module_name.size() << "\n"
      << "\t.word\t_gp\n"
      << "\t.word\t.Lent_top, .Lent_end, .Lstub_top, .Lstub_end\n"
      << "\t.space\t12\n"
      << "\t.size\t__psp_module_info, 64\n\n";

    // The entry is 16 bytes, hence the length of 4 words. The table at .Lexports holds the NIDs
    // first and then the addresses in the same order, function before variable, so a new export
    // needs a line in both halves and a higher count.
    s << "\t.section\t.lib.ent,\"a\",@progbits\n"
      << "\t.align\t2\n"
      << ".Lent_top:\n"
      << "\t.word\t0\t\t\t# name\n"
      << "\t.half\t0, 0x8000\t\t# version, attributes\n"
      << "\t.byte\t4, 1\t\t\t# entry length in words, variables\n"
      << "\t.half\t1\t\t\t# functions\n"
      << "\t.word\t.Lexports\n"
      << ".Lent_end:\n\n"
      << "\t.section\t.rodata.sceResident,\"a\",@progbits\n"
      << "\t.align\t2\n"
      << ".Lexports:\n"
      << "\t.word\t0xD632ACDB\t\t# module_start\n"
      << "\t.word\t0xF01D73A7\t\t# module_info\n"
      << "\t.word\t_start\n"
      << "\t.word\t__psp_module_info\n";
    // The .align after a name pads it to a word boundary: "abcd" takes 5 bytes with its zero and
    // is padded to 8.
    for (std::size_t m = 0; m < modules.size(); ++m) {
        s << ".Lname" << m << ":\n\t.asciz\t\"" << modules[m].module << "\"\n\t.align\t2\n";
    }
    s << "\n";

    s << "\t.section\t.lib.stub,\"a\",@progbits\n\t.align\t2\n.Lstub_top:\n";
    // An entry is 4 + 4 + 2 + 2 + 8 = 20 bytes, hence the length of 5 words. Without modules
    // .Lstub_top equals .Lstub_end and the range is empty.
    for (std::size_t m = 0; m < modules.size(); ++m) {
        s << "\t.word\t.Lname" << m << "\t\t# " << modules[m].module << "\n"
          << "\t.half\t0, 0x4001\t\t# version, attributes\n"
          << "\t.byte\t5, 0\t\t\t# entry length in words, variables\n"
          << "\t.half\t" << modules[m].functions.size() << "\t\t\t# functions\n"
          << "\t.word\t.Lnids" << m << ", .Lstubs" << m << "\n";
    }
    s << ".Lstub_end:\n\n";

    s << "\t.section\t.rodata.sceNid,\"a\",@progbits\n\t.align\t2\n";
    for (std::size_t m = 0; m < modules.size(); ++m) {
        s << ".Lnids" << m << ":\n";
        for (const ImportEntry& f : modules[m].functions)
            s << "\t.word\t" << orvix::format_hex32(f.nid) << "\t\t# " << f.symbol << "\n";
    }
    s << "\n";

    s << "\t.section\t.sceStub.text,\"ax\",@progbits\n\t.align\t2\n";
    // A NID and its stub are matched by position alone, so this loop must visit the functions in
    // the same order as the NID loop above.
    for (std::size_t m = 0; m < modules.size(); ++m) {
        s << ".Lstubs" << m << ":\n";
        for (const ImportEntry& f : modules[m].functions) {
            // The label is global so that the undefined references in the objects bind to it at
            // the final link.
            s << "\t.globl\t" << f.symbol << "\n\t.type\t" << f.symbol << ",@function\n"
              << f.symbol << ":\n\tjr\t$ra\n\tnop\n\t.size\t" << f.symbol << ", 8\n";
        }
    }
    return s.str();
}

} // namespace mox
