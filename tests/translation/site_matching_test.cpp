// Where the sites of a table apply, on the hook-site fixture: its own table applies whole; a word that differs leaves
// its site out and with it the sites of its feature that name no word; places the executable does not have are
// reported with the reason; the game's table applies nowhere in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/format_hex.h"
#include "translation/translator/program_image.h"
#include "translation/translator/program_writer.h"
#include "translation/translator/site_matcher.h"
#include "translation/translator/site_table.h"
#include "translation/translator/translation_plan.h"

namespace {

using namespace orvix::translator;
using orvix::format_hex32;

// Sites of the fixture's table, in its order.
enum FixtureSite : std::size_t {
    // The values index fixture_.sites and SiteFindings::results, so inserting or moving a site in
    // the fixture's table means renumbering here. Names without a value continue from the one
    // before: w_call is 1, and k_branch, k_stick and k_skip are 23, 24 and 25.
    w_block,
    w_call,
    v_at = 4,
    m_blend = 7,
    k_a1 = 22,
    k_branch,
    k_stick,
    k_skip,
    h_wait = 27
};

// The file is read in binary so that the text reaches the parser byte for byte. A file that cannot
// be opened gives an empty string and no error here.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a new object, so the image, the plan and the parsed table are built again for
// every test and changes do not carry over.
class SiteMatching : public testing::Test {
protected:
    SiteMatching()
        : image_(load_program_image(FIXTURE_ELF)), plan_(plan_translation(image_)), text_(read(FIXTURE_SITES)),
          fixture_(parse_site_table(text_, "fixture")) {}

    // A place can have several addresses; this takes the first. An index past the last site
    // throws.
    std::uint32_t address(std::size_t site) const { return fixture_.sites.at(site).place.addresses.front(); }
    std::string at(std::size_t site, std::int32_t offset = 0) const {
        // A negative offset wraps in the cast and still subtracts: -20 becomes 0xFFFFFFEC, and
        // adding that modulo 2^32 moves the address back by 20.
        return format_hex32(address(site) + static_cast<std::uint32_t>(offset));
    }

    // The declaration order matters, because members are initialised in it: plan_ is made from
    // image_, and fixture_ from text_.
    ProgramImage image_;
    TranslationPlan plan_;
    std::string text_;
    SiteTable fixture_;
};

TEST_F(SiteMatching, TheFixturesOwnTableAppliesEverySite) {
    const SiteFindings f = find_sites(plan_, fixture_);
    EXPECT_TRUE(f.all_applied());
    const std::vector<std::string> report = site_report(f);
    // When every site applies, the report has just one line per feature, in table order. Hook
    // calls can outnumber sites because one site may call several hooks.
    ASSERT_EQ(report.size(), fixture_.features.size());
    EXPECT_EQ(report[0], "hook sites widescreen: 4 of 4 applied (5 of 5 hook calls)");
    EXPECT_EQ(report[5], "hook sites camera-stick: 4 of 4 applied (6 of 6 hook calls)");
}

TEST_F(SiteMatching, AWordThatDiffersLeavesOutItsSiteAndTheWordlessSitesOfItsFeature) {
    std::string text = text_;
    const std::string beqz = "0x10400000/0xFFFF0000";
    ASSERT_EQ(text.find(beqz), text.rfind(beqz)); // only the camera-stick branch names it
    // This turns a beqz on v0 into a bnez, which the executable does not have at that place. The
    // mask leaves the branch offset out of the comparison, so the opcode alone causes the
    // mismatch.
    text.replace(text.find(beqz), beqz.size(), "0x14400000/0xFFFF0000");
    const SiteTable table = parse_site_table(text, "fixture");
    const SiteFindings f = find_sites(plan_, table);

    EXPECT_FALSE(f.results[k_branch].applied);
    // The reason quotes the executable's word in full, offset included, but the expected word as
    // the table gives it.
    EXPECT_EQ(f.results[k_branch].reason, "the word at " + at(k_branch) + " is " +
                                              format_hex32(plan_.at(address(k_branch)).word) + ", not 0x14400000");
    for (const std::size_t wordless : {k_a1, k_stick}) {
        EXPECT_FALSE(f.results[wordless].applied);
        EXPECT_EQ(f.results[wordless].reason, "the named words of its feature did not all match");
    }
    // This site belongs to the same feature but names a word of its own that still matches, so it
    // stays. The widescreen site below shows that other features are not touched.
    EXPECT_TRUE(f.results[k_skip].applied);
    EXPECT_TRUE(f.results[w_block].applied);
    EXPECT_FALSE(f.all_applied());

    const std::vector<std::string> report = site_report(f);
    // Each of the three sites left out adds a line after the feature summaries, in site order:
    // k_a1 at index 8, k_branch at 9 and k_stick at 10.
    ASSERT_EQ(report.size(), fixture_.features.size() + 3);
    EXPECT_EQ(report[5], "hook sites camera-stick: 1 of 4 applied (2 of 6 hook calls)");
    EXPECT_EQ(report[8].rfind("hook site camera-stick unit 0 at " + at(k_a1) + " ", 0), 0u) << report[8];
    EXPECT_NE(report[9].find("not applied: the word at"), std::string::npos) << report[9];
}

TEST_F(SiteMatching, PlacesTheExecutableDoesNotHaveAreReportedWithTheReason) {
    struct Row {
        std::string site; // after "site f<i> 0"
        std::string reason;
    };
    // A mask of 0 matches whatever word is there. The site thus meets the rule that its feature
    // names a word, and the place or the statement is left as the only cause of failure.
    const std::string named = "  word " + at(v_at) + " 0/0\n";
    const Row rows[] = {
        {"  block " + at(w_block, 4) + " before 0xE4A00C68\n", at(w_block, 4) + " is no label of its unit"},
        {"  block " + at(w_block) + " before 0x12345678\n", "no instruction 0x12345678 in the block at " + at(w_block)},
        {"  block " + at(w_call, -20) + " after 0x0C000000/0xFC000000\n", // w_call itself: its jal
         "a site cannot follow the transfer at " + at(w_call, -8)},
        {"  call " + at(v_at, 8) + "\n", "the instruction at " + at(v_at) + " is no call"},
        {"  at " + at(v_at) + "\n  with 0x12345678\n", "no instruction 0x12345678 around " + at(v_at)},
        {"  at " + at(v_at) + "\n  word 0x0A000000 0\n", "0x0A000000 lies outside the translated image"},
        {"  block " + at(m_blend) + " after 0xC68D00D0\n  skip-through 0x12345678\n",
         "no instruction 0x12345678 follows the site in its straight-line code"},
    };
    const std::string statement = "  mouse_activity_stamp()\n";
    std::string text;
    // Every row gets a feature of its own, so that one site's failure cannot be the reason for
    // another's. Result i belongs to row i because results keep the order of the sites.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        text += "site f" + std::to_string(i) + " 0\n" + rows[i].site + named + statement;
    }
    // Statements that need something of their place.
    text += "site g 0\n  at " + at(v_at) + "\n" + named + "  if mouse_camera_enabled(): take branch\n";
    // The loop-exit target is found from a branch back to the loop behind the site, and there is
    // none here.
    text += "site g 0\n  at " + at(v_at) + "\n" + named + "  if high_frame_rate_enabled(): goto loop-exit\n";
    text += "site g 0\n  at " + at(v_at) + "\n" + named + "  if mouse_camera_enabled(): goto 0x08900000\n";
    // The parser accepts this site because the address does belong to unit 100; it is the fixture
    // that has no such unit.
    text += "site g 100\n  at 0x08994000\n  word 0x08994000 0\n" + statement;
    const SiteTable table = parse_site_table(text, "t");
    const SiteFindings f = find_sites(plan_, table);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].site);
        EXPECT_FALSE(f.results[i].applied);
        EXPECT_NE(f.results[i].reason.find(rows[i].reason), std::string::npos) << f.results[i].reason;
    }
    // The four sites of feature g come after the rows, so their results start at this index.
    const std::size_t n = std::size(rows);
    EXPECT_EQ(f.results[n].reason, "the instruction at " + at(v_at) + " is no conditional branch");
    EXPECT_EQ(f.results[n + 1].reason, "no branch back to the loop follows the site");
    EXPECT_EQ(f.results[n + 2].reason, "its target 0x08900000 lies outside unit 0");
    EXPECT_EQ(f.results[n + 3].reason, "the executable has no unit 100");
}

TEST_F(SiteMatching, ASiteWhoseInstructionTheCodeNeverReachesIsNotApplied) {
    // The import stub that the high-frame-rate site's call names: stubs are reached through the run loop only.
    const std::uint32_t jal = fixture_.sites[h_wait].words.front().word.value;
    // A jal keeps its target as a word index in the low 26 bits: 0x0E200000 gives 0x02200000,
    // which shifted left by 2 is the address 0x08800000.
    const std::string stub = format_hex32(0x08000000u | ((jal & 0x03FFFFFFu) << 2));
    const SiteTable table =
        parse_site_table("site f 0\n  at " + stub + "\n  word " + stub + " 0/0\n  mouse_activity_stamp()\n" +
                             "site f 0\n  at " + at(v_at) + "\n  word " + at(v_at) + " 0/0\n  mouse_activity_stamp()\n",
                         "t");
    // The findings are not const because writing the program updates them. Matching compares words
    // only, so both sites apply at first, and the first one is withdrawn once code has been
    // written and its place was not reached.
    SiteFindings f = find_sites(plan_, table);
    ASSERT_TRUE(f.all_applied());
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "orvix_site_matching_units";
    write_translated_program(plan_, out, 1, "fixture", &f);
    std::filesystem::remove_all(out);
    EXPECT_EQ(f.results[0].reason, "the translated code never reaches its place");
    // The second site has the same feature and statement but lies in reached code, which shows
    // that one withdrawal does not take the rest of the feature along.
    EXPECT_TRUE(f.results[1].applied);
}

TEST_F(SiteMatching, TheGamesTableAppliesNowhereInTheFixture) {
    const SiteTable game = parse_site_table(builtin_site_table_text(), "the built-in site table");
    const SiteFindings f = find_sites(plan_, game);
    // The verdict on the whole table is the last line of the report, after the lines on features
    // and sites, hence back() below.
    EXPECT_FALSE(f.any_applied());
    EXPECT_EQ(site_report(f).back(),
              "no hook site applied: this is not the executable that the built-in site table describes");
}

} // namespace
