// The translator's reading of a module up to the plan: the executable loaded and relocated at the load base, the
// module information, the import table, the code sections and the code pointers, then every word decoded and every
// label placed. Error is the expected end for bad input.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "translation/translator/program_image.h"
#include "translation/translator/translation_plan.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvix::translator;
    try {
        const orvix::PspExecutable exe(std::vector<std::uint8_t>(data, data + size), "fuzz.prx");
        const ProgramImage image = load_program_image(exe);
        const TranslationPlan plan = plan_translation(image);
        if (plan.units.size() != image.unit_count) {
            mox::fuzz::fault("the plan has " + std::to_string(plan.units.size()) + " units for an image of " +
                             std::to_string(image.unit_count));
        }
        for (const ImportStub& stub : image.imports) {
            if (plan.in_units(stub.stub) && plan.units[plan.unit_of(stub.stub)].label_at(stub.stub) != 0) {
                mox::fuzz::fault("an import stub is a label");
            }
        }
    } catch (const orvix::Error&) {
    }
    return 0;
}
