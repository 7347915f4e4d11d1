// orvix-translate: translates a PSP executable into C++ units for the runtime, with the game's host hook sites
// where the executable is the game (or those of the site table given with --sites).
//   orvix-translate --elf <executable> --out <directory> [--shards <n>] [--sites <site table>]

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "base/error.h"
#include "translation/translator/program_image.h"
#include "translation/translator/program_writer.h"
#include "translation/translator/site_matcher.h"
#include "translation/translator/site_table.h"
#include "translation/translator/translation_plan.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orvix-translate --elf <executable> --out <directory> [--shards <n>] [--sites <site table>]\n");
    return 2;
}

orvix::translator::SiteTable load_site_table(const std::string& path) {
    using namespace orvix::translator;
    if (path.empty()) {
        return parse_site_table(builtin_site_table_text(), "the built-in site table");
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed, which is what this catches. An
    // empty file sets the failure on text, not on in, and so goes on to the parser as an empty
    // table.
    if (!in) {
        throw orvix::Error("cannot read the site table " + path);
    }
    return parse_site_table(text.str(), path);
}

} // namespace

// Returns 2 for a bad command line, 1 when a translation step throws and 0 on success. When an
// option is repeated, its last value counts.
int main(int argc, char** argv) {
    std::string elf;
    std::string out;
    std::string sites;
    unsigned long shards = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value to take, so it falls through to the unrecognised
        // argument branch instead of reading past argv.
        if ((arg == "--elf" || arg == "--out" || arg == "--shards" || arg == "--sites") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--elf") {
                elf = value;
            } else if (arg == "--out") {
                out = value;
            } else if (arg == "--sites") {
                sites = value;
            } else {
                try {
                    shards = std::stoul(value);
                } catch (const std::exception&) {
                    // Text that is no number, or one too large for unsigned long, becomes 0 and is
                    // rejected by the range check below. The upper limit of that check also keeps
                    // the later cast to 32 bits exact.
                    shards = 0;
                }
                if (shards == 0 || shards > 256) {
                    std::fprintf(stderr, "orvix-translate: --shards needs a count from 1 to 256, not \"%s\"\n",
                                 value.c_str());
                    return 2;
                }
            }
        } else {
            std::fprintf(stderr, "orvix-translate: unrecognised argument \"%s\"\n", arg.c_str());
            return usage();
        }
    }
    if (elf.empty() || out.empty()) {
        return usage();
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        using namespace orvix::translator;
        // The site table is read first, so a bad table ends the run before the executable is
        // loaded or a file is written.
        const SiteTable table = load_site_table(sites);
        const ProgramImage image = load_program_image(elf);
        const TranslationPlan plan = plan_translation(image);
        // Not const, because the writer marks the sites whose place the code never reaches as not
        // applied. The report therefore has to come after the write, or it would show such sites
        // as they stood before.
        SiteFindings findings = find_sites(plan, table);
        const WriteSummary summary =
            write_translated_program(plan, out, static_cast<std::uint32_t>(shards), elf, &findings);
        for (const std::string& line : site_report(findings)) {
            std::printf("orvix-translate: %s\n", line.c_str());
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("orvix-translate: %u units, %llu labels, %zu import stubs, %llu source bytes (%u files changed) "
                    "in %.0f ms\n",
                    image.unit_count, static_cast<unsigned long long>(plan.label_count()), image.imports.size(),
                    static_cast<unsigned long long>(summary.bytes), summary.files_written, ms);
        return 0;
    } catch (const std::exception& e) {
        // The steps above report failure by throwing, and the message of the exception is all that
        // the user sees of it.
        std::fprintf(stderr, "orvix-translate: %s\n", e.what());
        return 1;
    }
}
