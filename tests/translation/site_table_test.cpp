// The game's site table against the places, hooks and counts of its hook sites, and the table reader's answers to
// lines it cannot take.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "translation/translator/site_table.h"

namespace {

using orvix::translator::parse_site_table;
using orvix::translator::SiteTable;

// One hook call of a site: feature, unit, place and hook.
using Call = std::tuple<std::string, unsigned, std::string, std::string>;

// The site table reader is tested from both sides: the built-in table must give exactly the
// expected hook calls, and faulty texts must be refused with a message that names the fault. For
// the first, calls_of flattens the parsed sites into one tuple per hook call, in table order, so
// that the list can be compared entry by entry. A site that calls a hook three times gives three
// equal tuples. The last test follows an accepted text into its parsed form, down to masked words
// and the bits of a float.
std::vector<Call> calls_of(const SiteTable& table) {
    std::vector<Call> out;
    for (const auto& site : table.sites) {
        for (const std::string& hook : orvix::translator::site_hooks(site)) {
            out.emplace_back(site.feature, site.unit, orvix::translator::describe_place(site.place), hook);
        }
    }
    return out;
}

// The comparison is by position, so moving a site in the table fails here even if nothing else
// changed. A new hook call needs an entry in the list, a new total and a new count for its
// feature.
TEST(SiteTable, TheGamesTableHoldsEveryHookCallAtItsPlace) {
    const std::string ws = "widescreen", vd = "view-distance", ml = "mouse-look", aa = "auto-aim",
                      cs = "control-scheme", ck = "camera-stick";
    const std::string on = "auto_aim_enabled", camera = "mouse_camera_enabled";
    // clang-format off
    const std::vector<Call> expected = {
        {ws, 14, "block 0x0883CC38", "apply_widescreen_hud_factor"},
        {ws, 111, "call 0x089C3144", "apply_widescreen_hud_factor"},
        {ws, 111, "call 0x089C3144", "scale_by_widescreen_hud_factor"},
        {ws, 111, "call 0x089C1438", "apply_widescreen_hud_factor"},
        {ws, 111, "call 0x089C1438", "scale_by_widescreen_hud_factor"},
        {ws, 111, "call 0x089C12A4", "apply_widescreen_hud_factor"},
        {ws, 111, "call 0x089C12A4", "scale_by_widescreen_hud_factor"},
        {ws, 112, "call 0x089C4E60", "apply_widescreen_hud_factor"},
        {ws, 112, "call 0x089C4E60", "scale_by_widescreen_hud_factor"},
        {ws, 111, "at 0x089C2F60", "latch_hud_range_start"},
        {ws, 111, "at 0x089C2F68", "latch_hud_range_end"},
        {vd, 27, "at 0x08873948", "view_distance"},
        {vd, 27, "slot 0x088735B8", "view_distance"},
        {vd, 63, "block 0x089027F0", "view_distance"},
        {ml, 59, "at 0x088F12E0", "mouse_activity_stamp"},
        {ml, 60, "at 0x088F7374", "mouse_activity_stamp"},
        {ml, 59, "block 0x088F13B8", "mouse_axis_x_scaled"},
        {ml, 59, "block 0x088F13B8", "mouse_axis_y_scaled"},
        {ml, 60, "block 0x088F74E4", "mouse_axis_x_scaled"},
        {ml, 60, "block 0x088F74E4", "mouse_axis_y_scaled"},
        {ml, 59, "block 0x088F2BA4", "mouse_axis_x_rate"},
        {ml, 59, "block 0x088F2BA4", "apply_camera_smoothing"},
        {ml, 60, "block 0x088F4A44", "mouse_axis_x_rate"},
        {ml, 60, "block 0x088F4A44", "apply_camera_smoothing"},
        {ml, 59, "block 0x088F2CAC", "mouse_axis_y_rate"},
        {ml, 60, "block 0x088F4C28", "mouse_axis_y_rate"},
        {ml, 60, "block 0x088F59BC", "mouse_axis_x"},
        {ml, 60, "block 0x088F59BC", "mouse_axis_y"},
        {ml, 81, "block 0x089491F8", "mouse_axis_x_raw"},
        {ml, 81, "block 0x0894920C", "mouse_axis_y_raw"},
        {aa, 19, "at 0x088513C8", on},
        {aa, 21, "at 0x0885B59C", on},
        {aa, 53, "at 0x088D9A08", on},
        {aa, 59, "at 0x088F255C", on},
        {aa, 59, "at 0x088F2584", on},
        {aa, 81, "at 0x0894BB2C", on},
        {aa, 97, "at 0x08988C38", on},
        {aa, 97, "at 0x08988C6C", on},
        {aa, 97, "at 0x08988C6C", "auto_aim_disabled_for"},
        {aa, 97, "at 0x08988DC8", on},
        {aa, 97, "at 0x08988E78", on},
        {aa, 97, "block 0x08988DEC", on},
        {aa, 97, "call 0x08988EAC", on},
        {aa, 106, "at 0x089AC678", "flag_without_auto_aim"},
        {aa, 110, "at 0x089BDC44", "flag_without_auto_aim"},
        {aa, 80, "at 0x089474E4", on},
        {aa, 80, "at 0x089474E4", "auto_aim_disabled_for"},
        {aa, 80, "at 0x089474E4", "set_aim_flags"},
        {aa, 80, "at 0x089474E4", "set_aim_flags"},
        {aa, 80, "at 0x089474E4", "set_aim_flags"},
        {cs, 164, "function 0x08A97F78", "probe_indexed_record_flag"},
        {cs, 164, "function 0x08A97F78", "stamp_guest_activity"},
        {cs, 164, "function 0x08A97F78", "control_scheme_bit_b"},
        {cs, 164, "function 0x08A97F78", "host_button_flag_b"},
        {cs, 165, "function 0x08A980F0", "probe_indexed_record_flag"},
        {cs, 165, "function 0x08A980F0", "stamp_guest_activity"},
        {cs, 165, "function 0x08A980F0", "control_scheme_bit_a"},
        {cs, 165, "function 0x08A980F0", "host_button_flag_a"},
        {ck, 165, "at 0x08A9B024 0x08A9B718", camera},
        {ck, 165, "at 0x08A9A974", camera},
        {ck, 165, "at 0x08A98D64", camera},
        {ck, 165, "at 0x08A98E64", camera},
        {ck, 165, "at 0x08A98B60", camera}, {ck, 165, "at 0x08A98B60", "host_stick_x"},
        {ck, 165, "at 0x08A98B8C", camera}, {ck, 165, "at 0x08A98B8C", "host_stick_x"},
        {ck, 165, "at 0x08A98B9C", camera}, {ck, 165, "at 0x08A98B9C", "host_stick_x"},
        {ck, 165, "at 0x08A98C54", camera}, {ck, 165, "at 0x08A98C54", "host_stick_y"},
        {ck, 165, "at 0x08A98CBC", camera}, {ck, 165, "at 0x08A98CBC", "host_stick_y"},
        {ck, 165, "at 0x08A98DD8", camera}, {ck, 165, "at 0x08A98DD8", "host_stick_x"},
        {ck, 165, "at 0x08A98E90", camera}, {ck, 165, "at 0x08A98E90", "host_stick_y"},
        {"option-value", 43, "block 0x088B2130", "set_guest_option_value"},
        {"high-frame-rate", 171, "block 0x08AB343C", "high_frame_rate_enabled"},
    };
    // clang-format on
    const SiteTable table = parse_site_table(orvix::translator::builtin_site_table_text(), "the built-in site table");
    const std::vector<Call> calls = calls_of(table);
    // This must stop the test on a mismatch, because the loop below uses the same index for the
    // expected list, which has 78 entries.
    ASSERT_EQ(calls.size(), 78u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], expected[i]) << "hook call " << i;
    }

    // The counts repeat the list in another form and add up to the same 78, so an entry filed
    // under the wrong feature shows up by name.
    std::map<std::string, unsigned> per_feature;
    for (const Call& c : calls) {
        ++per_feature[std::get<0>(c)];
    }
    const std::map<std::string, unsigned> counts = {
        {ws, 11}, {vd, 3}, {ml, 16}, {aa, 20}, {cs, 8}, {ck, 18}, {"option-value", 1}, {"high-frame-rate", 1}};
    EXPECT_EQ(per_feature, counts);
    // Features are listed once each, in the order in which the table first names them.
    EXPECT_EQ(table.features, (std::vector<std::string>{ws, vd, ml, aa, cs, ck, "option-value", "high-frame-rate"}));

    // The shared translation at two places counts once; the camera-stick hook is written at eleven places.
    unsigned camera_places = 0;
    // Eleven camera-stick sites give twelve addresses because the first of them has two,
    // 0x08A9B024 and 0x08A9B718. In the list above both stand in one place string, so that site is
    // a single hook call there.
    for (const auto& site : table.sites) {
        if (site.feature == ck) {
            camera_places += static_cast<unsigned>(site.place.addresses.size());
        }
    }
    EXPECT_EQ(camera_places, 12u);
}

TEST(SiteTable, LinesItCannotTakeAreRefusedWithTheirLine) {
    // This is the counterpart of the last row below: the same site with a word line added, which
    // is enough to make the text acceptable.
    const std::string named = "site widescreen 14\n  at 0x0883CC38\n  word 0x0883CC38 0\n  latch_hud_range_start()\n";
    struct Row {
        const char* text;
        // The message need only occur somewhere in the error text. The "t" in front of the line
        // number is the name handed to the parser.
        const char* message;
    };
    // A fault of the whole site, such as a missing place or statement, is reported at the line
    // that opens the site; a fault within one line carries that line's own number. Many rows name
    // no instruction word and still expect another message, so the check that a feature names a
    // word must come after the lines are read. A call place gives the return address, 8 bytes past
    // the call: 0x08844004 stands for the call at 0x08843FFC, which is why unit 14 is refused
    // there.
    const Row rows[] = {
        {"  at 0x0883CC38\n", "t line 1: expected \"site\" first"},
        {"site widescreen 14\n  word 0x0883CC38 0\n  latch_hud_range_start()\n", "t line 1: the site names no place"},
        {"site widescreen 14\n  at 0x0883CC38\n", "t line 1: the site has no statement"},
        {"site widescreen 15\n  at 0x0883CC38\n  word 1 1\n  latch_hud_range_start()\n",
         "t line 1: 0x0883CC38 is no instruction of unit 15"},
        {"site widescreen 14\n  call 0x08844004\n  word 1 1\n  latch_hud_range_start()\n",
         "t line 1: 0x08844004 is no instruction of unit 14"}, // the call at 0x08843FFC is unit 15's
        {"site widescreen 14\n  at 0x0883CC38\n  at 0x0883CC3C\n", "t line 3: the site already has its place"},
        {"site widescreen 14\n  at 0x0883CC38\n  frobnicate()\n", "t line 3: \"frobnicate\" is no hook"},
        {"site widescreen 14\n  at 0x0883CC38\n  f12 = view_distance(f1)\n", "takes 0 arguments"},
        {"site widescreen 14\n  at 0x0883CC38\n  f12 = mouse_axis_x(v0)\n", "argument 1 does not fit"},
        {"site widescreen 14\n  at 0x0883CC38\n  f12 = auto_aim_enabled()\n", "gives no float"},
        {"site widescreen 14\n  at 0x0883CC38\n  view_distance()\n", "the result of view_distance would be dropped"},
        {"site widescreen 14\n  at 0x0883CC38\n  if !auto_aim_enabled(): f12 = 240\n", "expected a float"},
        {"site widescreen 14\n  at 0x0883CC38\n  if !auto_aim_enabled(): byte 0x08B35BDC = 256\n",
         "a byte holds 0 to 255"},
        {"site widescreen 14\n  at 0x0883CC38\n  if !auto_aim_enabled(): goto 0x0883CC40; v0 = 1\n",
         "a goto or take branch ends its statement"},
        {"site widescreen 14\n  at 0x0883CC38\n  if mouse_camera_enabled(): take branch\n  mouse_activity_stamp()\n",
         "take branch is the one statement of a site at one instruction"},
        {"site widescreen 14\n  at 0x0883CC38\n  if host_stick_x(): v0 = 1\n", "does not fit here"},
        {"site widescreen 14\n  at 0x0883CC38\n  if auto_aim_enabled() && v0 == 1: v0 = 1\n",
         "a register is tested against 0 only"},
        {"site widescreen 14\n  at 0x0883CC38\n  camera_blend(weight=f20, rest=f26, value=f12)\n",
         "camera_blend needs target"},
        {"site widescreen 14\n  at 0x0883CC38\n  camera_blend(weight=f20, rest=f26, value=f12, target=f13, x=1)\n",
         "camera_blend takes no x"},
        {"site widescreen 14\n  at 0x0883CC38\n  aim_disabled_for(record=f1, index=1, ids=2, id_stride=3, set=s3)\n",
         "record must be a general register"},
        {"site widescreen 14\n  at 0x0883CC38\n  word 0x1FFFFFFFF 0\n", "t line 3: not a 32-bit number"},
        {"site widescreen 14\n  at 0x0883CC38 $\n", "unexpected character"},
        {"site widescreen 14\n  block 0x0883CC38 beside 1\n", "placed before or after"},
        {"site widescreen 14\n  at 0x0883CC38\n  latch_hud_range_start()\n",
         "no site of the feature widescreen names an instruction word"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The exception is caught by hand because its message has to be inspected, which a plain
        // check for a throw would not do.
        try {
            parse_site_table(r.text, "t");
            // This is reached only when the parser took the text. It records a failure without
            // leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const orvix::Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
    // Without this check, a parser that refused every text for lack of a word would still satisfy
    // the last row.
    EXPECT_NO_THROW(parse_site_table(named, "t"));
}

TEST(SiteTable, AWordlessSiteIsAcceptedBesideANamedOneOfItsFeature) {
    // The text also mixes a CRLF line ending, a full-line comment and a comment behind a place,
    // none of which may disturb the parse.
    const SiteTable t = parse_site_table("# comment\r\n"
                                         "site auto-aim 19\n  at 0x088513C8   # no word\n"
                                         "  if !auto_aim_enabled(): v0 = 1; f12 = -0.5; word 0x08B83420 = 0x3F000000\n"
                                         "site auto-aim 81\n  at 0x0894BB2C\n  word 0x0894BB2C 0x03E00008/0xFFFF0000\n"
                                         "  if !auto_aim_enabled(): v0 = 0\n",
                                         "t");
    ASSERT_EQ(t.sites.size(), 2u);
    // The first site is acceptable only because the second one names a word. The rule looks at the
    // feature as a whole, and the two sites lie in different units, 19 and 81.
    EXPECT_FALSE(t.sites[0].names_words());
    EXPECT_TRUE(t.sites[1].names_words());
    // 0x03E00008 under the mask 0xFFFF0000 loses its low half and leaves 0x03E00000. A comparison
    // with a word of the executable under the same mask then works directly.
    EXPECT_EQ(t.sites[1].words.front().word.value, 0x03E00000u); // the word is kept under its mask
    EXPECT_EQ(t.sites[1].line, 5u);
    // std::get throws if the statement was parsed as another kind, which would fail the test
    // before an effect is read.
    const auto& effects = std::get<orvix::translator::IfStatement>(t.sites[0].statements.front()).effects;
    // The semicolons split one condition's body into three effects: a general register, a float
    // register and a word in memory.
    ASSERT_EQ(effects.size(), 3u);
    // Float constants are kept as their IEEE 754 single-precision bits: 0.5 is 0x3F000000, and the
    // sign bit makes -0.5 0xBF000000.
    EXPECT_EQ(effects[1].value, 0xBF000000u);
}

} // namespace
