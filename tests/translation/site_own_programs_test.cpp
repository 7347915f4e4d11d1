// The game's site table against every program of our own that the build translates: none of its sites applies, so
// their registration tables record no game and its menu tables are written for none of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translation/translator/program_image.h"
#include "translation/translator/site_matcher.h"
#include "translation/translator/site_table.h"
#include "translation/translator/translation_plan.h"

namespace {

using namespace orvix::translator;

std::vector<std::string> own_programs() {
    std::vector<std::string> out;
    const std::string all = OWN_PROGRAMS;
    for (std::size_t from = 0; from <= all.size();) {
        const std::size_t bar = std::min(all.find('|', from), all.size());
        out.push_back(all.substr(from, bar - from));
        from = bar + 1;
    }
    return out;
}

TEST(SitesInOwnPrograms, TheGamesTableAppliesInNoneOfThem) {
    const SiteTable game = parse_site_table(builtin_site_table_text(), "the built-in site table");
    const std::vector<std::string> programs = own_programs();
    ASSERT_EQ(programs.size(), static_cast<std::size_t>(OWN_PROGRAM_COUNT));
    ASSERT_GE(programs.size(), 10u);
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        const ProgramImage image = load_program_image(path);
        const TranslationPlan plan = plan_translation(image);
        const SiteFindings f = find_sites(plan, game);
        EXPECT_FALSE(f.any_applied());
        EXPECT_EQ(site_report(f).back(),
                  "no hook site applied: this is not the executable that the built-in site table describes");
    }
}

} // namespace
