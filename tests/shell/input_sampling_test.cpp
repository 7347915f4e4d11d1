// Host input sampling on the fake platform and clock: the 4 ms cache, the window in the background, keys through the
// bindings and the alternate mapping, Walk, mouse to camera, wheel holds, the pad's dead zone, triggers and sticks,
// the settings panel, and the mouse capture.
#include "platform/fake/fake_platform.h"
#include "platform/virtual_keys.h"
#include "runtime/runtime.h"
#include "shell/config.h"
#include "shell/game_patches.h"
#include "shell/input_sampling.h"
#include "shell/main_window.h"
#include "shell/mouse_look.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace mox {
namespace {

using namespace psp_button;
using platform::Rect;
namespace vk = platform;
namespace pad_bits = platform::pad_bits;

// The clock counts nanoseconds, which lets the cache test stop a single one short of the 4 ms
// limit.
constexpr std::int64_t ms = 1'000'000;

// A sample is built from the fake window, keys and pad, together with the global mouse counters
// that the window procedure fills in the program and that the tests store into directly. The last
// sample, wheel hold and activity stamps outlive a test, so they are reset on both sides of it.
class Sampling : public ::testing::Test {
protected:
    // The reset comes first, as it also drops any window; after it create_main_window() makes a
    // new one on this test's fake platform.
    Sampling() {
        reset_all();
        create_main_window();
    }
    ~Sampling() override { reset_all(); }

    static void reset_all() {
        reset_main_window_state();
        reset_input_sampling_state();
        reset_mouse_look_state();
        reset_game_patch_state();
        // Also restores the default bindings, which some tests edit in place.
        get_config() = Config{};
    }

    // A sample taken 5 ms after the last one: always fresh.
    InputSample fresh() {
        fake_.clock.advance(5 * ms);
        // The argument tells whether the settings panel is open.
        return sample_input(false);
    }

    // The keys stay down for later samples too, until a test replaces or clears them.
    InputSample fresh_with_keys(std::set<std::uint32_t> keys) {
        input_.keys = std::move(keys);
        return fresh();
    }

    // Buttons of the next n fresh samples.
    std::vector<std::uint32_t> buttons_of_next(int n) {
        // A wheel hold is counted in fresh samples, so n measures its length directly.
        std::vector<std::uint32_t> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(fresh().buttons);
        }
        return out;
    }

    platform::fake::FakePlatform fake_;
    platform::fake::FakeWindow& window_ = fake_.window;
    platform::fake::FakeInput& input_ = fake_.input;
    platform::fake::FakePad& pad_ = fake_.pad;
};

TEST_F(Sampling, ASecondCallWithin4MsGetsTheSameSampleAndTakesNoMotion) {
    input_.keys = {'W'};
    raw_mouse_dx.store(12);
    const InputSample first = fresh();
    EXPECT_EQ(first.analog_y, 1);
    // 127 * 12 / (12 + 12) = 63.5, rounded to 64.
    EXPECT_EQ(first.camera_x, 64);

    // Keys and motion change while the cache is still valid, so an equal result shows that nothing
    // was read again.
    input_.keys.clear();
    raw_mouse_dx.store(30);
    fake_.clock.advance(1 * ms);
    EXPECT_EQ(sample_input(false), first);
    // Together with the step before, this is one nanosecond short of 4 ms.
    fake_.clock.advance(3 * ms - 1);
    EXPECT_EQ(sample_input(false), first);
    // The motion is left for the next fresh sample; taking it here would lose it.
    EXPECT_EQ(raw_mouse_dx.load(), 30);

    fake_.clock.advance(1); // 4 ms after the first
    const InputSample next = sample_input(false);
    EXPECT_EQ(next.analog_y, 128);
    EXPECT_EQ(next.camera_x, 91); // 127 * 30 / 42 = 90.7
    EXPECT_EQ(raw_mouse_dx.load(), 0);
}

TEST_F(Sampling, ABackgroundWindowGivesTheNeutralSampleButARunningWheelHold) {
    mouse_axis_x_scaled(0.0f, 1.0f); // the game's camera stick runs: a notch holds SQUARE
    raw_mouse_wheel.store(1);
    EXPECT_EQ(fresh().buttons, square);

    window_.foreground = false;
    // The pad is made to report a button, and the unchanged read count then shows that it is not
    // even polled in the background.
    const int reads = pad_.reads;
    pad_.connected = true;
    pad_.state.buttons = pad_bits::a;
    raw_mouse_dx.store(50);
    const InputSample s = fresh_with_keys({'W', vk::vk_space});
    // A default sample is the neutral one, with centred sticks; only the running hold is added to
    // it.
    InputSample expected;
    expected.buttons = square;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(pad_.reads, reads);
    EXPECT_EQ(raw_mouse_dx.load(), 0); // taken and dropped
    // This hold lasts 8 samples: one in the foreground, one compared above and six here. Being in
    // the background does not stop the count, and the keys still held add nothing.
    EXPECT_EQ(buttons_of_next(7), (std::vector<std::uint32_t>{square, square, square, square, square, square, 0}));
}

TEST_F(Sampling, KeysThroughTheDefaultBindings) {
    struct Case {
        std::set<std::uint32_t> keys;
        std::uint32_t buttons;
        std::uint8_t x, y;
        bool forward, back;
    };
    // 128 is the centre, 1 full up or left, 255 full down or right. Opposite keys cancel on the
    // stick, but both held flags stay set. Walk reduces the deflection from 127 to 60: 128 - 60 =
    // 68 and 128 + 60 = 188.
    const Case cases[] = {
        {{}, 0, 128, 128, false, false},
        {{'W'}, 0, 128, 1, true, false},
        {{'S'}, 0, 128, 255, false, true},
        {{'W', 'S'}, 0, 128, 128, true, true},
        {{'A'}, 0, 1, 128, false, false},
        {{'A', 'D'}, 0, 128, 128, false, false},
        {{'W', vk::vk_left_menu}, 0, 128, 68, true, false}, // Walk
        {{'D', vk::vk_left_menu}, 0, 188, 128, false, false},
        {{vk::vk_space}, cross, 128, 128, false, false}, // Sprint; Handbrake adds nothing
        {{vk::vk_right_shift}, square, 128, 128, false, false},
        {{vk::vk_return}, triangle, 128, 128, false, false},
        {{vk::vk_left_button}, circle, 128, 128, false, false},
        {{vk::vk_right_button}, rtrigger, 128, 128, false, false},
        {{vk::vk_middle_button, 'H'}, ltrigger, 128, 128, false, false},
        {{'Q', 'E'}, left | right, 128, 128, false, false},
        {{vk::vk_up, vk::vk_down}, up | down, 128, 128, false, false},
        {{vk::vk_escape, 'V'}, start | select, 128, 128, false, false},
    };
    for (const Case& c : cases) {
        const InputSample s = fresh_with_keys(c.keys);
        // The set is ordered, so the trace names the smallest key. The empty set needs its own
        // branch, because its begin() must not be dereferenced.
        SCOPED_TRACE(testing::Message() << "keys " << c.keys.size() << " first "
                                        << (c.keys.empty() ? 0 : *c.keys.begin()));
        EXPECT_EQ(s.buttons, c.buttons);
        EXPECT_EQ(s.analog_x, c.x);
        EXPECT_EQ(s.analog_y, c.y);
        EXPECT_EQ(s.forward_held, c.forward);
        EXPECT_EQ(s.back_held, c.back);
        // The flags are published beside the sample and have to agree with it.
        EXPECT_EQ(host_button_flag_a(), c.forward);
        EXPECT_EQ(host_button_flag_b(), c.back);
    }
}

TEST_F(Sampling, MouseButtonsCountOnlyOverTheClientArea) {
    window_.cursor_in_client = false;
    // The clicks bound to CIRCLE and RTRIGGER are dropped because the cursor is elsewhere; H is a
    // keyboard key and still gives LTRIGGER.
    EXPECT_EQ(fresh_with_keys({vk::vk_left_button, vk::vk_right_button, 'H'}).buttons, ltrigger);
}

TEST_F(Sampling, TheAlternateMappingWhileTheGameStampsItsActivity) {
    struct Case {
        std::set<std::uint32_t> keys;
        std::uint32_t buttons;
        std::uint8_t y;
        bool forward;
    };
    // The vertical arrows now deflect the stick fully as well as pressing their direction button,
    // while W no longer moves the stick and only sets its flag.
    const Case cases[] = {
        {{vk::vk_space}, rtrigger, 128, false}, // Handbrake instead of Sprint
        {{vk::vk_right_button}, 0, 128, false}, // Aim gives nothing
        {{vk::vk_up}, up, 1, false},
        {{vk::vk_down}, down, 255, false},
        {{'W'}, 0, 128, true}, // only the held flag
        {{'H', vk::vk_escape}, ltrigger | start, 128, false},
    };
    for (const Case& c : cases) {
        // Renewed for each case, so none depends on how long a stamp lasts.
        stamp_guest_activity();
        const InputSample s = fresh_with_keys(c.keys);
        EXPECT_EQ(s.buttons, c.buttons) << *c.keys.begin();
        EXPECT_EQ(s.analog_y, c.y) << *c.keys.begin();
        EXPECT_EQ(s.forward_held, c.forward) << *c.keys.begin();
    }
}

TEST_F(Sampling, MouseMotionToCamera) {
    struct Case {
        std::uint32_t sensitivity;
        bool invert;
        std::int32_t dx, dy;
        std::int32_t camera_x, camera_y;
    };
    // The values fit 127 * m / (m + 12) with m = motion * sensitivity / 12. Sensitivity 24 and
    // motion 12 give m = 24 and 127 * 24 / 36 = 84.7, so 85. The curve flattens out at 127 however
    // large the motion. Downward motion is negative unless inverted.
    const Case cases[] = {
        {12, false, 12, 12, 64, -64}, // 127 * 12 / 24 = 63.5 rounds away from zero
        {12, true, -12, 12, -64, 64}, {24, false, 12, -12, 85, 85},
        {1, false, 1, 0, 1, 0},       {100, false, 100000, 0, 127, 0},
    };
    for (const Case& c : cases) {
        get_config().Controls.MouseSensitivity = c.sensitivity;
        get_config().Controls.InvertCameraY = c.invert;
        raw_mouse_dx.store(c.dx);
        raw_mouse_dy.store(c.dy);
        const InputSample s = fresh();
        EXPECT_EQ(s.camera_x, c.camera_x) << c.sensitivity << " " << c.dx;
        EXPECT_EQ(s.camera_y, c.camera_y) << c.sensitivity << " " << c.dy;
        // The sampled camera values are also published through these two getters.
        EXPECT_EQ(host_stick_x(), c.camera_x);
        EXPECT_EQ(host_stick_y(), c.camera_y);
    }
}

TEST_F(Sampling, AWheelNotchHoldsItsBoundButtonsForFourSamples) {
    raw_mouse_wheel.store(3); // the number of notches does not matter
    // The hold is counted in samples, not in time: the fifth one is free again.
    EXPECT_EQ(buttons_of_next(5), (std::vector<std::uint32_t>{left, left, left, left, 0}));
    raw_mouse_wheel.store(-1);
    EXPECT_EQ(buttons_of_next(5), (std::vector<std::uint32_t>{right, right, right, right, 0}));
}

TEST_F(Sampling, ANotchWithoutAWheelBindingCancelsAHold) {
    ControlBindings& b = get_config().bindings;
    // Lowering the count hides the third binding without touching the key array.
    b.key_counts[static_cast<std::size_t>(GameAction::WeaponPrevious)] = 2; // q and left arrow, no wheel up
    mouse_axis_x_scaled(0.0f, 1.0f);
    // While the camera stick runs, a notch down holds CROSS for 8 samples whatever the bindings
    // say.
    raw_mouse_wheel.store(-1);
    EXPECT_EQ(buttons_of_next(2), (std::vector<std::uint32_t>{cross, cross})); // 6 samples of CROSS to come

    // Time alone does not use up the hold. It only lets the camera stick count as stopped, so the
    // next notch is looked up in the bindings.
    fake_.clock.advance(300 * ms); // the camera stick stopped
    raw_mouse_wheel.store(1);
    // Eight samples are more than the six that were left, so the notch without a binding must have
    // ended the hold at once.
    EXPECT_EQ(buttons_of_next(8), std::vector<std::uint32_t>(8, 0));
}

TEST_F(Sampling, PadStickDeadZoneAndScale) {
    pad_.connected = true;
    struct Case {
        std::int16_t value;
        std::int32_t s;
    };
    // The values fit (|v| - 7849) * 127 / (32767 - 7849), truncated: 20000 gives 12151 * 127 /
    // 24918 = 61.9, so 61. -32768 is one step larger than 32767 and must still stop at -127.
    for (const Case c : {Case{7849, 0}, Case{7850, 0}, Case{-7850, 0}, Case{7900, 0}, Case{20000, 61},
                         Case{-20000, -61}, Case{32767, 127}, Case{-32768, -127}}) {
        pad_.state.thumb_rx = c.value; // the right stick steers the camera
        pad_.state.thumb_ry = c.value;
        const InputSample s = fresh();
        EXPECT_EQ(s.camera_x, c.s) << c.value;
        EXPECT_EQ(s.camera_y, c.s) << c.value;
    }
}

TEST_F(Sampling, AMoveStickReplacesTheKeyboardOnlyWhenItMoves) {
    pad_.connected = true;
    input_.keys = {'D'};
    // Just outside the dead zone the scaled value is still 0. Such a stick counts as not moved, or
    // it would centre the player and override the held D.
    for (const std::int16_t v : {std::int16_t{7849}, std::int16_t{7850}}) { // 7850 gives q = 1, s = 0
        pad_.state.thumb_lx = v;
        EXPECT_EQ(fresh().analog_x, 255) << v;
    }
    pad_.state.thumb_lx = -32768;
    EXPECT_EQ(fresh().analog_x, 1);
    pad_.state.thumb_lx = 0;
    // The stick's own x is 0, so the held D is overridden and analog_x is 128, not 255. Pad up is
    // positive while analog_y falls towards 1, so the sign is turned.
    pad_.state.thumb_ly = 32767; // up; both axes come from the stick
    const InputSample s = fresh();
    EXPECT_EQ(s.analog_x, 128);
    EXPECT_EQ(s.analog_y, 1);
}

TEST_F(Sampling, OfTwoMoveSticksTheRightWins) {
    get_config().bindings.right_stick = StickMode::Move;
    pad_.connected = true;
    // The sticks point in opposite directions, so the result tells which was used: 1 for the right
    // stick, 255 for the left.
    pad_.state.thumb_lx = 32767;
    pad_.state.thumb_rx = -32768;
    EXPECT_EQ(fresh().analog_x, 1);
    get_config().bindings.right_stick = StickMode::None;
    EXPECT_EQ(fresh().analog_x, 255);
}

TEST_F(Sampling, CameraStickInvertsAndReplacesTheMouse) {
    get_config().Controls.InvertCameraY = true;
    pad_.connected = true;
    pad_.state.thumb_ry = 20000;
    raw_mouse_dx.store(12);
    const InputSample s = fresh();
    EXPECT_EQ(s.camera_x, 0); // the stick moved, so the mouse's 64 is replaced
    // 20000 scales to 61, and the inversion setting applies to the stick as it does to the mouse.
    EXPECT_EQ(s.camera_y, -61);
}

TEST_F(Sampling, PadButtonsAndTheTriggerThreshold) {
    pad_.connected = true;
    // Four inputs at once: their bound buttons are combined, with the left thumb click giving
    // DOWN.
    pad_.state.buttons = pad_bits::a | pad_bits::dpad_left | pad_bits::back | pad_bits::left_thumb;
    EXPECT_EQ(fresh().buttons, cross | left | select | down);

    pad_.state.buttons = 0;
    // 64 is the highest value that still counts as released.
    pad_.state.right_trigger = 64;
    InputSample s = fresh();
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_FALSE(s.forward_held);
    pad_.state.right_trigger = 65; // MoveForward and Aim
    s = fresh();
    EXPECT_EQ(s.buttons, rtrigger);
    EXPECT_TRUE(s.forward_held);
    EXPECT_EQ(s.analog_y, 128); // pad movement goes through the sticks only
}

TEST_F(Sampling, ATriggerUnderTheAlternateMappingOnlyMovesForwardOrBack) {
    ControlBindings& b = get_config().bindings;
    const auto lt = static_cast<std::size_t>(PadButton::PadLeftTrigger);
    // Only one action is bound, as the count of 1 says; the zeros after it are filler.
    b.pad_actions[lt] = {static_cast<std::uint8_t>(GameAction::Sprint), 0, 0, 0};
    b.pad_counts[lt] = 1;
    pad_.connected = true;
    pad_.state.left_trigger = 255;
    pad_.state.right_trigger = 255; // MoveForward and Aim
    InputSample s = fresh();
    // Without the stamp the left trigger gives CROSS and the right one RTRIGGER.
    EXPECT_EQ(s.buttons, cross | rtrigger);
    EXPECT_TRUE(s.forward_held);

    stamp_guest_activity();
    s = fresh();
    // Sprint and Aim are both dropped, and only MoveForward on the right trigger remains, as a
    // flag.
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_TRUE(s.forward_held);
    pad_.state.left_trigger = 0;
    pad_.state.right_trigger = 0;
    pad_.state.buttons = pad_bits::a; // other pad inputs keep their buttons
    EXPECT_EQ(fresh().buttons, cross);
}

TEST_F(Sampling, NoPadAddsNothing) {
    pad_.state.buttons = pad_bits::a;
    pad_.state.thumb_lx = 32767;
    const InputSample s = fresh();
    EXPECT_EQ(s, InputSample{});
    // A pad that is not connected is asked once for the sample, and its leftover state is not
    // used.
    EXPECT_EQ(pad_.reads, 1);
}

TEST_F(Sampling, WhileThePanelIsOpenSamplesAreNeutralAndTheWheelHoldWaits) {
    raw_mouse_dx.store(12);
    raw_mouse_wheel.store(1);
    input_.keys = {'W'};
    const InputSample before = fresh();
    EXPECT_EQ(before.buttons, left);
    EXPECT_EQ(host_stick_x(), 64);
    EXPECT_EQ(host_button_flag_a(), 1);

    for (int i = 0; i < 3; ++i) {
        raw_mouse_dx.store(40);
        // A notch the other way: if it got through, the hold would change from LEFT to RIGHT.
        raw_mouse_wheel.store(-1);
        fake_.clock.advance(5 * ms);
        EXPECT_EQ(sample_input(true), InputSample{});
        EXPECT_EQ(raw_mouse_dx.load(), 0);
        EXPECT_EQ(raw_mouse_wheel.load(), 0);
    }
    // The published values go neutral too, so a reader that takes no sample of its own does not
    // keep seeing the old ones.
    EXPECT_EQ(host_stick_x(), 0);
    EXPECT_EQ(host_button_flag_a(), 0);
    raw_mouse_dx.store(7);
    fake_.clock.advance(1 * ms);
    EXPECT_EQ(sample_input(true), InputSample{}); // cached, and the motion is still cleared
    EXPECT_EQ(raw_mouse_dx.load(), 0);

    input_.keys.clear();
    // One of the four samples was used before the panel opened. The three fresh ones taken with it
    // open do not count, so three remain.
    EXPECT_EQ(buttons_of_next(4), (std::vector<std::uint32_t>{left, left, left, 0}));
}

class Capture : public Sampling {
protected:
    // The base constructor has already created the window, so the optional holds a rectangle.
    Capture() { client_ = *window_.client_rect_on_screen(); }

    // Motion that reached the mouse-look accumulator in one fresh sample.
    std::int32_t accumulated_after(std::int32_t dx) {
        // Cleared first, so the result is this sample's motion alone; 0 means that it did not
        // reach the accumulator.
        mouse_look_accum_x.store(0);
        raw_mouse_dx.store(dx);
        fresh();
        return mouse_look_accum_x.load();
    }

    Rect client_;
};

TEST_F(Capture, TheMouseIsCapturedWhileTheGameLooks) {
    // Stands for the game's look hook having just run; without a recent stamp the mouse is not
    // captured.
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 9);
    EXPECT_EQ(input_.clip_calls, (std::vector<std::optional<Rect>>{client_}));
    EXPECT_EQ(input_.cursor_resets, 1);
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(2), 2);
    // The capture is decided again for each fresh sample, but the platform is called only when the
    // rectangle changes.
    EXPECT_EQ(input_.clip_calls.size(), 1u); // an unchanged clip is not set again
    EXPECT_EQ(input_.cursor_resets, 1);

    window_.foreground = false; // focus lost: the clip goes at the next fresh sample
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(5), 0);
    EXPECT_EQ(input_.clip_calls.back(), std::nullopt);
    EXPECT_EQ(input_.cursor_resets, 1); // not focused: the cursor is left alone
}

TEST_F(Capture, WithoutTheCameraStickTheCursorIsFreeYetMotionIsTaken) {
    get_config().Controls.CameraStick = false;
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 9);
    // Any number of releases is accepted, even none; what must not appear is a rectangle.
    for (const auto& call : input_.clip_calls) {
        EXPECT_EQ(call, std::nullopt);
    }
    EXPECT_EQ(input_.cursor_resets, 1); // the capture changed
}

TEST_F(Capture, ReleasedWhenTheGameIsIdleShowsItsCursorDragsOrIsMinimised) {
    EXPECT_EQ(accumulated_after(9), 0); // no hook ran

    // 32 MB of RAM from 0x08000000, enough to contain the guest byte written below.
    orvix::Runtime rt(0x2000000);
    keep_guest_context(rt);
    // While this byte is 1 the game shows its own cursor, and the motion is not taken in spite of
    // the fresh stamp. Setting it back to 0 restores the capture.
    rt.memory.write8_checked(0x08B8EE51, 1);
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 0);
    rt.memory.write8_checked(0x08B8EE51, 0);
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 9);

    input_.keys = {vk::vk_left_button};
    // The left button alone does not release the mouse; a capture held by the system does.
    input_.capture_held = true; // a drag of the title bar
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 0);
    EXPECT_EQ(input_.clip_calls.back(), std::nullopt);
    input_.capture_held = false;
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 9);

    window_.minimised = true;
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 0);
    // Drops the kept guest context while rt still exists: rt is destroyed at the end of this body,
    // before the fixture's destructor resets anything.
    reset_game_patch_state();
}

TEST_F(Capture, WithoutAWindowNothingIsReadOrCaptured) {
    // The client rectangle was read in the constructor, so dropping the window here does not
    // affect it.
    reset_main_window_state();
    pad_.connected = true;
    pad_.state.buttons = pad_bits::a;
    mouse_activity_stamp();
    EXPECT_EQ(accumulated_after(9), 0);
    EXPECT_EQ(pad_.reads, 0);
}

} // namespace
} // namespace mox
