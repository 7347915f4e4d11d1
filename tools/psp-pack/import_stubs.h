#pragma once

#include "tools/psp-pack/elf_file.h"
#include "tools/psp-pack/import_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace mox {

// The functions a program imports from one PSP module, in stub order.
struct ImportModule {
    std::string module;
    std::vector<ImportEntry> functions;
};

// Global symbols that the objects refer to and none of them defines, sorted.
std::vector<std::string> unresolved_symbols(const std::vector<ElfFile>& objects);

// The entries of the import list that resolve those symbols, grouped by module; modules and functions keep the
// order of the list. Symbols the list does not name are left to the linker.
std::vector<ImportModule> select_imports(const std::vector<ImportEntry>& list,
                                         const std::vector<std::string>& unresolved);

// Assembly for the final link: the import stubs (jr ra; nop each), NID tables, module names, import entries, the
// export entry (module_start and module_info) and the module information record named module_name.
std::string write_module_assembly(std::string_view module_name, const std::vector<ImportModule>& modules);

} // namespace mox
