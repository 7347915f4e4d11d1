// orvix-translate: translates a PSP executable into C++ units for the runtime.
//   orvix-translate --elf <executable> --out <directory> [--shards <n>]

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "translation/translator/program_image.h"
#include "translation/translator/program_writer.h"
#include "translation/translator/translation_plan.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: orvix-translate --elf <executable> --out <directory> [--shards <n>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string elf;
    std::string out;
    unsigned long shards = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--elf" || arg == "--out" || arg == "--shards") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--elf") {
                elf = value;
            } else if (arg == "--out") {
                out = value;
            } else {
                try {
                    shards = std::stoul(value);
                } catch (const std::exception&) {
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
        const ProgramImage image = load_program_image(elf);
        const TranslationPlan plan = plan_translation(image);
        const WriteSummary summary = write_translated_program(plan, out, static_cast<std::uint32_t>(shards), elf);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("orvix-translate: %u units, %llu labels, %zu import stubs, %llu source bytes (%u files changed) "
                    "in %.0f ms\n",
                    image.unit_count, static_cast<unsigned long long>(plan.label_count()), image.imports.size(),
                    static_cast<unsigned long long>(summary.bytes), summary.files_written, ms);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvix-translate: %s\n", e.what());
        return 1;
    }
}
