// The main window against the fake platform: creation and placement, fullscreen, the window procedure's table, the
// pump, the P key and the close flag.
#include "platform/fake/fake_platform.h"
#include "platform/virtual_keys.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "shell/mouse_look.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mox {
namespace {

using platform::EventResult;
using platform::Rect;
using platform::WindowEvent;
using platform::WindowMessage;

// An event with only its kind set; the other fields keep their defaults, such as over_client being
// false.
WindowEvent message(WindowMessage m) {
    WindowEvent e;
    e.message = m;
    return e;
}

// A first press unless repeat is set, which marks the auto-repeat of a key held down.
WindowEvent key_down(std::uint32_t vk, bool repeat = false) {
    WindowEvent e = message(WindowMessage::KeyDown);
    e.key = vk;
    e.repeat = repeat;
    return e;
}

// Events reach the window procedure in two ways: send() hands one over at once and returns its
// result, while queued ones wait for pump_messages(). The window, mouse and config state is
// process-wide, so it is reset before and after each test. Unlike the other fixtures, this one
// leaves creating the window to the test.
class MainWindow : public ::testing::Test {
protected:
    MainWindow() {
        reset_main_window_state();
        reset_mouse_look_state();
        get_config() = Config{};
    }
    ~MainWindow() override {
        reset_main_window_state();
        reset_mouse_look_state();
        get_config() = Config{};
    }

    // Has to be called before create_main_window(), which takes the size from the config.
    void custom_client_size(std::uint32_t width, std::uint32_t height) {
        get_config().Display.Resolution.mode = ResolutionMode::Custom;
        get_config().Display.Resolution.width = width;
        get_config().Display.Resolution.height = height;
    }

    // Unset for the whole test, so that a scale in the developer's environment cannot change the
    // expected sizes.
    orvix::test::ScopedEnv scale_{"MOX_WINDOW_SCALE", std::nullopt};
    platform::fake::FakePlatform fake_;
    platform::fake::FakeWindow& window_ = fake_.window;
    platform::fake::FakeInput& input_ = fake_.input;
};

TEST_F(MainWindow, CreatedAtTheConfiguredClientSizeCentredInTheWorkArea) {
    create_main_window();
    ASSERT_NE(main_window(), nullptr);
    EXPECT_EQ(window_.create_calls, 1);
    // Created with the client size as the window size, then grown by the border (16 x 39) and centred.
    const int width = 480 + 16, height = 272 + 39;
    ASSERT_EQ(window_.moves.size(), 1u);
    // With a work area of 1920 x 1040 the window is 496 x 311 and its corner is at (712, 364):
    // (1040 - 311) / 2 = 364.5 is truncated.
    EXPECT_EQ(window_.moves[0], (Rect{(1920 - width) / 2, (1040 - height) / 2, (1920 - width) / 2 + width,
                                      (1040 - height) / 2 + height}));
    EXPECT_EQ(window_.client_rect(), (Rect{0, 0, 480, 272}));
    EXPECT_TRUE(window_.shown);
    EXPECT_TRUE(window_.raw_mouse_registered);
    EXPECT_TRUE(window_.fullscreen_requests.empty());
    EXPECT_FALSE(fullscreen_active());

    create_main_window(); // a second call changes nothing
    EXPECT_EQ(window_.create_calls, 1);
    EXPECT_EQ(window_.moves.size(), 1u);
}

TEST_F(MainWindow, PlacementFitsTheWorkArea) {
    struct Case {
        Rect work;
        std::uint32_t width, height;
        Rect placed;
    };
    // In the last case the window is 1 + 16 by 1 + 39, so 17 x 40. Its corner is (-3, -10), as
    // integer division cuts -3.5 towards zero.
    const Case cases[] = {
        // Larger than the work area: the whole window fits it exactly.
        {{0, 0, 1280, 720}, 1920, 1080, {0, 0, 1280, 720}},
        // A work area that does not start at the origin (a task bar on the left and top).
        {{100, 50, 1380, 770}, 1920, 1080, {100, 50, 1380, 770}},
        // Too small even for the border: the client area is still 1 x 1, the window centred (negative offsets).
        {{0, 0, 10, 20}, 640, 480, {(10 - 17) / 2, (20 - 40) / 2, (10 - 17) / 2 + 17, (20 - 40) / 2 + 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work.width());
        // Without this the window of the previous case would still exist and create_main_window()
        // would do nothing.
        reset_main_window_state();
        window_.work = c.work;
        custom_client_size(c.width, c.height);
        create_main_window();
        ASSERT_FALSE(window_.moves.empty());
        // The fake keeps the moves of earlier cases, so only the last one belongs to this case.
        EXPECT_EQ(window_.moves.back(), c.placed);
    }
}

TEST_F(MainWindow, StartsInFullscreenWhenTheSettingSaysSo) {
    get_config().Display.Fullscreen = true;
    create_main_window();
    EXPECT_EQ(window_.fullscreen_requests, (std::vector<bool>{true}));
    EXPECT_TRUE(fullscreen_active());
    // The outer rectangle covers the whole screen, not just the work area.
    EXPECT_EQ(window_.outer, window_.screen);
}

TEST_F(MainWindow, WithoutADisplayThereIsNoWindowAndNothingHappens) {
    window_.creation_fails = true;
    create_main_window();
    EXPECT_EQ(main_window(), nullptr);
    EXPECT_TRUE(window_.moves.empty());
    EXPECT_FALSE(window_.shown);
    // Queued to show that the queue is not touched: with no window the pump returns before it
    // reaches the platform, so no close is seen.
    window_.queued.push_back(message(WindowMessage::Close));
    pump_messages();
    EXPECT_EQ(window_.pump_calls, 0);
    EXPECT_FALSE(window_close_requested());
    // The request is accepted without a window, but the pump must not pass it to the platform.
    request_fullscreen(1);
    pump_messages();
    EXPECT_TRUE(window_.fullscreen_requests.empty());
    EXPECT_FALSE(poll_p_key_pressed());
}

TEST_F(MainWindow, F11TogglesOncePerPress) {
    create_main_window();
    EXPECT_EQ(window_.send(key_down(platform::vk_f11)), EventResult::Handled);
    EXPECT_TRUE(fullscreen_active());
    EXPECT_EQ(window_.outer, window_.screen);
    // If repeats toggled as well, holding the key would flip between the two modes.
    EXPECT_EQ(window_.send(key_down(platform::vk_f11, true)), EventResult::Default); // an auto-repeat
    EXPECT_TRUE(fullscreen_active());
    // The last recorded placement, which leaving fullscreen must restore exactly.
    const Rect windowed = window_.moves.back();
    window_.send(key_down(platform::vk_f11));
    EXPECT_FALSE(fullscreen_active());
    EXPECT_EQ(window_.outer, windowed);
    EXPECT_EQ(window_.fullscreen_requests, (std::vector<bool>{true, false}));
}

TEST_F(MainWindow, AFailedFullscreenKeepsTheWindowedState) {
    create_main_window();
    window_.fullscreen_fails = true;
    window_.send(key_down(platform::vk_f11));
    EXPECT_FALSE(fullscreen_active());
    set_window_fullscreen(false); // leaving a fullscreen never entered does nothing
    // Only the failed attempt reached the platform. As the state stayed windowed, the later
    // request to leave had nothing to undo.
    EXPECT_EQ(window_.fullscreen_requests, (std::vector<bool>{true}));
}

TEST_F(MainWindow, TheLastFullscreenRequestBeforeAPumpWins) {
    create_main_window();
    request_fullscreen(1);
    // There is one slot for the request, so this replaces the 1 before it. The window is windowed
    // already, and the platform is not called.
    request_fullscreen(0);
    pump_messages();
    EXPECT_TRUE(window_.fullscreen_requests.empty()); // windowed already
    request_fullscreen(7);                            // any value but 0 asks for fullscreen
    pump_messages();
    EXPECT_TRUE(fullscreen_active());
    // A request is used up by the pump that carries it out; if it stayed, a second true would be
    // recorded.
    pump_messages(); // the request was taken
    EXPECT_EQ(window_.fullscreen_requests, (std::vector<bool>{true}));
}

TEST_F(MainWindow, PumpDeliversQueuedMessagesAndACloseEndsTheWindow) {
    create_main_window();
    window_.queued.push_back(message(WindowMessage::Move));
    window_.queued.push_back(message(WindowMessage::Close));
    pump_messages();
    // Only Move and Close were queued. Destroy follows from the default handling of Close, and it
    // is the step that clears main_window().
    EXPECT_EQ(window_.delivered,
              (std::vector<WindowMessage>{WindowMessage::Move, WindowMessage::Close, WindowMessage::Destroy}));
    EXPECT_EQ(window_.results[1], EventResult::Default); // the default handling destroys the window
    EXPECT_TRUE(window_close_requested());
    EXPECT_EQ(main_window(), nullptr);
    ASSERT_FALSE(input_.clip_calls.empty());
    // A clip left in place would keep confining the cursor after the window is gone.
    EXPECT_EQ(input_.clip_calls.back(), std::nullopt); // the cursor is freed
    pump_messages();                                   // no window: nothing is pumped
    EXPECT_EQ(window_.pump_calls, 1);
}

TEST_F(MainWindow, WheelNotchesAndRawMotion) {
    create_main_window();
    struct Case {
        std::int32_t delta;
        std::int32_t notches;
    };
    // 120 units make one notch, and the division truncates towards zero: -119 gives 0, where
    // rounding down would give -1. No remainder is carried over: if the 60 of the first case were
    // kept, -240 would give -1 and not -2.
    for (const Case c : {Case{60, 0}, Case{-240, -2}, Case{120, 1}, Case{-119, 0}}) {
        raw_mouse_wheel.store(0);
        WindowEvent e = message(WindowMessage::MouseWheel);
        e.wheel_delta = c.delta;
        EXPECT_EQ(window_.send(e), EventResult::Handled);
        EXPECT_EQ(raw_mouse_wheel.load(), c.notches) << c.delta;
    }
    WindowEvent motion = message(WindowMessage::RawInput);
    motion.dx = 5;
    motion.dy = -3;
    // The motion is added up, yet the message still goes on to the default handling.
    EXPECT_EQ(window_.send(motion), EventResult::Default);
    window_.send(motion);
    motion.absolute = true; // tablets and remote desktops move nothing
    window_.send(motion);
    // Two relative events of (5, -3) add up to (10, -6); the absolute one adds nothing.
    EXPECT_EQ(raw_mouse_dx.load(), 10);
    EXPECT_EQ(raw_mouse_dy.load(), -6);
}

TEST_F(MainWindow, TheCursorIsHiddenOverTheClientArea) {
    create_main_window();
    WindowEvent over = message(WindowMessage::SetCursor);
    over.over_client = true;
    EXPECT_EQ(window_.send(over), EventResult::Handled);
    EXPECT_EQ(input_.hide_calls, 1);
    // Over the frame the default handling keeps choosing the cursor, so the borders still show
    // their usual arrows.
    WindowEvent frame = message(WindowMessage::SetCursor);
    EXPECT_EQ(window_.send(frame), EventResult::Default);
    EXPECT_EQ(input_.hide_calls, 1);
}

TEST_F(MainWindow, WithoutGameInputTheCursorIsNeverConfined) {
    create_main_window();
    // Removes what creating the window recorded, so that only the three messages below count.
    input_.clip_calls.clear();
    WindowEvent activate = message(WindowMessage::Activate);
    activate.active = true;
    window_.send(activate);
    window_.send(message(WindowMessage::Size));
    window_.send(message(WindowMessage::CaptureChanged));
    // Each message decides the capture again. A release is passed on every time, unlike a
    // rectangle, which is skipped when unchanged.
    EXPECT_EQ(input_.clip_calls, (std::vector<std::optional<Rect>>{std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(MainWindow, WhileTheGameLooksTheCursorIsConfinedToTheClientArea) {
    create_main_window();
    input_.clip_calls.clear();
    // The recent look activity is what makes the difference from the test above.
    mouse_activity_stamp();
    WindowEvent activate = message(WindowMessage::Activate);
    activate.active = true;
    window_.send(activate);
    window_.send(message(WindowMessage::Size)); // the same rectangle is not set again
    // The event still says active, but a minimised window must give the cursor back.
    activate.minimised = true;
    window_.send(activate);
    const Rect client = *window_.client_rect_on_screen();
    EXPECT_EQ(input_.clip_calls, (std::vector<std::optional<Rect>>{client, std::nullopt}));
}

TEST_F(MainWindow, OtherKeysGoToTheDefaultHandling) {
    create_main_window();
    // Only F11 is handled here; other keys are polled by the input sampling and need no answer
    // from the window procedure.
    EXPECT_EQ(window_.send(key_down(platform::vk_left)), EventResult::Default);
    EXPECT_EQ(window_.send(key_down('A')), EventResult::Default);
    EXPECT_EQ(window_.send(message(WindowMessage::KeyUp)), EventResult::Default);
}

TEST_F(MainWindow, PKeyIsEdgeTriggeredInTheForeground) {
    create_main_window();
    EXPECT_FALSE(poll_p_key_pressed());
    input_.keys.insert('P');
    EXPECT_TRUE(poll_p_key_pressed());
    EXPECT_FALSE(poll_p_key_pressed()); // still down
    window_.foreground = false;         // another application in front, P held
    // Polling in the background returns false and also forgets that the key was down. That is why
    // the held key counts as a new press once the window is in front again.
    EXPECT_FALSE(poll_p_key_pressed());
    window_.foreground = true;
    EXPECT_TRUE(poll_p_key_pressed()); // one more press
    input_.keys.clear();
    EXPECT_FALSE(poll_p_key_pressed());
}

TEST_F(MainWindow, AThrowInsideTheWindowProcedureComesOutOfThePump) {
    create_main_window();
    // Makes the fake throw when the cursor is released, which the CaptureChanged message below
    // leads to.
    input_.release_throws = "settings file could not be written";
    window_.queued.push_back(message(WindowMessage::CaptureChanged));
    window_.queued.push_back(message(WindowMessage::Move)); // still delivered: nothing crossed the procedure
    try {
        // The exception is caught inside the window procedure, kept until the queue is empty, and
        // thrown again from here. It must not unwind through the platform's own message dispatch.
        pump_messages();
        FAIL() << "the failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "settings file could not be written");
    }
    EXPECT_EQ(window_.delivered.size(), 2u);
    // Disarmed, so the next pump could only throw if the kept exception had not been cleared.
    input_.release_throws.clear();
    EXPECT_NO_THROW(pump_messages()); // rethrown once
}

TEST_F(MainWindow, ScreenSizeComesFromThePlatform) {
    window_.screen = Rect{0, 0, 2560, 1440};
    EXPECT_EQ(platform_screen_size(), (PixelSize{2560, 1440}));
    // An empty rectangle stands for no screen; the size is then 0 x 0 and not an error.
    window_.screen = Rect{};
    EXPECT_EQ(platform_screen_size(), (PixelSize{0, 0}));
}

} // namespace
} // namespace mox
