// The mouse-look and control hooks on the fake clock: the accumulators and their 200 ms drop, the axis hooks' signs,
// scales and activity windows, the aim and control-layout hooks, and settings cached at their first use.
#include "platform/fake/fake_platform.h"
#include "shell/config.h"
#include "shell/mouse_look.h"

#include <gtest/gtest.h>

#include <bit>

namespace mox {
namespace {

// Mouse motion goes in through mouse_accumulate, the fake clock is moved by hand, and the hooks'
// return values and activity queries show what became of it. The accumulators, the time stamps and
// the settings cached by the hooks are shared by the whole process, so they outlive a test unless
// reset_mouse_look_state clears them. A test therefore changes the config before the first hook
// that reads it, and resets again before it tries another value of a cached setting. Time stands
// still between calls, so the limits can be checked to the millisecond.
constexpr std::int64_t ms = 1'000'000;

// The state is reset on both sides of each test, so neither cached settings nor config edits leak
// into the next one. fake_ is a member, so it exists before the constructor body runs and is
// destroyed only after the destructor body: both resets run with the fake platform in place.
class MouseLook : public ::testing::Test {
protected:
    MouseLook() {
        get_config() = Config{};
        reset_mouse_look_state();
    }
    ~MouseLook() override {
        reset_mouse_look_state();
        get_config() = Config{};
    }

    // The clock counts in nanoseconds, hence the factor.
    void advance_ms(std::int64_t n) { fake_.clock.advance(n * ms); }

    platform::fake::FakePlatform fake_;
};

TEST_F(MouseLook, MotionNoHookTookFor200MsIsDropped) {
    take_mouse_axis(mouse_look_accum_x, 1.0f); // the last take
    advance_ms(100);
    mouse_accumulate(10, -4);
    advance_ms(200); // 300 ms since the take
    mouse_accumulate(3, 1);
    EXPECT_EQ(mouse_look_accum_x.load(), 3);
    EXPECT_EQ(mouse_look_accum_y.load(), 1);

    // Emptying y alone renews the limit for both axes: x keeps its 3 and grows to 5 below, while y
    // restarts from 0.
    take_mouse_axis(mouse_look_accum_y, 1.0f);
    advance_ms(200); // exactly 200 ms: kept
    mouse_accumulate(2, 2);
    EXPECT_EQ(mouse_look_accum_x.load(), 5);
    EXPECT_EQ(mouse_look_accum_y.load(), 2);
    advance_ms(1); // 201 ms
    mouse_accumulate(1, 0);
    EXPECT_EQ(mouse_look_accum_x.load(), 1);
    EXPECT_EQ(mouse_look_accum_y.load(), 0);
}

TEST_F(MouseLook, NoMotionStampsNothing) {
    mouse_accumulate(0, 0);
    EXPECT_FALSE(mouse_look_active());
    // Motion on a single axis is enough to start mouse look.
    mouse_accumulate(0, 1);
    EXPECT_TRUE(mouse_look_active());
}

TEST_F(MouseLook, AxisHooksTakeTheMotionWithTheirSigns) {
    struct Case {
        bool invert;
        float x, y;
    };
    // Ten units at the default sensitivity of 12 give 10 * 12 * 0.0001 = 0.012. The x result is
    // negative in both cases; inversion flips only y.
    for (const Case c : {Case{false, -0.012f, -0.012f}, Case{true, -0.012f, 0.012f}}) {
        // Without this the second case would keep the y sign cached by the first.
        reset_mouse_look_state();
        get_config().Controls.InvertCameraY = c.invert;
        mouse_accumulate(10, 10);
        EXPECT_FLOAT_EQ(mouse_axis_x(5.0f), c.x) << c.invert;
        EXPECT_FLOAT_EQ(mouse_axis_y(5.0f), c.y) << c.invert;
        EXPECT_EQ(mouse_look_accum_x.load(), 0);
        // Mouse look is still active, so an empty accumulator yields 0 rather than the 5 passed
        // in.
        EXPECT_EQ(mouse_axis_x(5.0f), 0.0f); // nothing left to take
    }
}

TEST_F(MouseLook, RateHooksDivideByTheFrameTimeAndTakeNothingWithoutOne) {
    mouse_accumulate(10, 10);
    EXPECT_EQ(mouse_axis_x_rate(7.0f, 0.0f), 0.0f);
    EXPECT_EQ(mouse_axis_y_rate(7.0f, -1.0f), 0.0f);
    EXPECT_EQ(mouse_look_accum_x.load(), 10); // untouched
    // The refused calls above left all ten units in place, so the full 0.012 is divided here: by
    // 0.5 to give 0.024, and by 2 on the y axis to give 0.006.
    EXPECT_FLOAT_EQ(mouse_axis_x_rate(7.0f, 0.5f), -0.024f);
    EXPECT_FLOAT_EQ(mouse_axis_y_rate(7.0f, 2.0f), -0.006f);

    advance_ms(501); // mouse look is over
    // Once inactive, the input comes back before the frame time matters, even when that is zero.
    EXPECT_EQ(mouse_axis_x_rate(7.0f, 0.0f), 7.0f);
    EXPECT_EQ(mouse_axis_y_rate(7.0f, 0.5f), 7.0f);
}

TEST_F(MouseLook, RawHooksMultiplyAndDivideBy0_0003) {
    mouse_accumulate(10, 10);
    const float sensitivity_factor = 12.0f * 0.0001f;
    // About 40. The comparison below is exact, so the order of the float operations matters here;
    // regrouping them could change the last bit.
    const float taken = (1.0f * 10.0f * sensitivity_factor) / 0.0003f;
    EXPECT_EQ(mouse_axis_x_raw(1.0f), taken); // the one x hook with a positive sign
    EXPECT_EQ(mouse_axis_y_raw(1.0f), -taken);

    advance_ms(501);
    // Inactive, the game's value goes through the same multiply and divide, which changes this one in its last bit.
    const float v = std::bit_cast<float>(0x4166E148u);
    // Bit patterns are compared because a tolerant comparison would hide a difference of one bit.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mouse_axis_x_raw(v)), 0x4166E147u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mouse_axis_y_raw(v)), 0x4166E147u);
}

TEST_F(MouseLook, ScaledHooksScaleByKOver80) {
    struct Case {
        float k;
        float x;
    };
    // A k of 40 halves the usual 0.012 and 160 doubles it. Zero and negative values leave it
    // unscaled.
    for (const Case c : {Case{40.0f, -0.006f}, Case{160.0f, -0.024f}, Case{0.0f, -0.012f}, Case{-5.0f, -0.012f}}) {
        // Each pass needs fresh motion, since the two hooks empty both accumulators.
        mouse_accumulate(10, 10);
        EXPECT_FLOAT_EQ(mouse_axis_x_scaled(1.0f, c.k), c.x) << c.k;
        EXPECT_FLOAT_EQ(mouse_axis_y_scaled(1.0f, c.k), c.x) << c.k;
    }
    advance_ms(501);
    EXPECT_EQ(mouse_axis_x_scaled(3.0f, 40.0f), 3.0f);
}

TEST_F(MouseLook, WithoutTheCameraStickEveryHookPassesItsInputThrough) {
    get_config().Controls.CameraStick = false;
    mouse_accumulate(10, 10);
    EXPECT_FALSE(mouse_look_active());
    EXPECT_EQ(mouse_axis_x(2.0f), 2.0f);
    EXPECT_EQ(mouse_axis_y_rate(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(mouse_axis_x_scaled(2.0f, 40.0f), 2.0f);
    // Even when passing through, the raw hook still multiplies and divides, so the expected value
    // is computed the same way.
    EXPECT_EQ(mouse_axis_y_raw(2.0f), (2.0f * 0.0003f) / 0.0003f);
    EXPECT_EQ(apply_camera_smoothing(0.8f), 0.8f);
    // Motion is still accumulated with the stick off; the hooks just leave it there.
    EXPECT_EQ(mouse_look_accum_x.load(), 10);
    EXPECT_EQ(mouse_camera_enabled(), 0);
}

TEST_F(MouseLook, MouseLookLasts500MsAfterTheLastMove) {
    mouse_accumulate(1, 0);
    // The limit is inclusive: 500 ms still counts, 501 does not.
    advance_ms(500);
    EXPECT_TRUE(mouse_look_active());
    advance_ms(1);
    EXPECT_FALSE(mouse_look_active());
}

TEST_F(MouseLook, ActivityWindowsAre250Ms) {
    EXPECT_FALSE(recent_input_activity());
    EXPECT_FALSE(recent_guest_activity());
    EXPECT_FALSE(recent_stick_activity());

    mouse_axis_y(0.0f); // a look hook, active or not
    advance_ms(249);
    EXPECT_TRUE(recent_input_activity());
    EXPECT_FALSE(recent_guest_activity());
    // Unlike the mouse look limit, this window excludes its end: 249 ms is inside, 250 is outside.
    advance_ms(1);
    EXPECT_FALSE(recent_input_activity());

    // A guest stamp opens the input window as well, whereas the look hook above left the guest
    // window closed.
    stamp_guest_activity();
    EXPECT_TRUE(recent_input_activity());
    EXPECT_TRUE(recent_guest_activity());
    EXPECT_FALSE(recent_stick_activity());

    mouse_axis_y_scaled(0.0f, 1.0f); // only the x hook stamps
    EXPECT_FALSE(recent_stick_activity());
    mouse_axis_x_scaled(0.0f, 1.0f);
    EXPECT_TRUE(recent_stick_activity());
    advance_ms(250);
    EXPECT_FALSE(recent_stick_activity());
    EXPECT_FALSE(recent_input_activity()); // the scaled hooks are not look hooks

    mouse_activity_stamp();
    EXPECT_TRUE(recent_input_activity());
}

TEST_F(MouseLook, SmoothingLowersTheWeightWhileMouseLookIsActive) {
    struct Case {
        std::uint32_t smoothing;
        bool active;
        float weight;
    };
    // The weight is multiplied by smoothing / 100, so 50 turns 0.8 into 0.4 and 0 removes it.
    // Without mouse look it stays at 0.8.
    for (const Case c : {Case{50, true, 0.4f}, Case{50, false, 0.8f}, Case{100, true, 0.8f}, Case{0, true, 0.0f}}) {
        // Clears the previous case's motion too; the clock does not move, so the inactive case
        // would otherwise still be active.
        reset_mouse_look_state();
        get_config().Controls.CameraSmoothing = c.smoothing;
        if (c.active) {
            mouse_accumulate(1, 1);
        }
        EXPECT_FLOAT_EQ(apply_camera_smoothing(0.8f), c.weight) << c.smoothing << " " << c.active;
    }
}

TEST_F(MouseLook, AutoAimHooks) {
    struct Case {
        std::uint32_t id;
        bool disabled;
    };
    get_config().Controls.AutoAim = false;
    EXPECT_EQ(auto_aim_enabled(), 0);
    // The disabled ids are 17 to 27 and 31 to 33, probed at both ends and just outside.
    for (const Case c : {Case{16, false}, Case{17, true}, Case{27, true}, Case{28, false}, Case{30, false},
                         Case{31, true}, Case{33, true}, Case{34, false}, Case{0, false}, Case{0xFFFFFFFF, false}}) {
        EXPECT_EQ(auto_aim_disabled_for(c.id), c.disabled) << c.id;
    }
    // With auto aim off the result is bit 0 of the flags: 3 gives 1 and 2 gives 0. With it on, the
    // result is 0 even when that bit is set.
    set_aim_flags(3);
    EXPECT_EQ(flag_without_auto_aim(), 1);
    set_aim_flags(2);
    EXPECT_EQ(flag_without_auto_aim(), 0);

    reset_mouse_look_state();
    get_config().Controls.AutoAim = true;
    EXPECT_EQ(auto_aim_enabled(), 1);
    set_aim_flags(1);
    EXPECT_EQ(flag_without_auto_aim(), 0);
    for (const std::uint32_t id : {16u, 17u, 27u, 28u, 30u, 31u, 33u, 34u}) {
        EXPECT_FALSE(auto_aim_disabled_for(id)) << id;
    }
}

TEST_F(MouseLook, HostStickAndButtonFlags) {
    // Values beyond 127 in either direction are clamped, not wrapped.
    set_host_stick(-300, 300);
    EXPECT_EQ(host_stick_x(), -127);
    EXPECT_EQ(host_stick_y(), 127);
    set_host_stick(5, -6);
    EXPECT_EQ(host_stick_x(), 5);
    EXPECT_EQ(host_stick_y(), -6);
    // Only bit 0 of each value counts, so 2 reads as 0.
    set_host_button_flags(3, 2);
    EXPECT_EQ(host_button_flag_a(), 1);
    EXPECT_EQ(host_button_flag_b(), 0);
}

TEST_F(MouseLook, ControlSchemeOffsets) {
    EXPECT_EQ(control_scheme_bit_a(), 42u);
    EXPECT_EQ(control_scheme_bit_b(), 38u);
    // The scheme was cached by the calls above, so the new setting needs a reset to be seen.
    reset_mouse_look_state();
    get_config().Controls.ModernControlScheme = true;
    EXPECT_EQ(control_scheme_bit_a(), 14u);
    EXPECT_EQ(control_scheme_bit_b(), 10u);
}

TEST_F(MouseLook, HighFrameRateFollowsTheSettingAtEveryCall) {
    get_config().Timing.FrameRate = 30;
    EXPECT_FALSE(high_frame_rate_enabled());
    // No reset is needed between these changes, as this setting is not cached. The rate must
    // exceed 30, and an unloaded config gives false even at 31.
    get_config().Timing.FrameRate = 31;
    EXPECT_TRUE(high_frame_rate_enabled());
    get_config().loaded = false;
    EXPECT_FALSE(high_frame_rate_enabled());
}

TEST_F(MouseLook, SettingsAreReadOnceAtTheirFirstUse) {
    Config& config = get_config();
    mouse_accumulate(10, 0);
    EXPECT_FLOAT_EQ(mouse_axis_x(0.0f), -0.012f); // sensitivity 12 from now on
    EXPECT_EQ(mouse_camera_enabled(), 1);
    EXPECT_EQ(auto_aim_enabled(), 1);
    EXPECT_EQ(control_scheme_bit_a(), 42u);

    config.Controls.MouseSensitivity = 50;
    config.Controls.InvertCameraY = true; // the y sign has not been read yet
    config.Controls.CameraStick = false;
    config.Controls.AutoAim = false;
    config.Controls.ModernControlScheme = true;
    // The camera stick was cached as on, so mouse look still runs and x keeps its old scale; a
    // sensitivity of 50 would give -0.05.
    mouse_accumulate(10, 10);
    EXPECT_FLOAT_EQ(mouse_axis_x(0.0f), -0.012f);
    EXPECT_FLOAT_EQ(mouse_axis_y(0.0f), 0.012f);
    EXPECT_EQ(mouse_camera_enabled(), 1);
    EXPECT_EQ(auto_aim_enabled(), 1);
    EXPECT_EQ(control_scheme_bit_a(), 42u);
    // The y sign was fixed by the call just above, so this change comes too late and y stays
    // positive.
    config.Controls.InvertCameraY = false;
    mouse_accumulate(0, 10);
    EXPECT_FLOAT_EQ(mouse_axis_y(0.0f), 0.012f);
}

TEST_F(MouseLook, UnloadedSettingsGiveTheBuiltInValues) {
    Config& config = get_config();
    config.loaded = false;
    config.Controls.MouseSensitivity = 50;
    config.Controls.CameraSmoothing = 10;
    config.Controls.AutoAim = false;
    config.Controls.ModernControlScheme = true;
    EXPECT_EQ(mouse_camera_enabled(), 0); // and so mouse look never runs
    mouse_accumulate(10, 0);
    EXPECT_FALSE(mouse_look_active());
    // Taken directly, because the axis hooks pass their input through while mouse look is
    // inactive. The built-in factor 0.002 applies, not the 0.005 that a sensitivity of 50 would
    // give.
    EXPECT_FLOAT_EQ(take_mouse_axis(mouse_look_accum_x, 1.0f), 10.0f * 0.002f);
    EXPECT_EQ(apply_camera_smoothing(0.8f), 0.8f);
    EXPECT_EQ(auto_aim_enabled(), 1);
    EXPECT_EQ(control_scheme_bit_b(), 38u);
}

} // namespace
} // namespace mox
