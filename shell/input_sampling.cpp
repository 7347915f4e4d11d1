// Host input sampling: the mouse capture, the keyboard and mouse through the bindings, wheel holds and the pad.
#include "shell/input_sampling.h"

#include "platform/pad.h"
#include "platform/services.h"
#include "platform/virtual_keys.h"
#include "shell/config.h"
#include "shell/game_patches.h"
#include "shell/main_window.h"
#include "shell/mouse_look.h"
#include "shell/settings_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <span>

namespace mox {

namespace {

using namespace psp_button;

constexpr std::int64_t sample_interval_ns = 4'000'000;
constexpr std::int32_t stick_centre = 128;
// 128 plus or minus 127 stays within 1 to 255, so a full deflection fits the analog byte in both
// directions.
constexpr std::int32_t full_magnitude = 127;
constexpr std::int32_t walk_magnitude = 60;
// Holds are counted in fresh samples and not in calls: a call answered from the cache does not
// shorten them.
constexpr std::int32_t notch_hold_samples = 4;
constexpr std::int32_t stick_wheel_hold_samples = 8;
constexpr std::uint8_t trigger_threshold = 64;
constexpr std::int32_t thumb_dead_zone = 7850;
constexpr std::int32_t thumb_live_range = 24918; // 32767 - 7849
// The scaled motion that gives half deflection: a larger knee makes the camera less sensitive to
// small movements.
constexpr double mouse_camera_knee = 12.0;

// The PSP buttons of each action: bound to keys (and wheel directions), the same while the game's control hooks run
// (the alternate mapping), and bound to pad inputs. Actions 0 to 4 move the analog stick instead.
// clang-format off
constexpr std::uint32_t key_bits[game_action_count] = {
    0, 0, 0, 0, 0, cross, square, triangle, circle, rtrigger, ltrigger, left, right, up, down, start, select, 0,
};
// Differs from key_bits in three places: action 5 gives no button, and the right trigger moves
// from action 9 to action 17. A 0 entry makes the key loop skip the action.
constexpr std::uint32_t key_bits_alt[game_action_count] = {
    0, 0, 0, 0, 0, 0, square, triangle, circle, 0, ltrigger, left, right, up, down, start, select, rtrigger,
};
// Used with and without the alternate mapping, so actions 9 and 17 both give the right trigger
// here.
constexpr std::uint32_t pad_bits_of_action[game_action_count] = {
    0, 0, 0, 0, 0, cross, square, triangle, circle, rtrigger, ltrigger, left, right, up, down, start, select, rtrigger,
};
// clang-format on

struct SamplerState {
    // Guards the fields below; sample_input holds it while the helpers change the state they are
    // handed.
    std::mutex mutex;
    InputSample cached;
    std::int64_t last_poll_ns = 0; // 0: never
    // The buttons of the last wheel notch, added to each fresh sample while wheel_hold_samples is
    // above zero.
    std::uint32_t wheel_hold_buttons = 0;
    std::int32_t wheel_hold_samples = 0;
    // The last decision of decide_capture, kept so that a change can be told from a repeat.
    bool mouse_captured = false;
};

SamplerState& sampler() {
    static SamplerState s;
    return s;
}

// Opposite directions held together cancel to 0.
int axis(bool positive, bool negative) { return (positive ? 1 : 0) - (negative ? 1 : 0); }

// The cast wraps outside 0..255, so callers must pass a value in that range.
std::uint8_t analog(std::int32_t value) { return static_cast<std::uint8_t>(value); }

// The valid entries of a row: the first count, at most four.
template <typename Row>
std::span<const std::uint8_t> bound(const Row& row, std::uint8_t count) {
    // The clamp keeps a count that is too large from reaching past the row.
    return std::span<const std::uint8_t>(row.data(), std::min<std::size_t>(count, max_bindings_per_row));
}

bool binds_key(const ControlBindings& b, std::size_t action, HostKeyCode code) {
    const auto keys = bound(b.keys[action], b.key_counts[action]);
    return std::find(keys.begin(), keys.end(), code) != keys.end();
}

// Mouse motion of one sample as a camera axis: 127 q / (q + 12) with q the motion times the sensitivity / 12.
std::int32_t mouse_camera_axis(std::int32_t motion, double sensitivity) {
    // With sensitivity 1.0 a motion of 12 gives 64 and 36 gives 95; larger motions approach 127
    // without passing it. No motion gives 0, as the knee keeps the divisor above zero.
    const double q = std::fabs(static_cast<double>(motion)) * sensitivity;
    const auto v = static_cast<std::int32_t>(std::lround(full_magnitude * q / (q + mouse_camera_knee)));
    return motion < 0 ? -v : v;
}

// A thumb axis as -127..127: centred inside the dead zone, then linear over the rest of the range.
std::int32_t thumb_axis(std::int16_t value) {
    // Widened before abs, because -32768 has no positive counterpart in 16 bits.
    const std::int32_t magnitude = std::abs(static_cast<std::int32_t>(value));
    if (magnitude < thumb_dead_zone) {
        return 0;
    }
    // Subtracting one less than the dead zone starts the range at 1. A value of 20000 leaves
    // 12151, which scales to 15978 and then to 61 of 127; both divisions round down, so values
    // just outside the zone still give 0.
    const std::int32_t q = (magnitude - (thumb_dead_zone - 1)) * 32767 / thumb_live_range;
    const std::int32_t s = full_magnitude * q / 32767;
    return value < 0 ? -s : s;
}

// The XInput button of each pad input, in PadButton order (the triggers have none: they count above a threshold).
constexpr std::uint16_t pad_input_bits[pad_button_count] = {
    platform::pad_bits::a,
    platform::pad_bits::b,
    platform::pad_bits::x,
    platform::pad_bits::y,
    platform::pad_bits::left_shoulder,
    platform::pad_bits::right_shoulder,
    0,
    0,
    platform::pad_bits::start,
    platform::pad_bits::back,
    platform::pad_bits::dpad_up,
    platform::pad_bits::dpad_down,
    platform::pad_bits::dpad_left,
    platform::pad_bits::dpad_right,
    platform::pad_bits::left_thumb,
    platform::pad_bits::right_thumb,
};

// The triggers are compared strictly, so 64 is still up and 65 is down. Their zero entries in
// pad_input_bits only keep the table in step with PadButton.
bool pad_input_down(const platform::PadState& pad, PadButton button) {
    switch (button) {
    case PadButton::PadLeftTrigger: return pad.left_trigger > trigger_threshold;
    case PadButton::PadRightTrigger: return pad.right_trigger > trigger_threshold;
    default: return (pad.buttons & pad_input_bits[static_cast<std::size_t>(button)]) != 0;
    }
}

// Reads the keyboard and the mouse of the focused window into sample; a wheel notch starts a new hold.
void read_keyboard_and_mouse(SamplerState& s, InputSample& sample, const Config& config, bool alt, bool captured,
                             std::int32_t wheel, std::int32_t dx, std::int32_t dy) {
    const ControlBindings& b = config.bindings;
    const bool in_client = platform::window().cursor_over_client();
    const auto pressed = [&](GameAction action) { return binding_pressed(b, action, in_client); };
    const int x = axis(pressed(GameAction::MoveRight), pressed(GameAction::MoveLeft));
    const bool forward = pressed(GameAction::MoveForward);
    const bool back = pressed(GameAction::MoveBack);
    // Under the alternate mapping the Up and Down actions drive the vertical analog axis, and
    // forward and back reach the game hooks only through the held flags.
    const int y = alt ? axis(pressed(GameAction::Down), pressed(GameAction::Up)) : axis(back, forward);
    sample.forward_held = forward;
    sample.back_held = back;
    const bool walk = pressed(GameAction::Walk);

    const std::uint32_t* bits = alt ? key_bits_alt : key_bits;
    // Wheel directions never count as pressed here; their buttons come from the hold set at the
    // end of this function.
    for (std::size_t action = 0; action < game_action_count; ++action) {
        if (bits[action] != 0 && pressed(static_cast<GameAction>(action))) {
            sample.buttons |= bits[action];
        }
    }
    const std::int32_t magnitude = walk ? walk_magnitude : full_magnitude;
    // At full magnitude the axis reads 1, 128 or 255, and when walking 68, 128 or 188.
    sample.analog_x = analog(stick_centre + x * magnitude);
    sample.analog_y = analog(stick_centre + y * magnitude);

    const double sensitivity = static_cast<double>(config.Controls.MouseSensitivity) / 12.0;
    sample.camera_x = mouse_camera_axis(dx, sensitivity);
    const std::int32_t up = -mouse_camera_axis(dy, sensitivity); // the mouse moved down: negative
    sample.camera_y = config.Controls.InvertCameraY ? -up : up;
    // The mouse-look hooks get the raw motion, without the curve or the inversion, and only while
    // the mouse is captured.
    if (captured) {
        mouse_accumulate(dx, dy);
    }

    // A new notch replaces an unfinished hold, buttons and count alike; without a notch the
    // running hold is left alone.
    if (wheel != 0) {
        // After recent stick activity the wheel ignores the bindings: up is square, down is cross,
        // and the hold is twice as long.
        if (recent_stick_activity()) {
            s.wheel_hold_buttons = wheel > 0 ? square : cross;
            s.wheel_hold_samples = stick_wheel_hold_samples;
        } else {
            const HostKeyCode code = wheel > 0 ? host_key::wheel_up : host_key::wheel_down;
            std::uint32_t hold = 0;
            // The table chosen above is used again, so a wheel direction bound to an action with a
            // 0 entry adds no button.
            for (std::size_t action = 0; action < game_action_count; ++action) {
                if (binds_key(b, action, code)) {
                    hold |= bits[action];
                }
            }
            s.wheel_hold_buttons = hold;
            s.wheel_hold_samples = notch_hold_samples;
        }
    }
}

// Adds pad 0's buttons and sticks to sample (the window is focused).
void read_pad(InputSample& sample, const Config& config, bool alt) {
    platform::PadState pad;
    // Without a readable pad the sample keeps what the keyboard and mouse gave.
    if (!platform::pad().read(pad)) {
        return;
    }
    const ControlBindings& b = config.bindings;
    bool pad_forward = false, pad_back = false;
    for (std::size_t p = 0; p < pad_button_count; ++p) {
        const auto button = static_cast<PadButton>(p);
        const auto actions = bound(b.pad_actions[p], b.pad_counts[p]);
        if (actions.empty() || !pad_input_down(pad, button)) {
            continue;
        }
        // Under the alternate mapping a trigger only moves forward or back.
        const bool moves_only = alt && (button == PadButton::PadLeftTrigger || button == PadButton::PadRightTrigger);
        // One pad input can carry several actions. Forward and back are collected apart because
        // they set held flags, not buttons, and do not move the analog stick.
        for (const std::uint8_t action : actions) {
            if (action == static_cast<std::uint8_t>(GameAction::MoveForward)) {
                pad_forward = true;
            } else if (action == static_cast<std::uint8_t>(GameAction::MoveBack)) {
                pad_back = true;
            } else if (!moves_only && action < game_action_count) {
                sample.buttons |= pad_bits_of_action[action];
            }
        }
    }
    // Combined with the keyboard's flags, so an idle pad does not release a held key.
    sample.forward_held = sample.forward_held || pad_forward;
    sample.back_held = sample.back_held || pad_back;

    // A stick off centre replaces both axes of its target, even if only one has moved; a centred
    // stick leaves the keyboard or mouse values standing.
    const auto apply_stick = [&](StickMode mode, std::int16_t thumb_x, std::int16_t thumb_y) {
        const std::int32_t sx = thumb_axis(thumb_x), sy = thumb_axis(thumb_y);
        if (mode == StickMode::Move) {
            // The vertical axis is subtracted because a thumb stick reads positive upwards while
            // the PSP's analog value is small at the top.
            const std::int32_t ax = stick_centre + sx, ay = stick_centre - sy;
            if (ax != stick_centre || ay != stick_centre) {
                sample.analog_x = analog(ax);
                sample.analog_y = analog(ay);
            }
        } else if (mode == StickMode::Camera) {
            const std::int32_t cy = config.Controls.InvertCameraY ? -sy : sy;
            if (sx != 0 || cy != 0) {
                sample.camera_x = sx;
                sample.camera_y = std::clamp(cy, -full_magnitude, full_magnitude);
            }
        }
    };
    // The right stick is applied second, so it wins if both sticks have the same mode and are off
    // centre.
    apply_stick(b.left_stick, pad.thumb_lx, pad.thumb_ly);
    apply_stick(b.right_stick, pad.thumb_rx, pad.thumb_ry);
}

// Captures the mouse for the game (the cursor clipped to the client area) or frees it; returns whether it is
// captured now.
bool decide_capture(SamplerState& s, bool focused) {
    // Capture needs a focused window that is not minimised, recent input activity and a clear
    // guest cursor flag.
    platform::Window& window = platform::window();
    platform::InputState& input = platform::input();
    bool release = !recent_input_activity() || guest_flag_set();
    if (focused && input.key_down(platform::vk_left_button) && input.mouse_capture_held()) {
        release = true; // a drag of the title bar, say
    }
    const bool want = focused && !release && !window.is_minimised();
    bool changed = false;
    if (want) {
        // Repeated on each fresh sample while capture is wanted, not only when it begins; freeing
        // below happens once, on the change.
        clip_cursor_to_client(true);
        changed = !s.mouse_captured;
    } else if (s.mouse_captured) {
        clip_cursor_to_client(false);
        changed = true;
    }
    // The stored cursor position is reset when capture starts or ends in a focused window. When
    // focus is lost the clip is freed without this step.
    if (focused && changed) {
        input.reset_cursor_position();
    }
    s.mouse_captured = want;
    return want;
}

} // namespace

// Returns at the first bound code that is down. Codes without a virtual key are passed over, as
// are mouse buttons while the cursor is outside the client area, so a click elsewhere does not act
// in the game.
bool binding_pressed(const ControlBindings& bindings, GameAction action, bool cursor_in_client) {
    const auto a = static_cast<std::size_t>(action);
    platform::InputState& input = platform::input();
    for (const HostKeyCode code : bound(bindings.keys[a], bindings.key_counts[a])) {
        if (code == host_key::wheel_up || code == host_key::wheel_down) {
            continue;
        }
        if (code >= host_key::mouse_left && code <= host_key::mouse_x2 && !cursor_in_client) {
            continue;
        }
        const std::uint8_t vk = host_key_virtual_key(code);
        if (vk != 0 && input.key_down(vk)) {
            return true;
        }
    }
    return false;
}

InputSample sample_input() { return sample_input(settings_overlay_is_open()); }

InputSample sample_input(bool overlay_open) {
    SamplerState& s = sampler();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::int64_t now = platform::clock().now_ns();
    // Done before the interval test, so that calls answered from the cache also discard motion
    // gathered while the panel is open.
    if (overlay_open) {
        clear_raw_mouse();
    }
    // A last poll of 0 makes the first call sample at once. A cached answer leaves the raw mouse
    // counters alone, and their motion goes into the next fresh sample.
    if (s.last_poll_ns != 0 && now - s.last_poll_ns < sample_interval_ns) {
        return s.cached;
    }
    s.last_poll_ns = now;
    if (overlay_open) {
        s.cached = InputSample{};
        // The hooks keep their last values until told otherwise, so they are zeroed along with the
        // cached sample.
        set_host_stick(0, 0);
        set_host_button_flags(0, 0);
        return s.cached; // the wheel hold waits for the panel to close
    }

    // Each exchange takes the total and clears it in one step, so motion arriving meanwhile counts
    // for the next sample. This happens without focus too, which keeps old motion from jumping the
    // camera later.
    const std::int32_t wheel = raw_mouse_wheel.exchange(0);
    const std::int32_t dx = raw_mouse_dx.exchange(0);
    const std::int32_t dy = raw_mouse_dy.exchange(0);
    const bool focused = main_window() != nullptr && platform::window().is_foreground();
    // Called without focus as well, since that is how a held capture gets released.
    const bool captured = decide_capture(s, focused);
    // Read once, so the keyboard and the pad follow the same mapping within a sample.
    const bool alt = recent_guest_activity();
    const Config& config = get_config();

    InputSample sample; // neutral: a window in the background gives nothing and its mouse motion is dropped
    if (focused) {
        read_keyboard_and_mouse(s, sample, config, alt, captured, wheel, dx, dy);
    }
    // Runs after the keyboard step, so the sample that sees the notch already counts: a hold of 4
    // covers exactly four fresh samples. It also runs down while the window is in the background.
    if (s.wheel_hold_samples > 0) {
        --s.wheel_hold_samples;
        sample.buttons |= s.wheel_hold_buttons;
    }
    if (focused) {
        // The pad comes after the keyboard and mouse because its sticks override their axes.
        read_pad(sample, config, alt);
    }
    set_host_stick(sample.camera_x, sample.camera_y);
    set_host_button_flags(sample.forward_held, sample.back_held);
    s.cached = sample;
    return sample;
}

void reset_input_sampling_state() {
    SamplerState& s = sampler();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cached = InputSample{};
    s.last_poll_ns = 0;
    s.wheel_hold_buttons = 0;
    s.wheel_hold_samples = 0;
    s.mouse_captured = false;
}

} // namespace mox
