/*
 * Checks the shell's configuration accessors, most of which work on the one global Config behind
 * get_config. The fixture resets that object around each test and replaces the real screen size by
 * fake_screen, so no result depends on the monitor. A test writes config fields or fake_screen
 * first and then calls an accessor or setter; helpers such as fit_viewport get all they need as
 * arguments. Within a test the steps build on each other, because config changes stay until the
 * fixture resets them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/config.h"

using namespace mox;

namespace {

// A global, because the source handed to the config code is a plain function. Tests change it
// between calls and expect the next size query to see the new value.
PixelSize fake_screen{0, 0};
PixelSize fake_screen_size() { return fake_screen; }

// Each test starts from the defaults with a screen of a given size.
class ConfigAccess : public ::testing::Test {
protected:
    void SetUp() override {
        get_config() = Config{};
        fake_screen = {1920, 1080};
        set_screen_size_source(fake_screen_size);
    }
    // Takes the fake source out again and restores the defaults, so that tests elsewhere in the
    // same program do not inherit either.
    void TearDown() override {
        set_screen_size_source(nullptr);
        get_config() = Config{};
    }
};

DisplayResolution resolution(ResolutionMode mode, std::uint32_t scale, std::uint32_t width, std::uint32_t height) {
    return DisplayResolution{mode, scale, width, height};
}

constexpr float k_inf = std::numeric_limits<float>::infinity();
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST_F(ConfigAccess, FitViewport) {
    struct Case {
        std::uint32_t tw, th, sw, sh;
        bool stretch, integer;
        ViewportRect want;
    };
    // In the first row the height limits the scale: 1080 / 272 = 3.97, the width becomes 1905.9,
    // rounded to 1906, and (1920 - 1906) / 2 = 7 centres it. Integer scaling drops to 3, which
    // gives 1440x816. An empty target gives an empty rectangle even with stretch, and an empty
    // source gives the whole target.
    const Case cases[] = {
        {1920, 1080, 480, 272, false, false, {7, 0, 1906, 1080}},
        {1920, 1080, 480, 272, false, true, {240, 132, 1440, 816}},
        {1920, 1080, 480, 272, true, false, {0, 0, 1920, 1080}},
        {0, 720, 480, 272, false, false, {0, 0, 0, 0}},
        {1280, 0, 480, 272, true, false, {0, 0, 0, 0}},
        {1280, 720, 0, 272, false, false, {0, 0, 1280, 720}},
        {400, 200, 480, 272, false, true, {23, 0, 353, 200}}, // below 1: integer scale does not apply
        {1, 1000, 480, 272, false, false, {0, 499, 1, 1}},    // a result below 2 becomes 1
        {960, 544, 480, 272, false, true, {0, 0, 960, 544}},
        {1000, 600, 480, 272, false, true, {20, 28, 960, 544}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_viewport(c.tw, c.th, c.sw, c.sh, c.stretch, c.integer), c.want)
            << c.tw << "x" << c.th << " from " << c.sw << "x" << c.sh;
    }
}

TEST_F(ConfigAccess, WindowAndOutputSizes) {
    using M = ResolutionMode;
    struct Case {
        DisplayResolution r;
        PixelSize screen;
        PixelSize window;
        PixelSize output;
    };
    // Each side is limited by itself: at most 16384, at least 320x180 for the window and 480x272
    // for the output. A scale is held to 1 to 8. A desktop size is used as it is from 400x200, but
    // at 300x200 or 0x0 the configured width and height take its place. An unknown mode acts like
    // PSP.
    const Case cases[] = {
        {resolution(M::PSP, 5, 2000, 2000), {1920, 1080}, {480, 272}, {480, 272}},
        {resolution(M::Scale, 3, 0, 0), {1920, 1080}, {1440, 816}, {1440, 816}},
        {resolution(M::Scale, 0, 0, 0), {1920, 1080}, {480, 272}, {480, 272}},
        {resolution(M::Scale, 12, 0, 0), {1920, 1080}, {3840, 2176}, {3840, 2176}},
        {resolution(M::Custom, 2, 100, 100), {1920, 1080}, {320, 180}, {480, 272}},
        {resolution(M::Custom, 2, 20000, 700), {1920, 1080}, {16384, 700}, {16384, 700}},
        {resolution(M::Desktop, 2, 1000, 700), {2560, 1440}, {2560, 1440}, {2560, 1440}},
        {resolution(M::Desktop, 2, 1000, 700), {400, 200}, {400, 200}, {480, 272}},
        {resolution(M::Desktop, 2, 1000, 700), {300, 200}, {1000, 700}, {1000, 700}},
        {resolution(M::Desktop, 2, 100, 100), {0, 0}, {320, 180}, {480, 272}},
        {resolution(M::Desktop, 2, 1000, 700), {20000, 17000}, {16384, 16384}, {16384, 16384}},
        {resolution(static_cast<M>(7), 3, 1000, 700), {1920, 1080}, {480, 272}, {480, 272}},
    };
    for (const Case& c : cases) {
        fake_screen = c.screen;
        // The 0 means that no window scale switch was given, so the mode decides.
        EXPECT_EQ(window_client_size(c.r, 0), c.window) << resolution_mode_name(c.r.mode) << " " << c.r.width;
        EXPECT_EQ(display_output_size(c.r), c.output) << resolution_mode_name(c.r.mode) << " " << c.r.width;
    }
    // The window scale switch wins over any mode.
    EXPECT_EQ(window_client_size(resolution(M::Custom, 2, 1000, 700), 3), (PixelSize{1440, 816}));
    EXPECT_EQ(window_client_size(resolution(M::Desktop, 2, 1000, 700), 8), (PixelSize{3840, 2176}));
}

TEST_F(ConfigAccess, WindowScaleSwitchText) {
    struct Case {
        const char* text;
        std::uint32_t want;
    };
    // Leading digits count and the rest is ignored, so "3x" is 3. Anything outside 1 to 8, and
    // text without a number, becomes 0, which window_client_size takes as no switch.
    const Case cases[] = {
        {"3", 3}, {"1", 1}, {"8", 8}, {"0", 0}, {"9", 0}, {"abc", 0}, {"", 0}, {"3x", 3}, {"-3", 0}, {"03", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_window_scale(c.text), c.want) << c.text;
    }
    EXPECT_EQ(parse_window_scale(nullptr), 0u);
}

TEST_F(ConfigAccess, LodBiasAndViewDistanceAreClampedAndFinite) {
    struct Case {
        float stored;
        float bias;
        float distance;
    };
    // The bias is held to -8 to 8 and the distance to 1 to 4. A value that is not finite gives the
    // neutral 0 and 1 and is not clamped, so plus infinity does not end up at the upper limit.
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f},  {3.0f, 3.0f, 3.0f},  {-20.0f, -8.0f, 1.0f}, {20.0f, 8.0f, 4.0f},
        {k_nan, 0.0f, 1.0f}, {k_inf, 0.0f, 1.0f}, {-k_inf, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        get_config().Rendering.TextureLodBias = c.stored;
        get_config().Rendering.ViewDistance = c.stored;
        EXPECT_EQ(texture_lod_bias(), c.bias) << c.stored;
        EXPECT_EQ(view_distance(), c.distance) << c.stored;
    }
}

TEST_F(ConfigAccess, Setters) {
    Config& c = get_config();
    set_view_distance(2.5f);
    EXPECT_EQ(c.Rendering.ViewDistance, 2.5f);
    // The setter ignores values that are not finite and keeps the 2.5 stored before, while finite
    // ones are clamped to 1 to 4.
    set_view_distance(k_nan);
    set_view_distance(k_inf);
    EXPECT_EQ(c.Rendering.ViewDistance, 2.5f);
    set_view_distance(10.0f);
    EXPECT_EQ(c.Rendering.ViewDistance, 4.0f);
    set_view_distance(0.0f);
    EXPECT_EQ(c.Rendering.ViewDistance, 1.0f);

    // Just two rates can be stored: up to 30 becomes 30, anything above becomes 60.
    set_frame_rate(45);
    EXPECT_EQ(c.Timing.FrameRate, 60u);
    set_frame_rate(0);
    EXPECT_EQ(c.Timing.FrameRate, 30u);
    set_frame_rate(30);
    EXPECT_EQ(c.Timing.FrameRate, 30u);
    set_frame_rate(31);
    EXPECT_EQ(c.Timing.FrameRate, 60u);

    set_internal_resolution(ResolutionMode::Scale, 0);
    EXPECT_EQ(c.Rendering.InternalResolution.mode, ResolutionMode::Scale);
    EXPECT_EQ(c.Rendering.InternalResolution.scale, 1u);
    set_internal_resolution(ResolutionMode::Scale, 12);
    EXPECT_EQ(c.Rendering.InternalResolution.scale, 8u);
    set_internal_resolution(ResolutionMode::Desktop, 3);
    EXPECT_EQ(c.Rendering.InternalResolution.mode, ResolutionMode::Desktop);
    EXPECT_EQ(c.Rendering.InternalResolution.scale, 3u);

    set_fullscreen_setting(true);
    set_show_fps(true);
    EXPECT_TRUE(c.Display.Fullscreen);
    EXPECT_TRUE(c.Display.ShowFPS);
    set_fullscreen_setting(false);
    EXPECT_FALSE(c.Display.Fullscreen);
    EXPECT_TRUE(config_mutex().try_lock()); // every setter let go of the lock
    // The try_lock above took the mutex, so it has to be given back for later users of the config.
    config_mutex().unlock();
}

TEST_F(ConfigAccess, WidescreenHudFactor) {
    Config& c = get_config();
    EXPECT_EQ(widescreen_hud_factor(), 1.0f); // disabled
    c.Widescreen.Enabled = true;
    EXPECT_EQ(widescreen_hud_factor(), 1.0f); // default internal size is within 1% of 16:9
    struct Case {
        ForcedAspect aspect;
        float want;
    };
    // The factor is the aspect ratio divided by 16:9, held between 0.5 and 4. 21:9 gives 21 / 16 =
    // 1.3125, while 8:1 would give 4.5 and is cut to 4. A ratio with a 0 in it does not count as
    // forced, so the default internal size decides and gives 1.
    const Case cases[] = {
        {{21, 9}, 1.3125f}, {{1, 1}, 0.5625f}, {{16, 9}, 1.0f}, {{8, 1}, 4.0f}, {{1, 4}, 0.5f}, {{21, 0}, 1.0f},
    };
    for (const Case& k : cases) {
        c.Widescreen.AspectRatio = k.aspect;
        EXPECT_FLOAT_EQ(widescreen_hud_factor(), k.want) << k.aspect.x << ":" << k.aspect.y;
    }
    c.Widescreen.AspectRatio = {21, 9};
    EXPECT_FLOAT_EQ(apply_widescreen_hud_factor(100.0f), 131.25f);
    EXPECT_FLOAT_EQ(scale_by_widescreen_hud_factor(-2.0f), -2.625f);
    // A config that is not loaded switches the factor off, even with widescreen enabled and 21:9
    // forced. The flag must be set again for the checks below.
    c.loaded = false;
    EXPECT_EQ(widescreen_hud_factor(), 1.0f);
    EXPECT_EQ(apply_widescreen_hud_factor(5.0f), 5.0f);
    c.loaded = true;

    // The internal render size decides when no ratio is forced, the desktop one through the screen size.
    c.Widescreen.AspectRatio = {0, 0};
    c.Rendering.InternalResolution = resolution(ResolutionMode::Desktop, 2, 960, 544);
    fake_screen = {2560, 1080};
    EXPECT_FLOAT_EQ(widescreen_hud_factor(), (2560.0f / 1080.0f) / 1.7777778f);
    c.Rendering.InternalResolution = resolution(ResolutionMode::Custom, 2, 1920, 1440);
    // 1920 / 1440 is 4:3, and 4:3 divided by 16:9 is 0.75.
    EXPECT_FLOAT_EQ(widescreen_hud_factor(), 0.75f);
}

TEST_F(ConfigAccess, DefaultsAndNames) {
    const Config& c = get_config();
    EXPECT_TRUE(c.loaded);
    EXPECT_FALSE(c.file_read);
    EXPECT_EQ(c.Rendering.InternalResolution.mode, ResolutionMode::PSP);
    EXPECT_EQ(c.Rendering.InternalResolution.width, 960u);
    EXPECT_EQ(c.Display.Resolution.width, 480u);
    EXPECT_EQ(c.Rendering.Backend, GeBackend::DirectX12);
    EXPECT_EQ(c.Diagnostics.LogFile, "MoxNative.log");
    EXPECT_EQ(c.bindings, default_control_bindings());
    EXPECT_STREQ(resolution_mode_name(ResolutionMode::PSP), "PSP");
    EXPECT_STREQ(resolution_mode_name(ResolutionMode::Scale), "Scale");
    EXPECT_STREQ(resolution_mode_name(ResolutionMode::Custom), "Custom");
    EXPECT_STREQ(resolution_mode_name(ResolutionMode::Desktop), "Desktop");
    // A value outside the named modes must still give a readable text, since the name goes
    // straight into messages such as those of the size test.
    EXPECT_STREQ(resolution_mode_name(static_cast<ResolutionMode>(4)), "Unknown");
}
