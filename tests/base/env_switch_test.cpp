/*
 * Table-driven checks of the number parsers and of the on/off rules that read environment
 * variables. The parsers are called on plain strings. The env_ readers take a variable name, and a
 * ScopedEnv sets up that variable for one row at a time, with nullopt standing for unset. The rows
 * that matter most are those where the rules disagree: unset, empty, "0", "00" and the spellings
 * of off and false.
 */
#include "base/env_switch.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

using orvix::parse_auto_base;

// The prefix picks the base: 0x or 0X means 16, another leading 0 means 8, anything else 10. So
// "010" is 8, and "09" fails because 9 is no octal digit. A bare prefix or trailing text gives
// nullopt, not a partial number.
TEST(EnvSwitch, AutomaticBaseNeedsTheWholeText) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> want;
    };
    const Case cases[] = {
        {"0x100", 0x100},     {"0X1f", 0x1F},       {"010", 8},           {"0", 0},
        {"42", 42},           {"", std::nullopt},   {"0x", std::nullopt}, {"12abc", std::nullopt},
        {" 1", std::nullopt}, {"-1", std::nullopt}, {"09", std::nullopt}, {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_auto_base(c.text), c.want) << c.text;
    }
}

// Leading zeros do not switch to octal here, so "007" is 7. A number too large for 64 bits
// saturates, so a caller cannot tell it from UINT64_MAX itself.
TEST(EnvSwitch, DecimalNeedsDigitsOnlyAndStopsAtTheLargestValue) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> want;
    };
    const Case cases[] = {
        {"0", 0},
        {"007", 7},
        {"20", 20},
        {"18446744073709551615", UINT64_MAX},
        {"99999999999999999999999", UINT64_MAX},
        {"", std::nullopt},
        {" 2", std::nullopt},
        {"-1", std::nullopt},
        {"4x", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvix::parse_decimal(c.text), c.want) << c.text;
    }
}

// Reading stops at the first character that does not fit, so "12ms" is 12. A result of 0 can mean
// either a zero or no number at all.
TEST(EnvSwitch, LenientPrefixGivesZeroWithoutDigits) {
    EXPECT_EQ(orvix::parse_auto_base_prefix("0x40"), 0x40u);
    EXPECT_EQ(orvix::parse_auto_base_prefix("12ms"), 12u);
    EXPECT_EQ(orvix::parse_auto_base_prefix("none"), 0u);
}

// "00" separates the rules: only env_on_unless_empty_or_zero takes it as off, while the other two
// look for the exact text "0". Unset and empty are on for the first rule alone.
TEST(EnvSwitch, OffRules) {
    struct Case {
        std::optional<std::string> value;
        bool on_unless_zero;
        bool on_unless_empty_or_zero;
        bool on_unless_empty_or_exactly_zero;
    };
    const Case cases[] = {
        {std::nullopt, true, false, false}, {"0", false, false, false},
        {"00", true, false, true},          {"1", true, true, true},
        {"yes", true, true, true},          {"", true, false, false},
    };
    for (const Case& c : cases) {
        // Without support for empty values the row could not set up the state it describes, so it
        // is skipped.
        if (c.value && c.value->empty() && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        orvix::test::ScopedEnv env("MOX_TEST_OFF_RULE", c.value);
        EXPECT_EQ(orvix::env_on_unless_zero("MOX_TEST_OFF_RULE"), c.on_unless_zero) << c.value.value_or("(unset)");
        EXPECT_EQ(orvix::env_on_unless_empty_or_zero("MOX_TEST_OFF_RULE"), c.on_unless_empty_or_zero)
            << c.value.value_or("(unset)");
        EXPECT_EQ(orvix::env_on_unless_empty_or_exactly_zero("MOX_TEST_OFF_RULE"), c.on_unless_empty_or_exactly_zero)
            << c.value.value_or("(unset)");
    }
}

// "0x3C" gives 0 because reading stops at the x. A value past 64 bits also gives 0, unlike
// parse_decimal, which saturates.
TEST(EnvSwitch, DecimalPrefixIsZeroUnlessTheValueStartsWithADigit) {
    struct Case {
        std::optional<std::string> value;
        std::uint64_t want;
    };
    const Case cases[] = {
        {std::nullopt, 0}, {"", 0},   {"60", 60}, {"60fps", 60},
        {"0x3C", 0},       {"-1", 0}, {" 60", 0}, {"99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        if (c.value && c.value->empty() && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        orvix::test::ScopedEnv env("MOX_TEST_DECIMAL", c.value);
        EXPECT_EQ(orvix::env_decimal_prefix("MOX_TEST_DECIMAL"), c.want) << c.value.value_or("(unset)");
    }
}

// Off words match in all lower or all upper case only, so "False", "Off" and "off " with its
// trailing space count as on. "0" is an off word and "00" is not.
TEST(EnvSwitch, DefaultOnAndWordRules) {
    struct Case {
        std::optional<std::string> value;
        bool on_unless_empty_or_exactly_zero;
        bool on_unless_empty_or_leading_zero;
        bool on_unless_off_word;
        // Belongs to env_on_unless_empty_or_off_word, the one rule in this table that is off for
        // an unset variable.
        bool set_and_not_off_word;
        bool on_unless_empty_or_off_word;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true, false, true}, {"", false, false, true, false, false},
        {"0", false, false, false, false, false},      {"00", true, false, true, true, true},
        {"1", true, true, true, true, true},           {"false", true, true, false, false, false},
        {"FALSE", true, true, false, false, false},    {"False", true, true, true, true, true},
        {"off", true, true, false, false, false},      {"OFF", true, true, false, false, false},
        {"Off", true, true, true, true, true},         {"off ", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        if (c.value && c.value->empty() && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        const char* name = "MOX_TEST_DEFAULT_ON_RULE";
        orvix::test::ScopedEnv env(name, c.value);
        const std::string shown = c.value.value_or("(unset)");
        EXPECT_EQ(orvix::env_default_on_unless_empty_or_exactly_zero(name), c.on_unless_empty_or_exactly_zero) << shown;
        EXPECT_EQ(orvix::env_default_on_unless_empty_or_leading_zero(name), c.on_unless_empty_or_leading_zero) << shown;
        EXPECT_EQ(orvix::env_default_on_unless_off_word(name), c.on_unless_off_word) << shown;
        EXPECT_EQ(orvix::env_on_unless_empty_or_off_word(name), c.set_and_not_off_word) << shown;
        EXPECT_EQ(orvix::env_default_on_unless_empty_or_off_word(name), c.on_unless_empty_or_off_word) << shown;
    }
}
