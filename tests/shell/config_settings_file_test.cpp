/*
 * Checks how INI text becomes a Config, first through whole files and then through the
 * single-value parsers. Three tests read prepared fixture files, one writes its own file, and one
 * uses paths that cannot be read. Each file goes through parse_config_file, which returns the
 * settings, the control bindings and the messages in one Config. The file tests compare the
 * complete message list in order, so a line of the file that is missing from the list must have
 * passed without complaint. The last two tests call the number, decimal and truth-value parsers
 * directly and also check what a refusal does to the output variable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/settings_file.h"

using namespace mox;
namespace fs = std::filesystem;

namespace {

// MOX_CONFIG_FIXTURES is a macro that the build has to define as a string naming the fixture
// directory; without it this test does not compile.
fs::path fixture(const char* name) { return fs::path(MOX_CONFIG_FIXTURES) / name; }

// Copies only the first key_counts entries of the fixed-size row, so leftover values in unused
// slots never take part in a comparison. The result keeps the stored order, and a count of zero
// gives an empty vector.
std::vector<int> key_row(const Config& c, GameAction action) {
    const auto a = static_cast<std::size_t>(action);
    return std::vector<int>(c.bindings.keys[a].begin(), c.bindings.keys[a].begin() + c.bindings.key_counts[a]);
}

// The counterpart of key_row for a pad button: pad_counts says how many leading entries of
// pad_actions are in use, and the rest are left out.
std::vector<int> pad_row(const Config& c, PadButton button) {
    const auto p = static_cast<std::size_t>(button);
    return std::vector<int>(c.bindings.pad_actions[p].begin(),
                            c.bindings.pad_actions[p].begin() + c.bindings.pad_counts[p]);
}

} // namespace

// The numbers in the messages are physical lines of reader_lines.ini, so inserting or removing a
// line in the fixture shifts every later expectation.
TEST(SettingsFile, LineForms) {
    const Config c = parse_config_file(fixture("reader_lines.ini"));
    EXPECT_TRUE(c.file_read);
    EXPECT_EQ(c.config_path, fixture("reader_lines.ini"));
    const std::vector<std::string> want = {
        "line 7: unknown [Display] key '\xEF\xBB\xBFheight'",
        "line 8: expected key=value",
        "line 9: Display.Fullscreen expects true/false",
        "line 12: expected key=value",
        "line 13: unknown [Display] key 'frob nicate'",
        "line 18: unknown [Diagnostics] key 'verbose'",
        "line 20: unknown section [foo]",
        "line 21: unknown section [foo]",
        "line 22: unknown section [foo]",
        "line 28: key outside a section",
        "line 30: unknown [Audio] key ''",
        "line 31: Audio.Volume must be between 0 and 400 (percent)",
        "line 35: Widescreen.Enabled expects true/false",
        "line 39: Timing.Uncapped expects true/false",
    };
    // Comparing whole vectors checks number, order and wording together, so an extra message fails
    // the test just as a missing one does.
    EXPECT_EQ(c.errors, want);
    EXPECT_EQ(c.Display.Resolution.scale, 3u);
    EXPECT_EQ(c.Display.Resolution.width, 800u);
    EXPECT_EQ(c.Display.Resolution.height, 272u);
    EXPECT_FALSE(c.Display.Fullscreen);
    EXPECT_TRUE(c.Display.VSync);
    // Quotes, semicolon and hash all belong to the value: quotes are not stripped from a path, and
    // neither ; nor # cuts this value short.
    EXPECT_EQ(c.Diagnostics.LogFile, "\"my;log#file.txt\"");
    EXPECT_FALSE(c.Diagnostics.FlushEveryLine);
    EXPECT_TRUE(c.Diagnostics.LogToFile);
    EXPECT_EQ(c.Audio.Volume, 100u);
    EXPECT_TRUE(c.Widescreen.Enabled);
    EXPECT_EQ(c.Timing.FrameRate, 30u);
    EXPECT_FALSE(c.Timing.Uncapped);
}

// Covers the accepted spellings and limits of each kind of value. A refused line adds a message
// and leaves the member as it was, so the values checked below come from accepted lines or from
// the defaults.
TEST(SettingsFile, ValueForms) {
    const Config c = parse_config_file(fixture("reader_values.ini"));
    const std::vector<std::string> want = {
        "line 1: key outside a section",
        "line 4: Display.Scale must be between 1 and 8",
        "line 5: Display.Width must be between 320 and 16384",
        "line 14: Display.HudScale must be between 0.25 and 1.0",
        "line 18: Rendering.InternalResolutionMode expects PSP, Scale, Custom or Desktop",
        "line 21: Rendering.InternalWidth must be between 480 and 16384",
        "line 24: Rendering.MSAA expects 1, 2, 4, 8 or 16",
        "line 25: Rendering.MSAA expects 1, 2, 4, 8 or 16",
        "line 27: Rendering.DepthPrecision expects 16, 24 or 32",
        "line 29: Rendering.TextureLodBias must be between -8 and 8",
        "line 31: Rendering.ViewDistance must be between 1 and 4",
        "line 33: Rendering.ViewDistance must be between 1 and 4",
        "line 35: Rendering.Backend supports DirectX12 and Vulkan",
        "line 36: Rendering.TextureCacheMB must be between 32 and 2048",
        "line 38: Rendering.DumpGpuFrameVblank must be between 0 and 1000000000",
        "line 40: Rendering.NativeGE expects true/false",
        "line 44: Audio.Volume must be between 0 and 400 (percent)",
        "line 46: Audio.Volume must be between 0 and 400 (percent)",
        "line 48: Audio.RecoveryPrebufferBlocks must be between 2 and 22",
        "line 52: Timing.FrameRate expects 30 or 60",
        "line 54: Timing.RealtimeSpeedIntervalVblanks must be between 1 and 36000",
        "line 61: Widescreen.AspectRatio expects 'auto' or 'x:y' (e.g. 21:9)",
        "line 62: Widescreen.AspectRatio expects 'auto' or 'x:y' (e.g. 21:9)",
        "line 63: Widescreen.AspectRatio expects 'auto' or 'x:y' (e.g. 21:9)",
        "line 65: Widescreen.AspectRatio expects 'auto' or 'x:y' (e.g. 21:9)",
        "line 66: unknown [Widescreen] key 'mode'",
        "line 68: Controls.MouseSensitivity must be between 1 and 100",
        "line 71: Controls.PedCameraUpLimitDegrees must be between 10 and 85",
        "line 81: Diagnostics.LogFile must not be empty",
    };
    EXPECT_EQ(c.errors, want);

    EXPECT_EQ(c.Display.Resolution.mode, ResolutionMode::Desktop);
    EXPECT_EQ(c.Display.Resolution.scale, 4u);
    EXPECT_EQ(c.Display.Resolution.width, 480u);
    // Limits are inclusive: 16384 is the largest size the messages allow, and it is stored. The
    // same holds below for 1000000000, 36000, 100 and 85, each the top of its range.
    EXPECT_EQ(c.Display.Resolution.height, 16384u);
    EXPECT_FALSE(c.Display.Enabled);
    EXPECT_FALSE(c.Display.IntegerScale);
    EXPECT_TRUE(c.Display.ShowFPS);
    EXPECT_EQ(c.Display.AspectRatio, AspectMode::Stretch);
    EXPECT_EQ(c.Display.UpscaleFilter, UpscaleFilter::Bilinear);
    // Exact comparison of floats works here because 0.5, like -1.5 and 2.5 further down, has an
    // exact binary form. A value such as 0.3 would need its expectation written as the same float
    // literal.
    EXPECT_EQ(c.Display.HudScale, 0.5f);
    EXPECT_TRUE(c.Display.Fullscreen);

    EXPECT_EQ(c.Rendering.InternalResolution.mode, ResolutionMode::Custom);
    EXPECT_EQ(c.Rendering.InternalResolution.scale, 3u);
    EXPECT_EQ(c.Rendering.InternalResolution.width, 2560u);
    EXPECT_EQ(c.Rendering.InternalResolution.height, 1080u);
    EXPECT_EQ(c.Rendering.MSAA, 8u);
    EXPECT_EQ(c.Rendering.DepthPrecision, 32u);
    EXPECT_EQ(c.Rendering.TextureLodBias, -1.5f);
    EXPECT_EQ(c.Rendering.ViewDistance, 2.5f);
    EXPECT_EQ(c.Rendering.Backend, GeBackend::Vulkan);
    EXPECT_EQ(c.Rendering.TextureCacheMB, 256u);
    EXPECT_EQ(c.Rendering.TextureCacheEntries, 256u);
    EXPECT_EQ(c.Rendering.DumpGpuFrameVblank, 1000000000u);
    EXPECT_TRUE(c.Rendering.NativeGE);
    EXPECT_TRUE(c.Rendering.ExperimentalGpuColorPreview);
    EXPECT_EQ(c.Rendering.AnisotropicFiltering, 16u);

    EXPECT_EQ(c.Audio.Volume, 5u);
    EXPECT_EQ(c.Audio.RecoveryPrebufferBlocks, 12u);
    EXPECT_EQ(c.Audio.PrebufferBlocks, 22u);
    EXPECT_FALSE(c.Audio.Diagnostics);

    EXPECT_EQ(c.Timing.FrameRate, 30u);
    EXPECT_EQ(c.Timing.RealtimeSpeedIntervalVblanks, 36000u);
    EXPECT_TRUE(c.Timing.RealtimeSpeedDiagnostics);
    EXPECT_TRUE(c.Timing.Uncapped);

    EXPECT_TRUE(c.Widescreen.Enabled);
    // The outer parentheses are needed because the preprocessor does not treat braces as grouping:
    // without them the comma in {32, 9} would split the macro argument.
    EXPECT_EQ(c.Widescreen.AspectRatio, (ForcedAspect{32, 9}));

    EXPECT_EQ(c.Controls.MouseSensitivity, 100u);
    EXPECT_EQ(c.Controls.CameraSmoothing, 0u);
    EXPECT_EQ(c.Controls.PedCameraUpLimitDegrees, 85u);
    EXPECT_TRUE(c.Controls.InvertCameraY);
    EXPECT_FALSE(c.Controls.CameraStick);
    EXPECT_FALSE(c.Controls.AutoAim);
    EXPECT_TRUE(c.Controls.ModernControlScheme);

    EXPECT_EQ(c.Diagnostics.LogFile, "\"it's; here\"");
    EXPECT_TRUE(c.Diagnostics.LogToFile);
    EXPECT_FALSE(c.Diagnostics.FlushEveryLine);
}

// Binding lines have two degrees of failure. If some names on the line are usable, the row takes
// those and the message says what was ignored; if none is usable, the row is left unchanged and
// keeps its previous keys.
TEST(SettingsFile, ControlBindingLines) {
    using A = GameAction;
    using P = PadButton;
    const Config c = parse_config_file(fixture("reader_controls.ini"));
    const std::vector<std::string> want = {
        "line 5: Attack ignores None beside other keys",
        "line 6: Aim was left unchanged; ignores 'foo'",
        "line 7: CenterCamera keeps the first 4 keys",
        "line 9: Camera keeps the first 4 keys",
        "line 10: Pause was left unchanged; F10 opens host settings and F11 toggles fullscreen",
        "line 11: Up ignores F10 and F11",
        "line 13: MoveLeft was left unchanged; ignores 'f0'",
        "line 14: MoveRight ignores 'numpad10'",
        "line 15: WeaponNext ignores '.'",
        "line 16: WeaponPrevious was left unchanged; ignores 'ctrl+w'",
        "line 17: EnterVehicle ignores 'foobar'",
        "line 18: MoveForward ignores F10 and F11 ignores 'foobar' keeps the first 4 keys ignores None beside "
        "other keys",
        "line 22: PadStart was left unchanged; ignores 'space'",
        "line 23: PadA ignores None beside other actions",
        "line 24: PadRightTrigger keeps the first 4 actions",
        "line 29: LeftStick expects Move, Camera, or None",
        "line 30: RightStick expects Move, Camera, or None",
        "line 32: unknown [Controls] key 'gizmo'",
        "line 33: Attack was left unchanged; F10 opens host settings and F11 toggles fullscreen; ignores 'foo'",
        "line 34: unknown [Controls] key 'mouse sensitivity'",
        "line 35: Controls.MouseSensitivity must be between 1 and 100",
    };
    EXPECT_EQ(c.errors, want);

    // An empty row is a valid result: these three actions end with no key and no message names
    // them.
    EXPECT_EQ(key_row(c, A::Jump), (std::vector<int>{}));
    EXPECT_EQ(key_row(c, A::Walk), (std::vector<int>{}));
    EXPECT_EQ(key_row(c, A::Sprint), (std::vector<int>{}));
    EXPECT_EQ(key_row(c, A::Attack), (std::vector<int>{17}));
    EXPECT_EQ(key_row(c, A::Aim), (std::vector<int>{87}));
    // A row holds at most four keys. Extra ones are dropped from the end, so the order in the file
    // decides which survive.
    EXPECT_EQ(key_row(c, A::CenterCamera), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(key_row(c, A::Handbrake), (std::vector<int>{49, 54, 55}));
    EXPECT_EQ(key_row(c, A::Camera), (std::vector<int>{1, 2, 3, 54}));
    EXPECT_EQ(key_row(c, A::Pause), (std::vector<int>{50}));
    EXPECT_EQ(key_row(c, A::Up), (std::vector<int>{60}));
    EXPECT_EQ(key_row(c, A::Down), (std::vector<int>{48, 37, 41}));
    EXPECT_EQ(key_row(c, A::MoveLeft), (std::vector<int>{1}));
    EXPECT_EQ(key_row(c, A::MoveRight), (std::vector<int>{71}));
    EXPECT_EQ(key_row(c, A::WeaponNext), (std::vector<int>{74, 83}));
    EXPECT_EQ(key_row(c, A::WeaponPrevious), (std::vector<int>{17, 62, 91}));
    EXPECT_EQ(key_row(c, A::EnterVehicle), (std::vector<int>{24}));
    EXPECT_EQ(key_row(c, A::MoveForward), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(key_row(c, A::MoveBack), (std::vector<int>{61, 81}));
    // The order of the actions matters as well: 8 before 6 here, and 9, 8, 6, 4 for the right
    // trigger, are not sorted.
    EXPECT_EQ(pad_row(c, P::PadLeftShoulder), (std::vector<int>{8, 6}));
    EXPECT_EQ(pad_row(c, P::PadStart), (std::vector<int>{15}));
    EXPECT_EQ(pad_row(c, P::PadA), (std::vector<int>{5}));
    EXPECT_EQ(pad_row(c, P::PadRightTrigger), (std::vector<int>{9, 8, 6, 4}));
    EXPECT_EQ(pad_row(c, P::PadRightStickClick), (std::vector<int>{10}));
    EXPECT_EQ(pad_row(c, P::PadBack), (std::vector<int>{}));
    EXPECT_EQ(c.bindings.left_stick, StickMode::Camera);
    EXPECT_EQ(c.bindings.right_stick, StickMode::None);
    EXPECT_EQ(c.Controls.MouseSensitivity, 12u);
}

TEST(SettingsFile, EveryAliasReachesItsMember) {
    // Each key written in an unusual case: the file's last word on every member differs from the default.
    const fs::path path = fs::temp_directory_path() / "mox_config_aliases.ini";
    {
        // The inner block closes the stream, which writes out the buffered text before the parser
        // opens the file. Binary mode keeps each \n a single byte on Windows too.
        std::ofstream out(path, std::ios::binary);
        out << "[DISPLAY]\nRESOLUTION=Scaled\nVerticalSync=yes\nFpsCounter=on\nAspectRatio=Letterbox\n"
               "UpscaleFilter=Pixel\nIntegerScale=1\n"
               "[rendering]\nRenderingBackend=D3D12\nInternalResolutionMode=480x272\nInternalScale=5\n"
               "TextureCacheEntries=32768\nTextureCacheMemoryMB=32\nHardwareTransform=off\nDx12GeColor=no\n"
               "DirectX12GeColor=0\nAntiAliasing=true\nExperimentalGpuColorPreview=1\nGpuGeometryDebugColors=1\n"
               "GeometryDebugColors=yes\nLodBias=8\nViewDistance=1\nDumpGpuFrameVblank=-0\n"
               "[Audio]\nEnabled=off\nDiagnostics=0\n[timing]\nFrameRate=60\nRealtimeSpeedDiagnostics=yes\n"
               "[WideScreen]\nAspectRatio=16:10\nForceAspectRatio=AUTO\n[Controls]\nCameraStick=off\n"
               "PedCameraUpLimit=10\n[Lumenta]\nanything\n";
    }
    const Config c = parse_config_file(path);
    // The parser has already returned its Config by value, so the file can go before the checks.
    fs::remove(path);
    EXPECT_EQ(c.errors, (std::vector<std::string>{"line 37: expected key=value"}));
    // Several words can stand for one mode: Scaled gives Scale here, Letterbox gives Preserve,
    // Pixel gives Nearest, and 480x272 gives PSP.
    EXPECT_EQ(c.Display.Resolution.mode, ResolutionMode::Scale);
    EXPECT_TRUE(c.Display.VSync);
    EXPECT_TRUE(c.Display.ShowFPS);
    EXPECT_EQ(c.Display.AspectRatio, AspectMode::Preserve);
    EXPECT_EQ(c.Display.UpscaleFilter, UpscaleFilter::Nearest);
    EXPECT_TRUE(c.Display.IntegerScale);
    EXPECT_EQ(c.Rendering.Backend, GeBackend::DirectX12);
    EXPECT_EQ(c.Rendering.InternalResolution.mode, ResolutionMode::PSP);
    EXPECT_EQ(c.Rendering.InternalResolution.scale, 5u);
    EXPECT_EQ(c.Rendering.TextureCacheEntries, 32768u);
    EXPECT_EQ(c.Rendering.TextureCacheMB, 32u);
    EXPECT_FALSE(c.Rendering.HardwareTransform);
    EXPECT_FALSE(c.Rendering.NativeGE);
    EXPECT_TRUE(c.Rendering.SMAA);
    EXPECT_TRUE(c.Rendering.ExperimentalGpuColorPreview);
    EXPECT_TRUE(c.Rendering.GeometryDebugColors);
    EXPECT_EQ(c.Rendering.TextureLodBias, 8.0f);
    EXPECT_EQ(c.Rendering.ViewDistance, 1.0f);
    // The text was -0, which counts as zero and so meets the lower limit.
    EXPECT_EQ(c.Rendering.DumpGpuFrameVblank, 0u);
    EXPECT_FALSE(c.Audio.Enabled);
    EXPECT_FALSE(c.Audio.Diagnostics);
    EXPECT_EQ(c.Timing.FrameRate, 60u);
    EXPECT_TRUE(c.Timing.RealtimeSpeedDiagnostics);
    // Two keys write this member and the later line wins: 16:10 is stored first, then AUTO
    // replaces it with the pair 0, 0, which is how automatic is represented.
    EXPECT_EQ(c.Widescreen.AspectRatio, (ForcedAspect{0, 0}));
    EXPECT_FALSE(c.Controls.CameraStick);
    EXPECT_EQ(c.Controls.PedCameraUpLimitDegrees, 10u);
}

TEST(SettingsFile, UnopenableFilesLeaveTheDefaults) {
    // The parent directory does not exist either, so opening this path has to fail. The second
    // path is an existing directory, which some systems let a program open for reading although it
    // has no text to give.
    const fs::path missing = fs::temp_directory_path() / "mox_config_missing_dir" / "MoxNative.ini";
    const fs::path directory = fs::temp_directory_path();
    for (const fs::path& path : {missing, directory}) {
        const Config c = parse_config_file(path);
        // Failure shows only in file_read: the error list stays empty, the path is still recorded,
        // and settings and bindings keep their defaults. A caller that looks only at errors cannot
        // tell this from a faultless file.
        EXPECT_FALSE(c.file_read) << path;
        EXPECT_TRUE(c.errors.empty()) << path;
        EXPECT_EQ(c.config_path, path);
        EXPECT_EQ(c.Display.Resolution.scale, 2u);
        EXPECT_EQ(c.bindings, default_control_bindings());
    }
}

// Each case gives a text, an inclusive range and the expected outcome; value counts only where ok
// is true.
TEST(SettingsValues, Numbers) {
    struct Case {
        const char* text;
        std::uint32_t min, max;
        bool ok;
        std::uint32_t value;
    };
    // A minus sign negates modulo 2^32 before the range check: -4294967295 becomes 1 and passes,
    // while -1 becomes 4294967295 and exceeds 10. By contrast 4294967296 is refused, not wrapped
    // to 0. The ranges for 0x10 and "1 2" are wide enough for 16 or 12, so those texts fail on
    // their form. Leading zeros do not mean octal.
    const Case cases[] = {
        {"5", 0, 10, true, 5},
        {"+5", 0, 10, true, 5},
        {" 7\t", 0, 10, true, 7},
        {"-0", 0, 10, true, 0},
        {"-1", 0, 10, false, 0},
        {"0x10", 0, 400, false, 0},
        {"", 0, 10, false, 0},
        {"+", 0, 10, false, 0},
        {"1 2", 0, 100, false, 0},
        {"4294967295", 0, 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"4294967296", 0, 0xFFFFFFFFu, false, 0},
        {"-4294967295", 0, 0xFFFFFFFFu, true, 1},
        {"11", 0, 10, false, 0},
        {"007", 0, 10, true, 7},
        {"--1", 0, 10, false, 0},
    };
    for (const Case& c : cases) {
        // A recognisable starting value shows that a refusal leaves the output untouched, which is
        // what lets a setting keep its earlier value.
        std::uint32_t out = 12345;
        EXPECT_EQ(parse_uint_setting(c.text, c.min, c.max, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 12345u) << c.text;
    }
    // The 64-bit parser has the same edge at its own maximum: 2^64 - 1 passes and one more is
    // refused. 4294967296 would come out as 0 if it passed through 32 bits on the way.
    std::uint64_t wide = 0;
    EXPECT_TRUE(parse_uint64_setting("18446744073709551615", 0, UINT64_MAX, wide));
    EXPECT_EQ(wide, UINT64_MAX);
    EXPECT_FALSE(parse_uint64_setting("18446744073709551616", 0, UINT64_MAX, wide));
    EXPECT_TRUE(parse_uint64_setting("4294967296", 0, UINT64_MAX, wide));
    EXPECT_EQ(wide, 4294967296u);
}

TEST(SettingsValues, DecimalsAndTruthValues) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // The range is -8 to 8, so 1e1 fails because it means 10, while -1.5e0 shows that exponents
    // are accepted. NaN needs a refusal of its own, since it compares false with both limits.
    // Hexadecimal floats and a decimal comma are refused.
    const Case cases[] = {
        {"2.5", true, 2.5f}, {"+2", true, 2.0f}, {"-1.5e0", true, -1.5f}, {" .5 ", true, 0.5f}, {"1e1", false, 0},
        {"nan", false, 0},   {"inf", false, 0},  {"-inf", false, 0},      {"1e99", false, 0},   {"2.5x", false, 0},
        {"", false, 0},      {"+-1", false, 0},  {"0x1p1", false, 0},     {"2,5", false, 0},
    };
    for (const Case& c : cases) {
        // 42 lies outside the permitted range, so no accepted text could produce it.
        float out = 42.0f;
        EXPECT_EQ(parse_float_setting(c.text, -8.0f, 8.0f, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 42.0f) << c.text;
    }
    for (const char* word : {"1", "TRUE", "Yes", " on "}) {
        // The variable starts with the opposite of the expected answer, so a parser that returned
        // true without writing anything would fail.
        bool out = false;
        EXPECT_TRUE(parse_bool_setting(word, out) && out) << word;
    }
    for (const char* word : {"0", "False", "NO", "off"}) {
        bool out = true;
        EXPECT_TRUE(parse_bool_setting(word, out) && !out) << word;
    }
    for (const char* word : {"", "2", "\"true\"", "y", "enabled"}) {
        // Refused words must leave the variable alone. A quoted word is refused because the quotes
        // count as part of the text.
        bool out = true;
        EXPECT_FALSE(parse_bool_setting(word, out)) << word;
        EXPECT_TRUE(out) << word;
    }
}
