// Writing the run-time settings back: one key set in a settings text, a round trip through the reader, and the file
// replaced only when it exists and only as a whole.
#include "platform/file_replace.h"
#include "shell/config.h"
#include "shell/settings_file.h"
#include "shell/settings_write_back.h"
#include "tests/support/png_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace mox {
namespace {

namespace fs = std::filesystem;
using orvix::test::read_file_bytes;
using orvix::test::write_file_bytes;

// One edit of a settings text: the text before, the section, key and value to set, and the exact
// text expected after.
struct SetCase {
    const char* name;
    std::string text;
    // Given in lower case and matched in any case. When the section has to be added, its header is
    // written with a capital: "timing" becomes [Timing].
    const char* section;
    // Matched in any case too, but written as given here, so a replaced "showfps = off" becomes
    // "ShowFPS=true".
    const char* key;
    const char* value;
    std::string want;
};

// The edit has three outcomes. If the key is found in a section of that name, its last matching
// line is replaced whole, comment and indentation included. If just the section is found, a new
// line goes to the end of the last section of that name. If the section is missing, a header and
// the line are added at the end of the text. The last match is chosen because the reader keeps the
// last of several values, so changing an earlier one would have no effect.
TEST(IniSetValue, Cases) {
    // Line endings follow two rules. A replaced line keeps its own ending: "ShowFPS=false" before
    // CR LF still ends with CR LF in a file whose first line ends with LF. An added line takes the
    // ending of the first line, so "[Display]\nB=2\r\n" gains a line ending with LF. If the last
    // line has no ending, it gets one before something is added, since the new text would
    // otherwise run on from it.
    const SetCase cases[] = {
        {"an indented line with a comment is replaced whole",
         "; top\n[Display]\n  fullscreen = false ; was off\nScale=2\n", "display", "Fullscreen", "true",
         "; top\n[Display]\nFullscreen=true\nScale=2\n"},
        {"a commented-out key is no match", "[Display]\n;Fullscreen=true\nScale=2\n[Audio]\n", "display", "Fullscreen",
         "true", "[Display]\n;Fullscreen=true\nScale=2\nFullscreen=true\n[Audio]\n"},
        {"a key before any header is never matched", "Fullscreen=false\n[Display]\nA=1\n", "display", "Fullscreen",
         "true", "Fullscreen=false\n[Display]\nA=1\nFullscreen=true\n"},
        {"a header with blanks inside its brackets is the section, as the reader has it",
         "[ Display ]\nFullscreen=false\n", "display", "Fullscreen", "true", "[ Display ]\nFullscreen=true\n"},
        {"a header followed by a comment is no header, as the reader has it", "[Display] ; main\nFullscreen=false\n",
         "display", "Fullscreen", "true", "[Display] ; main\nFullscreen=false\n[Display]\nFullscreen=true\n"},
        {"a new key goes after the section's blank lines, before the next header", "[Display]\nA=1\n\n[Rendering]\n",
         "display", "Fullscreen", "true", "[Display]\nA=1\n\nFullscreen=true\n[Rendering]\n"},
        {"an empty text gets the section", "", "timing", "FrameRate", "60", "[Timing]\nFrameRate=60\n"},
        {"a last line without a line feed", "[Display]\nA=1", "display", "ShowFPS", "true",
         "[Display]\nA=1\nShowFPS=true\n"},
        {"a missing section after a last line without a line feed", "[Audio]\nVolume=5", "timing", "FrameRate", "30",
         "[Audio]\nVolume=5\n[Timing]\nFrameRate=30\n"},
        {"a section twice without the key: the end of the second",
         "[Display]\nA=1\n[Audio]\n[Display]\nB=2\n[Timing]\n", "display", "ShowFPS", "true",
         "[Display]\nA=1\n[Audio]\n[Display]\nB=2\nShowFPS=true\n[Timing]\n"},
        {"a key given twice: the last line, the one the reader keeps", "[Display]\nShowFPS=false\nShowFPS=no\n",
         "display", "ShowFPS", "true", "[Display]\nShowFPS=false\nShowFPS=true\n"},
        {"a key in two sections of the name: the later one", "[Display]\nShowFPS=0\n[Audio]\n[display]\nSHOWFPS=0\n",
         "display", "ShowFPS", "true", "[Display]\nShowFPS=0\n[Audio]\n[display]\nShowFPS=true\n"},
        {"sections and keys in any case", "[DISPLAY]\nshowfps = off\n", "display", "ShowFPS", "true",
         "[DISPLAY]\nShowFPS=true\n"},
        {"a value holding '=' and another key of the same beginning", "[Display]\nShowFPSX=1\nShowFPS = a=b\n",
         "display", "ShowFPS", "true", "[Display]\nShowFPSX=1\nShowFPS=true\n"},
        {"a similar section name is another section", "[Displays]\nShowFPS=1\n", "display", "ShowFPS", "false",
         "[Displays]\nShowFPS=1\n[Display]\nShowFPS=false\n"},
        {"an empty header ends the section", "[Display]\nA=1\n[]\nShowFPS=1\n", "display", "ShowFPS", "true",
         "[Display]\nA=1\nShowFPS=true\n[]\nShowFPS=1\n"},
        {"a section whose header is the last line", "[Timing]", "timing", "FrameRate", "30",
         "[Timing]\nFrameRate=30\n"},
        {"a byte order mark before the first header", "\xEF\xBB\xBF[Display]\nA=1\n", "display", "ShowFPS", "true",
         "\xEF\xBB\xBF[Display]\nA=1\nShowFPS=true\n"},
        {"CR LF lines: a replaced line keeps its CR LF", "[Display]\r\nShowFPS=false\r\nA=1\r\n", "display", "ShowFPS",
         "true", "[Display]\r\nShowFPS=true\r\nA=1\r\n"},
        {"CR LF lines: a new line ends with CR LF", "[Display]\r\nA=1\r\n", "display", "ShowFPS", "true",
         "[Display]\r\nA=1\r\nShowFPS=true\r\n"},
        {"CR LF lines: a new section too", "[Audio]\r\nVolume=5", "timing", "FrameRate", "30",
         "[Audio]\r\nVolume=5\r\n[Timing]\r\nFrameRate=30\r\n"},
        {"mixed endings: the replaced line keeps its own, a new line takes the first line's",
         "[Display]\nShowFPS=false\r\nB=2\r\n", "display", "ShowFPS", "true", "[Display]\nShowFPS=true\r\nB=2\r\n"},
        {"mixed endings, a new line", "[Display]\nB=2\r\n", "display", "ShowFPS", "true",
         "[Display]\nB=2\r\nShowFPS=true\n"},
        {"a trailing CR on the last line stays", "[Display]\nShowFPS=0\r", "display", "ShowFPS", "1",
         "[Display]\nShowFPS=1\r"},
    };
    for (const SetCase& c : cases) {
        // The edit works in place, so each case gets a copy and the table stays unchanged.
        std::string text = c.text;
        ini_set_value(text, c.section, c.key, c.value);
        EXPECT_EQ(text, c.want) << c.name;
    }
}

// Saving takes its values and its path from the global configuration, which is why it is put back
// to defaults on both sides of each test.
class WriteBack : public ::testing::Test {
protected:
    WriteBack() { get_config() = Config{}; }
    ~WriteBack() override { get_config() = Config{}; }

    // Writes the settings file and points the configuration at it, as saving needs both. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    fs::path settings_file(const std::string& text) {
        const fs::path path = dir_ / "MoxNative.ini";
        EXPECT_TRUE(write_file_bytes(path, text));
        get_config().config_path = path;
        return path;
    }

    orvix::test::ScopedTempDir dir_;
};

TEST_F(WriteBack, EveryWrittenValueReadsBack) {
    // The text mixes keys that are saved, such as Fullscreen, with lines that saving must leave
    // alone: comments, blank lines, VSync, MSAA and two sections that are not written.
    const std::string original = "; MoxNative settings\n"
                                 "[Display]\n"
                                 "Fullscreen = no\n"
                                 "VSync = yes ; keep\n"
                                 "\n"
                                 "[HaloSet]\n"
                                 "anything = goes\n"
                                 "[Rendering]\n"
                                 "InternalResolutionMode = Scale\n"
                                 "MSAA = 8\n"
                                 "[Bogus]\n"
                                 "x = 1\n";
    const fs::path path = settings_file(original);
    struct Case {
        bool fullscreen, show_fps;
        float distance;
        ResolutionMode mode;
        std::uint32_t scale, width, height, frame_rate;
    };
    // The first case is the one in Custom mode, so it alone writes the width and height. The last
    // two configure 480x272 in other modes, and the file must still read back 1000x700.
    const Case cases[] = {
        {true, true, 2.5f, ResolutionMode::Custom, 3, 1000, 700, 30},
        {false, false, 1.0f, ResolutionMode::Desktop, 8, 1000, 700, 60},
        {true, false, 1.25f, ResolutionMode::PSP, 1, 480, 272, 30},
        {false, true, 4.0f, ResolutionMode::Scale, 5, 480, 272, 60},
    };
    // The original text already causes a complaint in the reader. Counting the errors before the
    // first save makes it possible to see whether saving adds one.
    const std::vector<std::string> errors_before = parse_config_file(path).errors;
    // Each pass saves over the result of the last one, so the cases also show that repeated saves
    // replace lines and do not add second copies.
    for (const Case& c : cases) {
        Config& config = get_config();
        config.Display.Fullscreen = c.fullscreen;
        config.Display.ShowFPS = c.show_fps;
        config.Rendering.ViewDistance = c.distance;
        config.Rendering.InternalResolution.mode = c.mode;
        config.Rendering.InternalResolution.scale = c.scale;
        config.Rendering.InternalResolution.width = c.width;
        config.Rendering.InternalResolution.height = c.height;
        config.Timing.FrameRate = c.frame_rate;
        save_settings_to_ini();

        const Config read = parse_config_file(path);
        // Adds the file's text to the message if a check below fails.
        SCOPED_TRACE(read_file_bytes(path));
        EXPECT_EQ(read.errors.size(), errors_before.size()); // the unknown section's line, no new complaint
        EXPECT_EQ(bool(read.Display.Fullscreen), c.fullscreen);
        EXPECT_EQ(bool(read.Display.ShowFPS), c.show_fps);
        EXPECT_TRUE(read.Display.VSync);
        // An exact comparison works here: the distance is written with two decimals, and 2.5, 1,
        // 1.25 and 4 are exact in both forms.
        EXPECT_EQ(float(read.Rendering.ViewDistance), c.distance);
        EXPECT_EQ(read.Rendering.InternalResolution.mode, c.mode);
        EXPECT_EQ(read.Rendering.InternalResolution.scale, c.scale);
        EXPECT_EQ(read.Rendering.InternalResolution.width, 1000u); // written in Custom mode, then left alone
        EXPECT_EQ(read.Rendering.InternalResolution.height, 700u);
        EXPECT_EQ(read.Rendering.MSAA, 8u);
        EXPECT_EQ(read.Timing.FrameRate, c.frame_rate);
    }
    // The text after four saves. Fullscreen and the resolution mode were replaced where they
    // stood; ShowFPS went behind the blank line that ends [Display]; the other rendering keys were
    // added to their section in the order they are written; and [Timing], which was missing, came
    // last. The untouched lines keep their spacing and comments.
    EXPECT_EQ(read_file_bytes(path), "; MoxNative settings\n"
                                     "[Display]\n"
                                     "Fullscreen=false\n"
                                     "VSync = yes ; keep\n"
                                     "\n"
                                     "ShowFPS=true\n"
                                     "[HaloSet]\n"
                                     "anything = goes\n"
                                     "[Rendering]\n"
                                     "InternalResolutionMode=Scale\n"
                                     "MSAA = 8\n"
                                     "ViewDistance=4.00\n"
                                     "InternalScale=5\n"
                                     "InternalWidth=1000\n"
                                     "InternalHeight=700\n"
                                     "[Bogus]\n"
                                     "x = 1\n"
                                     "[Timing]\n"
                                     "FrameRate=60\n");
    // The new text goes through a temporary file beside the settings file, and after a successful
    // save nothing may be left under that name.
    EXPECT_FALSE(fs::exists(platform::replacement_path(path)));
}

TEST_F(WriteBack, AFileWithCrLfLinesKeepsThem) {
    const fs::path path = settings_file("[Display]\r\nFullscreen=true\r\n[Timing]\r\nFrameRate=30\r\n");
    // The other values stay at their defaults, so the save turns the file's Fullscreen=true into
    // false.
    get_config().Timing.FrameRate = 30;
    save_settings_to_ini();
    // Every added line ends with CR LF like the first line of the file. The mode is PSP, so no
    // width or height is written.
    EXPECT_EQ(read_file_bytes(path), "[Display]\r\nFullscreen=false\r\nShowFPS=false\r\n[Timing]\r\nFrameRate=30\r\n"
                                     "[Rendering]\r\nViewDistance=1.00\r\nInternalResolutionMode=PSP\r\n"
                                     "InternalScale=2\r\n");
}

TEST_F(WriteBack, NoFileIsEverCreated) {
    // The directory exists but the file does not, so a save that created files would succeed here
    // and be noticed.
    const fs::path missing = dir_ / "MoxNative.ini";
    get_config().config_path = missing;
    save_settings_to_ini();
    set_fullscreen_and_save(true);
    EXPECT_TRUE(get_config().Display.Fullscreen); // the running settings still change
    // An empty directory also rules out a leftover temporary file.
    EXPECT_TRUE(fs::is_empty(dir_.path()));

    get_config().config_path = dir_.path(); // a directory is no settings file
    save_settings_to_ini();
    EXPECT_TRUE(fs::is_empty(dir_.path()));

    get_config().config_path.clear(); // no path at all
    save_settings_to_ini();
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(WriteBack, AFailedWriteKeepsTheFileAndSaysSo) {
    const std::string original = "[Display]\nFullscreen=false\n";
    const fs::path path = settings_file(original);
    // A directory under the temporary file's name makes opening that file fail, while the settings
    // file itself stays writable.
    fs::create_directory(platform::replacement_path(path)); // the temporary file cannot be made
    ::testing::internal::CaptureStderr();
    set_fullscreen_and_save(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The settings file is not touched until the temporary file is complete, so a failure at this
    // stage leaves the old text whole.
    EXPECT_EQ(read_file_bytes(path), original);
    EXPECT_EQ(err.rfind("[settings] not saved path=", 0), 0u) << err;
    EXPECT_NE(err.find("MoxNative.ini.moxnative.tmp"), std::string::npos) << err;
    EXPECT_NE(err.find("(the file is unchanged)\n"), std::string::npos) << err;
    // A failed save is reported in a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(fs::is_directory(platform::replacement_path(path))); // what was there is left alone

    // With the obstacle gone the same call succeeds. Fullscreen is already true in the running
    // configuration, but the file still says false, so the save has to compare with the file and
    // not with the earlier setting.
    fs::remove(platform::replacement_path(path));
    ::testing::internal::CaptureStderr();
    set_fullscreen_and_save(true);
    // A successful save prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(read_file_bytes(path).find("Fullscreen=true\n"), std::string::npos);
}

TEST_F(WriteBack, AFileWithTheValuesAlreadyIsNotRewritten) {
    // These are the lines a default configuration would write, in the same form, down to 1.00 for
    // the distance. Setting each key therefore gives back the same text, and there is nothing to
    // replace.
    const std::string settled = "[Display]\nFullscreen=false\nShowFPS=false\n[Rendering]\nViewDistance=1.00\n"
                                "InternalResolutionMode=PSP\nInternalScale=2\n[Timing]\nFrameRate=60\n";
    const fs::path path = settings_file(settled);
    fs::create_directory(platform::replacement_path(path)); // a write would fail and say so
    ::testing::internal::CaptureStderr();
    save_settings_to_ini();
    // Silence shows that no write was attempted: the check for equal text comes before the
    // temporary file is opened.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file_bytes(path), settled);
}

#ifndef _WIN32
// Left out on Windows, where permissions do not follow this owner and group model and making a
// symbolic link can need a special right.
TEST_F(WriteBack, TheFileKeepsItsPermissionsAndALinkStaysALink) {
    const fs::path real = dir_ / "real.ini";
    ASSERT_TRUE(write_file_bytes(real, "[Display]\nFullscreen=false\n"));
    // A newly created file would get the default permissions of the process, so replacing the old
    // file has to carry these over to the new one.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir_ / "MoxNative.ini";
    // The target is relative and is resolved from the directory that holds the link.
    fs::create_symlink("real.ini", link);
    get_config().config_path = link;
    // Renaming a new file onto the link's own path would put a regular file in place of the link
    // and leave real.ini with the old text. The replacement has to happen at the link's target.
    set_fullscreen_and_save(true);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(read_file_bytes(real).find("\nFullscreen=true\n"), std::string::npos);
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

} // namespace
} // namespace mox
