// psp-pack: packages a MIPS program linked from guest objects as a PSP executable.
//
//   psp-pack stubs --module NAME --imports LIST --output FILE.s OBJECT...
//       assembly with the import stubs of the functions the objects call, the export entry and the module info
//   psp-pack prx --input LINK0.elf --output NAME.prx      relocatable form of a link at 0 made with ld -q
//   psp-pack exec --input LINK.elf --output NAME.elf      fixed form of a link at 0x08804000, checked
//   psp-pack audit [--report-only] FILE...                lists instructions the translation faults on
#include "base/error.h"
#include "tools/psp-pack/elf_file.h"
#include "tools/psp-pack/import_list.h"
#include "tools/psp-pack/import_stubs.h"
#include "tools/psp-pack/instruction_audit.h"
#include "tools/psp-pack/psp_forms.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* usage = "usage: psp-pack stubs --module NAME --imports LIST --output FILE OBJECT...\n"
                              "       psp-pack prx --input FILE --output FILE\n"
                              "       psp-pack exec --input FILE --output FILE\n"
                              "       psp-pack audit [--report-only] FILE...\n";

// Options are keyed by their full spelling, dashes included; files keep the order of the command
// line.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> files;
    bool report_only = false;
};

// Reading starts at index 2, after the program name and the command. valued lists the options that
// the command accepts with a value, so "--input a.elf b.o" gives options["--input"] = "a.elf" and
// files = {"b.o"}.
Arguments parse_arguments(int argc, char** argv, std::initializer_list<const char*> valued) {
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Handled before the options with values, since it must not swallow the argument that
        // follows it.
        if (a == "--report-only") {
            args.report_only = true;
            continue;
        }
        // rfind with position 0 tests for a leading "--". An argument with a single dash counts as
        // a file name.
        if (a.rfind("--", 0) == 0) {
            bool known = false;
            for (const char* v : valued)
                known = known || a == v;
            if (!known)
                throw orvix::Error("unknown option " + a);
            if (i + 1 >= argc)
                throw orvix::Error("option " + a + " needs a value");
            // The next argument is taken as it stands, even if it starts with dashes. When an
            // option is repeated, the last value wins.
            args.options[a] = argv[++i];
            continue;
        }
        args.files.push_back(a);
    }
    return args;
}

// The result refers to the string inside args, so it must not outlive args.
const std::string& required(const Arguments& args, const char* option) {
    auto it = args.options.find(option);
    if (it == args.options.end())
        throw orvix::Error(std::string("missing ") + option);
    return it->second;
}

int run_stubs(const Arguments& args) {
    std::vector<mox::ElfFile> objects;
    for (const std::string& path : args.files)
        objects.push_back(mox::read_elf_file(path));
    auto list = mox::read_import_list(required(args, "--imports"));
    auto modules = mox::select_imports(list, mox::unresolved_symbols(objects));
    // The arguments are evaluated before write_file is entered, so a missing option or a bad
    // module name throws before the output is written. Without object files the assembly still
    // holds the export entry and module information, but no stubs.
    mox::write_file(required(args, "--output"), mox::write_module_assembly(required(args, "--module"), modules));
    return 0;
}

// The new file is built fully in memory first, so a link that fails a check throws before
// write_file runs.
int run_prx(const Arguments& args) {
    mox::ElfFile linked = mox::read_elf_file(required(args, "--input"));
    mox::write_file(required(args, "--output"), mox::make_relocatable_form(linked));
    return 0;
}

// The value of this command lies in the checks: the bytes written are those that were read.
int run_exec(const Arguments& args) {
    mox::ElfFile linked = mox::read_elf_file(required(args, "--input"));
    mox::write_file(required(args, "--output"), mox::make_fixed_form(linked));
    return 0;
}

// Findings are printed as they are found, so if a later file cannot be read, the earlier ones have
// been reported already.
int run_audit(const Arguments& args) {
    if (args.files.empty())
        throw orvix::Error("audit needs at least one file");
    std::size_t faults = 0;
    for (const std::string& path : args.files) {
        mox::ElfFile program = mox::read_elf_file(path);
        for (const mox::AuditFinding& f : mox::audit_instructions(program)) {
            std::printf("%s: faulting instruction %s\n", path.c_str(), mox::describe(f).c_str());
            ++faults;
        }
    }
    if (faults != 0) {
        std::printf("psp-pack: %zu faulting instruction%s\n", faults, faults == 1 ? "" : "s");
        std::fflush(stdout);
    }
    // The condition groups as (faults != 0 && !report_only) ? 1 : 0. Three faults give exit code
    // 1, or 0 with --report-only.
    return faults != 0 && !args.report_only ? 1 : 0;
}

} // namespace

// Exit code 2 means a missing or unknown command, 1 an exception or audit findings, 0 success.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string command = argv[1];
    // Parsing happens inside the try block, so a wrong option is reported with the command name in
    // the same way as a failing file.
    try {
        if (command == "stubs")
            return run_stubs(parse_arguments(argc, argv, {"--module", "--imports", "--output"}));
        if (command == "prx")
            return run_prx(parse_arguments(argc, argv, {"--input", "--output"}));
        if (command == "exec")
            return run_exec(parse_arguments(argc, argv, {"--input", "--output"}));
        if (command == "audit")
            return run_audit(parse_arguments(argc, argv, {}));
        std::fprintf(stderr, "psp-pack: unknown command %s\n%s", command.c_str(), usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psp-pack %s: %s\n", command.c_str(), e.what());
        return 1;
    }
}
