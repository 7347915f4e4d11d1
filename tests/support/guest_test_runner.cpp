// The runner of a guest-program test (add_guest_test): makes a fresh game directory from a fixture tree and the
// program's executable, runs MoxNative on it, and compares the file the program wrote with the expected file, byte
// for byte, and MoxNative's standard output or error, or the lines of it that start with given prefixes, with their
// expected files. Exit code 0 when all are equal and MoxNative ended normally.
//
//   guest_test_runner --moxnative EXE --eboot PRX --work DIR --expected FILE [--output NAME] [--fixture DIR]
//                     [--env NAME=VALUE]... [--symbols ELF]
//                     [--expected-stdout FILE] [--stdout-filter PREFIX]...
//                     [--expected-stderr FILE] [--stderr-filter PREFIX]... [-- MoxNative arguments...]
//
// With --symbols (the program linked at its load address), "@{name}" in an --env value or an expected stream file
// stands for the address of the program's symbol name, as "0x" and eight upper-case hexadecimal digits.

#include "base/format_hex.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tools/psp-pack/elf_file.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvix::test::native_path;

// An expected standard stream: the file, and the prefixes of the lines compared (all lines when there are none).
struct StreamCheck {
    std::optional<fs::path> expected;
    std::vector<std::string> prefixes;
};

struct Options {
    fs::path moxnative;
    fs::path eboot;
    fs::path work;
    fs::path expected;
    std::string output = "out.txt";
    std::optional<fs::path> fixture;
    std::optional<fs::path> symbols;
    std::vector<std::pair<std::string, std::string>> env;
    StreamCheck out;
    StreamCheck err;
    std::vector<std::string> args;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--") {
            o.args.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) {
            std::cerr << "guest_test_runner: " << flag << " needs a value\n";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (flag == "--moxnative") {
            o.moxnative = value;
        } else if (flag == "--eboot") {
            o.eboot = value;
        } else if (flag == "--work") {
            o.work = value;
        } else if (flag == "--expected") {
            o.expected = value;
        } else if (flag == "--output") {
            o.output = value;
        } else if (flag == "--fixture") {
            o.fixture = fs::path(value);
        } else if (flag == "--symbols") {
            o.symbols = fs::path(value);
        } else if (flag == "--expected-stdout") {
            o.out.expected = fs::path(value);
        } else if (flag == "--stdout-filter") {
            o.out.prefixes.push_back(value);
        } else if (flag == "--expected-stderr") {
            o.err.expected = fs::path(value);
        } else if (flag == "--stderr-filter") {
            o.err.prefixes.push_back(value);
        } else if (flag == "--env") {
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::cerr << "guest_test_runner: --env needs NAME=VALUE, not " << value << "\n";
                return std::nullopt;
            }
            o.env.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else {
            std::cerr << "guest_test_runner: unknown option " << flag << "\n";
            return std::nullopt;
        }
    }
    if (o.moxnative.empty() || o.eboot.empty() || o.work.empty() || o.expected.empty()) {
        std::cerr << "guest_test_runner: --moxnative, --eboot, --work and --expected are required\n";
        return std::nullopt;
    }
    return o;
}

// 1-based number of the first line where the two texts differ.
std::size_t first_differing_line(const std::string& a, const std::string& b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return 1 + static_cast<std::size_t>(std::count(a.begin(), mismatch.first, '\n'));
}

void show(const char* title, const std::string& text) {
    std::cerr << "---- " << title << " (" << text.size() << " bytes)\n" << text;
    if (!text.empty() && text.back() != '\n') {
        std::cerr << "\n";
    }
}

// "@{name}" replaced by the address of symbol name of the program; the symbols are read on first use.
class Symbols {
public:
    explicit Symbols(std::optional<fs::path> elf) : elf_(std::move(elf)) {}

    std::string expand(const std::string& text) {
        std::string result;
        std::size_t at = 0;
        for (std::size_t open; (open = text.find("@{", at)) != std::string::npos;) {
            const std::size_t close = text.find('}', open);
            if (close == std::string::npos) {
                break;
            }
            result.append(text, at, open - at);
            result += orvix::format_hex32(address(text.substr(open + 2, close - open - 2)));
            at = close + 1;
        }
        return result + text.substr(at);
    }

private:
    std::uint32_t address(const std::string& name) {
        if (!elf_) {
            throw std::runtime_error("@{" + name + "} needs --symbols");
        }
        if (table_.empty()) {
            for (const mox::ElfSymbol& symbol : mox::read_elf_file(*elf_).symbols()) {
                if (!symbol.name.empty() && symbol.shndx != orvix::elf::SHN_UNDEF) {
                    table_.emplace(symbol.name, symbol.value);
                }
            }
        }
        const auto found = table_.find(name);
        if (found == table_.end()) {
            throw std::runtime_error("no symbol " + name + " in " + elf_->string());
        }
        return found->second;
    }

    std::optional<fs::path> elf_;
    std::map<std::string, std::uint32_t> table_;
};

// The lines of text that start with one of the prefixes (all of them when there are none), each with its newline.
std::string filtered(const std::string& text, const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) {
        return text;
    }
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto starts = [&line](const std::string& p) { return line.rfind(p, 0) == 0; };
        if (std::any_of(prefixes.begin(), prefixes.end(), starts)) {
            kept += line + "\n";
        }
    }
    return kept;
}

// True when the stream (filtered) equals its expected file, or when nothing is expected of it.
bool stream_matches(const char* title, const StreamCheck& check, const std::string& text, Symbols& symbols) {
    if (!check.expected) {
        return true;
    }
    const std::string expected = symbols.expand(orvix::test::read_text(*check.expected));
    const std::string actual = filtered(text, check.prefixes);
    if (actual == expected) {
        return true;
    }
    std::cerr << "MoxNative's " << title << " differs from " << check.expected->string() << " from line "
              << first_differing_line(expected, actual) << "\n";
    show("expected", expected);
    show(check.prefixes.empty() ? "written" : "written, the lines compared", actual);
    return false;
}

// Copies the tree under from into the existing directory to, entry by entry (the same on both hosts).
void copy_tree(const fs::path& from, const fs::path& to) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(e.path(), from);
        if (e.is_directory()) {
            fs::create_directories(target);
        } else {
            fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

int run(const Options& o) {
    const fs::path game = o.work / "game";
    fs::remove_all(o.work);
    fs::create_directories(game);
    if (o.fixture) {
        copy_tree(*o.fixture, game);
    }
    fs::copy_file(o.eboot, game / "EBOOT.ELF", fs::copy_options::overwrite_existing);

    // Settings from the environment only, the software GE, then the test's own variables.
    orvix::test::set_env("ORVIX_CONFIG", native_path(o.work / "no-such-settings.ini"));
    orvix::test::set_env("ORVIX_GE_BACKEND", std::string("software"));
    Symbols symbols(o.symbols);
    for (const auto& [name, value] : o.env) {
        orvix::test::set_env(name, symbols.expand(value));
    }

    std::vector<std::string> args = {"--game", "game"};
    args.insert(args.end(), o.args.begin(), o.args.end());
    const orvix::test::ProcessOutcome p = orvix::test::run_process(native_path(o.moxnative), args, o.work);

    const fs::path written = game / o.output;
    const std::string expected = orvix::test::read_bytes(o.expected);
    const bool have_output = fs::exists(written);
    const std::string actual = have_output ? orvix::test::read_bytes(written) : std::string();
    const bool same = have_output && actual == expected;
    const bool out_same = stream_matches("standard output", o.out, p.out, symbols);
    const bool err_same = stream_matches("standard error", o.err, p.err, symbols);
    if (same && out_same && err_same && p.exit_code == 0) {
        return 0;
    }
    if (p.exit_code != 0) {
        std::cerr << "MoxNative exited with " << p.exit_code << "\n";
    }
    if (!have_output) {
        std::cerr << "The program wrote no " << o.output << "\n";
    } else if (!same) {
        std::cerr << o.output << " differs from " << o.expected.string() << " from line "
                  << first_differing_line(expected, actual) << "\n";
        show("expected", expected);
        show("written", actual);
    }
    show("MoxNative standard output", p.out);
    show("MoxNative standard error", p.err);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::cerr << "guest_test_runner: " << e.what() << "\n";
        return 2;
    }
}
