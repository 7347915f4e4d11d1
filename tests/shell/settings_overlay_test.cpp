// The F10 settings panel on the fake platform: its keys through the window procedure, stepping each row, the row
// texts with the restart mark, and the snapshot.
#include "platform/fake/fake_platform.h"
#include "platform/virtual_keys.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "shell/settings_overlay.h"
#include "tests/support/png_writer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace mox {
namespace {

using platform::EventResult;
using platform::WindowEvent;
using platform::WindowMessage;

// Builds a key message. The repeat flag stands for a key that was already down before the message,
// which is how the window procedure tells an auto-repeat from a new press.
WindowEvent key(WindowMessage m, std::uint32_t vk, bool repeat = false) {
    WindowEvent e;
    e.message = m;
    e.key = vk;
    e.repeat = repeat;
    return e;
}

WindowEvent system_command(std::uint32_t command) {
    WindowEvent e;
    e.message = WindowMessage::SysCommand;
    e.command = command;
    return e;
}

// The panel, the main window and the configuration are global state, so the fixture resets them
// both before and after each test.
class SettingsOverlay : public ::testing::Test {
protected:
    // The members are set up before this body runs, so MOX_WINDOW_SCALE is already unset and the
    // fake platform exists when the window is created.
    SettingsOverlay() {
        reset_main_window_state();
        reset_settings_overlay_state();
        get_config() = Config{};
        create_main_window();
    }
    ~SettingsOverlay() override {
        reset_main_window_state();
        reset_settings_overlay_state();
        get_config() = Config{};
    }

    // Sends the event through the window procedure. Handled means the message stops there; Default
    // means it goes on to the default handling.
    EventResult send(const WindowEvent& e) { return window_.send(e); }
    // No key-up is sent. Two presses of one key still count as two, because each arrives with the
    // repeat flag off.
    EventResult press(std::uint32_t vk, bool repeat = false) { return send(key(WindowMessage::KeyDown, vk, repeat)); }

    // Opens the panel and selects a row.
    void open_at_row(std::int32_t row) {
        // The reset in the constructor leaves the panel closed at row 0, so one toggle opens it
        // and row steps down reach the row. Calling this with the panel already open would close
        // it instead. The codes go straight to the panel, past the window procedure.
        ASSERT_TRUE(settings_overlay_handle_key(overlay_key_toggle));
        for (std::int32_t i = 0; i < row; ++i) {
            settings_overlay_handle_key(overlay_key_next_row);
        }
    }

    // The rows can be formatted while the panel is closed. The first call after a reset also fixes
    // the resolution that later calls compare with for the restart mark, so a test has to set its
    // starting resolution before it asks for a row.
    std::string row_text(std::int32_t row) {
        SettingsOverlayRows rows;
        settings_overlay_format_rows(rows);
        return rows.row_text[row];
    }

    // Width and height are left as they are; they matter in Custom mode.
    void internal_resolution(ResolutionMode mode, std::uint32_t scale) {
        get_config().Rendering.InternalResolution.mode = mode;
        get_config().Rendering.InternalResolution.scale = scale;
    }

    orvix::test::ScopedEnv scale_{"MOX_WINDOW_SCALE", std::nullopt};
    platform::fake::FakePlatform fake_;
    platform::fake::FakeWindow& window_ = fake_.window;
};

TEST_F(SettingsOverlay, ViewDistanceStepsFromTheNearestStepAndWraps) {
    struct Case {
        float configured;
        std::int32_t code;
        float stored;
    };
    // A stored value between two steps is first taken to the nearest step and then moved by one.
    // 2.2 is 0.2 from 2 and 0.3 from 2.5, so it counts as 2: up gives 2.5, down gives 1.75. At the
    // ends the list wraps, 4 up to 1 and 1 down to 4.
    const Case cases[] = {
        {4.0f, overlay_key_increase, 1.0f},  {1.0f, overlay_key_decrease, 4.0f},
        {2.2f, overlay_key_increase, 2.5f},  {2.2f, overlay_key_decrease, 1.75f},
        {2.25f, overlay_key_increase, 2.5f}, {2.25f, overlay_key_decrease, 1.75f}, // a tie counts as 2
        {1.0f, overlay_key_increase, 1.25f}, {3.6f, overlay_key_decrease, 3.0f},
    };
    open_at_row(0);
    for (const Case& c : cases) {
        // The value is written directly before each key, so no case builds on the result of the
        // last one.
        get_config().Rendering.ViewDistance = c.configured;
        EXPECT_TRUE(settings_overlay_handle_key(c.code));
        EXPECT_EQ(get_config().Rendering.ViewDistance, c.stored) << c.configured << " code " << c.code;
    }
}

TEST_F(SettingsOverlay, ResolutionStepsThroughItsChoicesAndWraps) {
    struct Case {
        ResolutionMode mode;
        std::uint32_t scale;
        std::int32_t code;
        ResolutionMode new_mode;
        std::uint32_t new_scale;
    };
    // The choices form a ring: scales 1 to 8, then Desktop, then scale 1 again. Custom, PSP and a
    // scale of 12 are not on it, so a step down enters at the last choice, Desktop, and a step up
    // from Custom or PSP enters at the first, scale 1. Landing on Desktop stores scale 2 whatever
    // was there before: both 8 and 12 become 2.
    const Case cases[] = {
        {ResolutionMode::Custom, 2, overlay_key_decrease, ResolutionMode::Desktop, 2},
        {ResolutionMode::Custom, 2, overlay_key_increase, ResolutionMode::Scale, 1},
        {ResolutionMode::PSP, 2, overlay_key_decrease, ResolutionMode::Desktop, 2},
        {ResolutionMode::PSP, 2, overlay_key_increase, ResolutionMode::Scale, 1},
        {ResolutionMode::Scale, 12, overlay_key_decrease, ResolutionMode::Desktop, 2}, // no current choice
        {ResolutionMode::Desktop, 2, overlay_key_increase, ResolutionMode::Scale, 1},
        {ResolutionMode::Desktop, 5, overlay_key_decrease, ResolutionMode::Scale, 8},
        {ResolutionMode::Scale, 1, overlay_key_decrease, ResolutionMode::Desktop, 2},
        {ResolutionMode::Scale, 2, overlay_key_increase, ResolutionMode::Scale, 3},
        {ResolutionMode::Scale, 8, overlay_key_increase, ResolutionMode::Desktop, 2},
    };
    open_at_row(2);
    for (const Case& c : cases) {
        internal_resolution(c.mode, c.scale);
        settings_overlay_handle_key(c.code);
        const DisplayResolution& r = get_config().Rendering.InternalResolution;
        EXPECT_EQ(r.mode, c.new_mode) << resolution_mode_name(c.mode) << " " << c.scale << " code " << c.code;
        EXPECT_EQ(r.scale, c.new_scale) << resolution_mode_name(c.mode) << " " << c.scale << " code " << c.code;
    }
}

TEST_F(SettingsOverlay, FrameRateSwitchesEitherWay) {
    open_at_row(4);
    // There are two rates, so a step in either direction gives the other one, and the second step
    // returns to 60.
    for (const std::int32_t code : {overlay_key_increase, overlay_key_decrease}) {
        get_config().Timing.FrameRate = 60;
        settings_overlay_handle_key(code);
        EXPECT_EQ(get_config().Timing.FrameRate, 30u);
        settings_overlay_handle_key(code);
        EXPECT_EQ(get_config().Timing.FrameRate, 60u);
    }
}

TEST_F(SettingsOverlay, FullscreenAndFpsRowsToggleWhateverTheStep) {
    open_at_row(1);
    // A step down switches fullscreen on: these rows ignore the direction and flip the current
    // value.
    settings_overlay_handle_key(overlay_key_decrease);
    EXPECT_TRUE(get_config().Display.Fullscreen);
    EXPECT_FALSE(fullscreen_active()); // asked for, applied at the next pump
    pump_messages();
    EXPECT_TRUE(fullscreen_active());
    settings_overlay_handle_key(overlay_key_increase);
    EXPECT_FALSE(get_config().Display.Fullscreen);
    pump_messages();
    // Two changes led to exactly two requests to the window, in that order; pumping did not repeat
    // one.
    EXPECT_EQ(window_.fullscreen_requests, (std::vector<bool>{true, false}));

    // The panel is still open at row 1, so two steps reach the FPS row.
    settings_overlay_handle_key(overlay_key_next_row);
    settings_overlay_handle_key(overlay_key_next_row); // row 3
    settings_overlay_handle_key(overlay_key_increase);
    EXPECT_TRUE(get_config().Display.ShowFPS);
    settings_overlay_handle_key(overlay_key_increase);
    EXPECT_FALSE(get_config().Display.ShowFPS);
}

TEST_F(SettingsOverlay, RowTexts) {
    struct Case {
        float distance;
        const char* text;
    };
    // The text shows the nearest step and not the stored number: 2.25 reads as 2 and 2.6 as 2.5.
    // Trailing zeros are dropped. Each label is padded to 16 columns so that the values line up.
    for (const Case c :
         {Case{1.0f, "View distance   1"}, Case{1.25f, "View distance   1.25"}, Case{2.5f, "View distance   2.5"},
          Case{4.0f, "View distance   4"}, Case{2.25f, "View distance   2"}, Case{2.6f, "View distance   2.5"}}) {
        get_config().Rendering.ViewDistance = c.distance;
        EXPECT_EQ(row_text(0), c.text);
    }
    EXPECT_EQ(row_text(1), "Fullscreen      Off");
    EXPECT_EQ(row_text(2), "Resolution      480x272");
    EXPECT_EQ(row_text(3), "FPS counter     Off");
    EXPECT_EQ(row_text(4), "Frame rate      60");
    get_config().Display.Fullscreen = true;
    get_config().Display.ShowFPS = true;
    get_config().Timing.FrameRate = 30;
    EXPECT_EQ(row_text(1), "Fullscreen      On");
    EXPECT_EQ(row_text(3), "FPS counter     On");
    EXPECT_EQ(row_text(4), "Frame rate      30");
}

TEST_F(SettingsOverlay, ResolutionRowAndTheRestartMarkAgainstTheFirstUse) {
    // The mode has to be set before the first formatting, because that call takes whatever is
    // configured as the baseline.
    internal_resolution(ResolutionMode::Scale, 2);
    SettingsOverlayRows rows;
    settings_overlay_format_rows(rows); // the first use takes the baseline
    // The size is 480x272 times the scale, here 960x544. The rounded name is 270 times the scale:
    // 540 for scale 2 and 2160 for scale 8.
    EXPECT_STREQ(rows.row_text[2], "Resolution      960x544 ~540p");
    EXPECT_EQ(rows.restart_needed, 0);

    struct Case {
        ResolutionMode mode;
        std::uint32_t scale;
        const char* text;
        bool restart;
    };
    // Each case is compared with the baseline, scale 2, and not with the case before it. That is
    // why the last one, back at scale 2, loses both the mark and the restart flag.
    const Case cases[] = {
        {ResolutionMode::Scale, 8, "Resolution      3840x2176 ~2160p *", true},
        {ResolutionMode::Desktop, 2, "Resolution      Desktop *", true},
        {ResolutionMode::Scale, 9, "Resolution      Custom *", true}, // a scale outside the choices
        {ResolutionMode::Scale, 2, "Resolution      960x544 ~540p", false},
    };
    for (const Case& c : cases) {
        internal_resolution(c.mode, c.scale);
        settings_overlay_format_rows(rows);
        EXPECT_STREQ(rows.row_text[2], c.text);
        EXPECT_EQ(rows.restart_needed, c.restart ? 1 : 0) << c.text;
    }
}

TEST_F(SettingsOverlay, CustomBaselineCountsItsSizeAndPspOnlyItsMode) {
    // A reference into the live configuration, so each assignment below is seen by the next
    // formatting.
    DisplayResolution& r = get_config().Rendering.InternalResolution;
    r.mode = ResolutionMode::Custom;
    r.width = 1000;
    r.height = 600;
    EXPECT_EQ(row_text(2), "Resolution      1000x600");
    // The first row_text call took 1000x600 as the baseline. In Custom mode a change of height
    // alone is enough for the mark.
    r.height = 700;
    EXPECT_EQ(row_text(2), "Resolution      1000x700 *");

    // Without this reset the 1000x600 baseline would remain, and the PSP row would carry the mark.
    // The next row_text call takes a new baseline in PSP mode.
    reset_settings_overlay_state();
    r.mode = ResolutionMode::PSP;
    EXPECT_EQ(row_text(2), "Resolution      480x272");
    r.scale = 5; // not counted in PSP mode
    r.width = 2000;
    EXPECT_EQ(row_text(2), "Resolution      480x272");
    // A mode number outside the handled ones is shown as Custom, and since it differs from the
    // baseline mode it gets the mark.
    r.mode = static_cast<ResolutionMode>(7);
    EXPECT_EQ(row_text(2), "Resolution      Custom *");
}

TEST_F(SettingsOverlay, KeysWhileClosedAndRowNavigation) {
    // While the panel is closed these codes are refused with false, so the caller can pass the key
    // on. The toggle is the code that is accepted in this state.
    for (std::int32_t code = 1; code <= 5; ++code) {
        EXPECT_FALSE(settings_overlay_handle_key(code)) << code;
    }
    EXPECT_EQ(get_config().Rendering.ViewDistance, 1.0f); // nothing was adjusted
    EXPECT_TRUE(settings_overlay_handle_key(overlay_key_toggle));
    EXPECT_TRUE(settings_overlay_is_open());
    SettingsOverlayRows rows;
    settings_overlay_handle_key(overlay_key_previous_row); // 0 wraps to 4
    settings_overlay_format_rows(rows);
    EXPECT_EQ(rows.selected_row, 4);
    settings_overlay_handle_key(overlay_key_next_row); // 4 wraps to 0
    settings_overlay_format_rows(rows);
    EXPECT_EQ(rows.selected_row, 0);
    // The result is still true: an open panel claims a key even when it has no use for it.
    EXPECT_TRUE(settings_overlay_handle_key(9)); // an unknown code does nothing
    EXPECT_TRUE(settings_overlay_handle_key(overlay_key_close));
    EXPECT_FALSE(settings_overlay_is_open());
}

TEST_F(SettingsOverlay, F10HeldDownTogglesOnceAndNeverReachesTheDefaultHandling) {
    // The first press arrives as a plain KeyDown. Windows reports F10 as a system key, so the test
    // sends both kinds and expects the same toggle from each.
    EXPECT_EQ(send(key(WindowMessage::KeyDown, platform::vk_f10)), EventResult::Handled);
    EXPECT_TRUE(settings_overlay_is_open());
    for (int i = 0; i < 3; ++i) { // auto-repeats
        EXPECT_EQ(send(key(WindowMessage::KeyDown, platform::vk_f10, true)), EventResult::Handled);
        EXPECT_EQ(send(key(WindowMessage::SysKeyDown, platform::vk_f10, true)), EventResult::Handled);
    }
    EXPECT_TRUE(settings_overlay_is_open());
    // Windows marks a key-up as "was down before", hence the repeat flag on both key-up messages.
    // Releasing the key must not toggle the panel.
    EXPECT_EQ(send(key(WindowMessage::KeyUp, platform::vk_f10, true)), EventResult::Handled);
    EXPECT_EQ(send(key(WindowMessage::SysKeyDown, platform::vk_f10)), EventResult::Handled); // F10 on Windows
    EXPECT_FALSE(settings_overlay_is_open());
    // The release has to be swallowed as well: with the default handling, F10 on Windows activates
    // the window's menu.
    EXPECT_EQ(send(key(WindowMessage::SysKeyUp, platform::vk_f10, true)), EventResult::Handled);
    // F11 as a system key, as with Alt held, is left alone; the plain F11 key is the fullscreen
    // switch.
    EXPECT_EQ(send(key(WindowMessage::SysKeyDown, platform::vk_f11)), EventResult::Default); // other system keys
}

TEST_F(SettingsOverlay, TheSystemMenuKeyIsSwallowed) {
    // The default handling of this command puts the window into its menu mode, which would take
    // the keyboard away from the program.
    EXPECT_EQ(send(system_command(platform::sc_keymenu)), EventResult::Handled);
    // Windows uses the low four bits of a system command itself, so the value is compared without
    // them.
    EXPECT_EQ(send(system_command(platform::sc_keymenu | 0x0F)), EventResult::Handled); // low bits are not looked at
    EXPECT_EQ(send(system_command(0xF060)), EventResult::Default);                      // SC_CLOSE
    EXPECT_FALSE(settings_overlay_is_open());
}

TEST_F(SettingsOverlay, ClosingClearsTheRawMouseAndOpenDropsIt) {
    press(platform::vk_f10);
    WindowEvent motion;
    motion.message = WindowMessage::RawInput;
    motion.dx = 7;
    send(motion); // dropped while the panel is open
    WindowEvent wheel;
    wheel.message = WindowMessage::MouseWheel;
    // The wheel reports 120 for each notch, so these are two notches that would show up in the
    // counter if they were not dropped.
    wheel.wheel_delta = 240;
    send(wheel);
    EXPECT_EQ(raw_mouse_dx.load(), 0);
    EXPECT_EQ(raw_mouse_wheel.load(), 0);

    // The values are stored directly, since messages sent while the panel is open are dropped
    // before they reach them.
    raw_mouse_dx.store(5);
    raw_mouse_dy.store(-5);
    raw_mouse_wheel.store(2);
    EXPECT_EQ(press(platform::vk_escape, true), EventResult::Handled); // an auto-repeat of Escape does not close
    EXPECT_TRUE(settings_overlay_is_open());
    // The ignored auto-repeat must not clear the gathered motion either; clearing belongs to the
    // actual close.
    EXPECT_EQ(raw_mouse_dx.load(), 5);
    EXPECT_EQ(press(platform::vk_escape), EventResult::Handled);
    EXPECT_FALSE(settings_overlay_is_open());
    EXPECT_EQ(raw_mouse_dx.load(), 0);
    EXPECT_EQ(raw_mouse_dy.load(), 0);
    EXPECT_EQ(raw_mouse_wheel.load(), 0);

    raw_mouse_dx.store(3);
    press(platform::vk_f10); // opening keeps what was gathered
    EXPECT_EQ(raw_mouse_dx.load(), 3);
    press(platform::vk_f10); // closing with F10 clears it
    EXPECT_EQ(raw_mouse_dx.load(), 0);
}

TEST_F(SettingsOverlay, ArrowKeysDriveThePanelAndOtherKeysAreSwallowed) {
    // With the panel closed the key is handed on and the setting stays as it was.
    EXPECT_EQ(press(platform::vk_right), EventResult::Default); // closed: the game's
    EXPECT_EQ(get_config().Rendering.ViewDistance, 1.0f);
    press(platform::vk_f10);
    EXPECT_EQ(press(platform::vk_right), EventResult::Handled);
    EXPECT_EQ(get_config().Rendering.ViewDistance, 1.25f);
    EXPECT_EQ(press(platform::vk_left), EventResult::Handled);
    EXPECT_EQ(get_config().Rendering.ViewDistance, 1.0f);
    // Down, down, up moves the selection from row 0 to 1, to 2 and back to 1, so both directions
    // are covered before the next key changes row 1.
    EXPECT_EQ(press(platform::vk_down), EventResult::Handled);
    EXPECT_EQ(press(platform::vk_down), EventResult::Handled);
    EXPECT_EQ(press(platform::vk_up), EventResult::Handled);
    EXPECT_EQ(press(platform::vk_right), EventResult::Handled); // row 1: fullscreen
    EXPECT_TRUE(get_config().Display.Fullscreen);
    // Keys without a meaning for the panel are reported as handled, so they do not reach the
    // default handling while it is open, and they do not close it.
    EXPECT_EQ(press('A'), EventResult::Handled);
    EXPECT_EQ(press(platform::vk_return), EventResult::Handled);
    EXPECT_TRUE(settings_overlay_is_open());
}

TEST_F(SettingsOverlay, SnapshotCarriesTheRowsOnlyWhileOpen) {
    SettingsOverlaySnapshot snapshot;
    // The snapshot starts with leftover values, because a caller may reuse one from frame to
    // frame.
    snapshot.rows.selected_row = 3; // what was there before is cleared
    snapshot.rows.row_text[1][0] = 'x';
    snapshot.rows.restart_needed = 1;
    get_config().Display.ShowFPS = true;
    // The second argument says whether the swapchain is ready. It is stored twice, as a flag and
    // as its opposite, and the second call below shows the reverse pair.
    settings_overlay_snapshot(snapshot, 1);
    EXPECT_EQ(snapshot.swapchain_ready, 1);
    EXPECT_EQ(snapshot.swapchain_not_ready, 0);
    EXPECT_EQ(snapshot.overlay_open, 0);
    // The FPS flag is filled in although the panel is closed, as the counter does not depend on
    // the panel.
    EXPECT_EQ(snapshot.show_fps, 1);
    const SettingsOverlayRows zero{};
    // Compares the whole text array, so bytes behind the first terminator have to be zero too.
    EXPECT_EQ(std::memcmp(snapshot.rows.row_text, zero.row_text, sizeof zero.row_text), 0);
    EXPECT_EQ(snapshot.rows.selected_row, 0);
    EXPECT_EQ(snapshot.rows.restart_needed, 0);

    // The same snapshot object is filled again, now with an open panel, so the rows and the
    // selection must appear.
    open_at_row(3);
    get_config().Display.ShowFPS = false;
    settings_overlay_snapshot(snapshot, 0);
    EXPECT_EQ(snapshot.swapchain_ready, 0);
    EXPECT_EQ(snapshot.swapchain_not_ready, 1);
    EXPECT_EQ(snapshot.overlay_open, 1);
    EXPECT_EQ(snapshot.show_fps, 0);
    EXPECT_EQ(snapshot.rows.selected_row, 3);
    EXPECT_STREQ(snapshot.rows.row_text[3], "FPS counter     Off");
}

TEST_F(SettingsOverlay, EveryChangeAndF11AreWrittenToTheSettingsFile) {
    const orvix::test::ScopedTempDir dir;
    const auto path = dir / "MoxNative.ini";
    // The file has to exist beforehand, because saving replaces a settings file but does not
    // create one.
    ASSERT_TRUE(orvix::test::write_file_bytes(path, "[Display]\nFullscreen=false\n"));
    get_config().config_path = path;
    // Reads the file again on each call. The line feeds around the searched text make it match a
    // whole line, so a longer value or key is not taken for it.
    auto file_has = [&](const char* line) {
        return orvix::test::read_file_bytes(path).find(line) != std::string::npos;
    };

    press(platform::vk_f10);
    // The panel opens at row 0, so this steps the view distance from 1 to 1.25, and the change is
    // on disk at once, before the panel closes.
    press(platform::vk_right);
    EXPECT_TRUE(file_has("\nViewDistance=1.25\n"));
    press(platform::vk_escape);

    EXPECT_EQ(press(platform::vk_f11), EventResult::Handled);
    // F11 takes effect inside the key handling, whereas the panel's fullscreen row waits for the
    // next pump.
    EXPECT_TRUE(fullscreen_active());
    EXPECT_TRUE(file_has("\nFullscreen=true\n"));
    // The fake refuses to enter fullscreen from here on but still lets the window leave it, so the
    // next two presses take different paths.
    window_.fullscreen_fails = true;
    press(platform::vk_f11); // leaving works
    EXPECT_TRUE(file_has("\nFullscreen=false\n"));
    press(platform::vk_f11); // entering fails: the unchanged state is saved
    EXPECT_FALSE(fullscreen_active());
    EXPECT_TRUE(file_has("\nFullscreen=false\n"));
}

} // namespace
} // namespace mox
