// A site table's text, and the one unit of code it is matched against: any bytes. The input is the table's text up
// to the first zero byte, then the unit's instruction words. A table is read or refused with Error; what is read
// names only real hooks, has a place and statements for every site and a named word in every feature; matching never
// throws and applies a site only inside its unit; the unit's code is then written without an internal error.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "translation/translator/program_image.h"
#include "translation/translator/site_matcher.h"
#include "translation/translator/site_table.h"
#include "translation/translator/translation_plan.h"
#include "translation/translator/unit_emitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace orvix::translator;

constexpr std::uint32_t ram_size = 0x2000000;

// One unit of code at the load address, kept for every input.
ProgramImage& image() {
    static ProgramImage image = [] {
        ProgramImage i;
        i.memory = std::make_unique<orvix::GuestMemory>(ram_size);
        i.entry = load_base;
        i.unit_count = 1;
        i.image_end = load_base + unit_bytes;
        return i;
    }();
    return image;
}

// The unit's words from the input's bytes, zero after them.
const ProgramImage& code_of(const std::uint8_t* data, std::size_t size) {
    ProgramImage& i = image();
    i.memory->zero(load_base, unit_bytes + 4);
    for (std::size_t at = 0; at + 4 <= size && at < unit_bytes; at += 4) {
        std::uint32_t w;
        std::memcpy(&w, data + at, 4);
        i.memory->write32(load_base + static_cast<std::uint32_t>(at), w);
    }
    return i;
}

void check_table(const SiteTable& table) {
    for (const Site& s : table.sites) {
        if (s.statements.empty() || s.place.addresses.empty()) {
            mox::fuzz::fault("a site without place or statement at line " + std::to_string(s.line));
        }
        for (const std::string& hook : site_hooks(s)) {
            if (find_hook(hook) == nullptr) {
                mox::fuzz::fault("site at line " + std::to_string(s.line) + " calls the unknown hook " + hook);
            }
        }
        (void)describe_place(s.place);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t text_size = std::find(data, data + size, 0) - data;
    SiteTable table;
    try {
        table = parse_site_table(std::string_view(reinterpret_cast<const char*>(data), text_size), "input");
    } catch (const orvix::Error&) {
        return 0;
    }
    check_table(table);
    const std::size_t code = std::min(size, text_size + 1);
    const TranslationPlan plan = plan_translation(code_of(data + code, size - code));
    SiteFindings findings = find_sites(plan, table);
    for (std::size_t i = 0; i < table.sites.size(); ++i) {
        if (findings.results[i].applied && table.sites[i].unit != 0) {
            mox::fuzz::fault("a site of unit " + std::to_string(table.sites[i].unit) + " applied in a one-unit image");
        }
        if (!findings.results[i].applied && findings.results[i].reason.empty()) {
            mox::fuzz::fault("site at line " + std::to_string(table.sites[i].line) + " left out without a reason");
        }
    }
    try {
        (void)emit_unit(plan, 0, &table, &findings.units[0]);
    } catch (const orvix::Error& e) {
        mox::fuzz::fault(std::string("writing the unit failed: ") + e.what());
    }
    (void)site_report(findings);
    return 0;
}
