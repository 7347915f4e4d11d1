// The mouse-look and control hooks, their feeders and activity tests. The hooks run on the main thread inside
// translated code; the tests are also asked by the window procedure, so every stamp and value is a relaxed atomic.
#include "shell/mouse_look.h"

#include "platform/services.h"
#include "shell/config.h"

#include <algorithm>
#include <mutex>

namespace mox {

std::atomic<std::int32_t> mouse_look_accum_x{0};
std::atomic<std::int32_t> mouse_look_accum_y{0};

namespace {

constexpr std::int64_t activity_window_ms = 250;
constexpr std::int64_t look_window_ms = 500;
constexpr std::int64_t stale_motion_ms = 200;
constexpr float raw_axis_scale = 0.0003f;
constexpr float scaled_axis_divisor = 80.0f;
constexpr std::int32_t stick_limit = 127;

// A setting read from the configuration at its first use and kept for the run; not_loaded stands in when the
// configuration holds no usable settings.
template <typename T>
class CachedSetting {
public:
    // The acquire test lets later calls skip the mutex, and the second test under the lock stops
    // two first callers from both reading the configuration. The release store follows the write
    // of value_, so a thread that sees filled_ set also sees the value.
    template <typename Pick>
    T get(Pick pick, T not_loaded) {
        if (!filled_.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!filled_.load(std::memory_order_relaxed)) {
                const Config& config = get_config();
                // An unloaded configuration fills the setting too, so the fallback then stays in
                // use until forget() is called.
                value_ = config.loaded ? pick(config) : not_loaded;
                filled_.store(true, std::memory_order_release);
            }
        }
        return value_;
    }
    // Clears only the flag; value_ stays until the next get() replaces it. Call this while no
    // other thread is in get(), whose unlocked read of value_ relies on the value not changing.
    void forget() { filled_.store(false, std::memory_order_release); }

private:
    std::mutex mutex_;
    std::atomic<bool> filled_{false};
    T value_{};
};

// mouse_move_ms marks motion arriving and mouse_take_ms motion being taken by a hook. Keeping them
// apart lets mouse_accumulate() notice that nothing is consuming the motion.
struct HookState {
    std::atomic<std::int64_t> mouse_move_ms{0};
    std::atomic<std::int64_t> mouse_take_ms{0};
    std::atomic<std::int64_t> look_hook_ms{0};
    std::atomic<std::int64_t> scaled_look_ms{0};
    std::atomic<std::int64_t> guest_activity_ms{0};
    std::atomic<std::int32_t> host_camera_x{0};
    std::atomic<std::int32_t> host_camera_y{0};
    std::atomic<std::uint8_t> host_flag_a{0};
    std::atomic<std::uint8_t> host_flag_b{0};
    std::atomic<std::uint8_t> aim_flags{0};

    CachedSetting<std::uint8_t> camera_stick;
    CachedSetting<float> sensitivity_factor;
    CachedSetting<float> invert_sign;
    CachedSetting<float> smoothing_factor;
    CachedSetting<std::uint8_t> auto_aim;
    CachedSetting<std::uint8_t> modern_scheme;
};

HookState& hooks() {
    static HookState s;
    return s;
}

std::int64_t now_ms() { return platform::clock().now_ns() / 1'000'000; }

void stamp(std::atomic<std::int64_t>& at) { at.store(now_ms(), std::memory_order_relaxed); }

// The stamp is set and less than window ms old.
bool within(const std::atomic<std::int64_t>& at, std::int64_t window) {
    // Loaded once, so the test for 0 and the subtraction use the same stamp even if another thread
    // stores a new one.
    const std::int64_t t = at.load(std::memory_order_relaxed);
    return t != 0 && now_ms() - t < window;
}

std::uint8_t cached_camera_stick() {
    return hooks().camera_stick.get([](const Config& c) { return std::uint8_t{c.Controls.CameraStick}; }, 0);
}

float cached_sensitivity_factor() {
    // A MouseSensitivity of 20 gives 20 x 0.0001 = 0.002, the same as the fallback.
    return hooks().sensitivity_factor.get(
        [](const Config& c) { return static_cast<float>(c.Controls.MouseSensitivity) * 0.0001f; }, 0.002f);
}

float cached_invert_sign() {
    return hooks().invert_sign.get([](const Config& c) { return c.Controls.InvertCameraY ? 1.0f : -1.0f; }, -1.0f);
}

float cached_smoothing_factor() {
    // CameraSmoothing is a percentage: 25 gives 0.25, and 100 gives 1, which leaves the camera
    // value unscaled.
    return hooks().smoothing_factor.get(
        [](const Config& c) { return static_cast<float>(c.Controls.CameraSmoothing) / 100.0f; }, 1.0f);
}

std::uint8_t cached_auto_aim() {
    return hooks().auto_aim.get([](const Config& c) { return std::uint8_t{c.Controls.AutoAim}; }, 1);
}

std::uint8_t cached_modern_scheme() {
    return hooks().modern_scheme.get([](const Config& c) { return std::uint8_t{c.Controls.ModernControlScheme}; }, 0);
}

// k = 160 gives 2 and k = 80 gives 1. Zero, a negative or a NaN fails the comparison and gives 1,
// so the motion is neither lost nor reversed.
float scaled_multiplier(float k) { return k > 0.0f ? k / scaled_axis_divisor : 1.0f; }

} // namespace

void mouse_accumulate(std::int32_t dx, std::int32_t dy) {
    // Returns before the stamp is set, so samples without motion don't keep mouse look active.
    if (dx == 0 && dy == 0) {
        return;
    }
    HookState& s = hooks();
    const std::int64_t now = now_ms();
    // Motion left unread this long would make the camera jump when a hook next runs, so the sum
    // starts over. Before the first take the stamp is 0; once the clock is past 200 ms, each call
    // then keeps only its own motion.
    if (now - s.mouse_take_ms.load(std::memory_order_relaxed) > stale_motion_ms) {
        mouse_look_accum_x.store(0, std::memory_order_relaxed);
        mouse_look_accum_y.store(0, std::memory_order_relaxed);
    }
    mouse_look_accum_x.fetch_add(dx, std::memory_order_relaxed);
    mouse_look_accum_y.fetch_add(dy, std::memory_order_relaxed);
    s.mouse_move_ms.store(now, std::memory_order_relaxed);
}

void set_host_stick(std::int32_t x, std::int32_t y) {
    hooks().host_camera_x.store(std::clamp(x, -stick_limit, stick_limit), std::memory_order_relaxed);
    hooks().host_camera_y.store(std::clamp(y, -stick_limit, stick_limit), std::memory_order_relaxed);
}

void set_host_button_flags(std::uint8_t a, std::uint8_t b) {
    hooks().host_flag_a.store(a, std::memory_order_relaxed);
    hooks().host_flag_b.store(b, std::memory_order_relaxed);
}

bool recent_input_activity() {
    return within(hooks().look_hook_ms, activity_window_ms) || within(hooks().guest_activity_ms, activity_window_ms);
}

bool recent_guest_activity() { return within(hooks().guest_activity_ms, activity_window_ms); }

bool recent_stick_activity() { return within(hooks().scaled_look_ms, activity_window_ms); }

bool mouse_look_active() {
    // Tested first: with the mouse camera off, the axis hooks fall back to their input however
    // recently the mouse moved.
    if (cached_camera_stick() != 1) {
        return false;
    }
    const std::int64_t moved = hooks().mouse_move_ms.load(std::memory_order_relaxed);
    // The limit is inclusive: motion 500 ms old still counts, 501 ms does not.
    return moved != 0 && now_ms() - moved <= look_window_ms;
}

float take_mouse_axis(std::atomic<std::int32_t>& accumulator, float sign) {
    // Stamped even if the accumulator holds 0, since it records that a hook is consuming; this is
    // what keeps mouse_accumulate() from dropping the sum.
    stamp(hooks().mouse_take_ms);
    // Reads and clears in one step, so motion added at the same moment stays for the next take. 10
    // counts with sign -1 and factor 0.002 give -0.02.
    const std::int32_t taken = accumulator.exchange(0, std::memory_order_relaxed);
    return sign * static_cast<float>(taken) * cached_sensitivity_factor();
}

float mouse_axis_x_rate(float v, float t) {
    stamp(hooks().look_hook_ms);
    if (!mouse_look_active()) {
        return v;
    }
    // Motion divided by t: -0.02 over 0.016 gives -1.25. When t is not positive the take isn't
    // evaluated, so the result is 0 and the motion waits for a later call.
    return t > 0.0f ? take_mouse_axis(mouse_look_accum_x, -1.0f) / t : 0.0f;
}

float mouse_axis_y_rate(float v, float t) {
    stamp(hooks().look_hook_ms);
    if (!mouse_look_active()) {
        return v;
    }
    return t > 0.0f ? take_mouse_axis(mouse_look_accum_y, cached_invert_sign()) / t : 0.0f;
}

float mouse_axis_x_raw(float v) {
    stamp(hooks().look_hook_ms);
    if (!mouse_look_active()) {
        // Multiplying and dividing by the same scale returns v, apart from rounding.
        return (v * raw_axis_scale) / raw_axis_scale;
    }
    // Dividing by the scale enlarges the result: 0.02 becomes about 66.7. The sign is positive
    // here, where the other x hooks pass -1.
    return take_mouse_axis(mouse_look_accum_x, 1.0f) / raw_axis_scale;
}

float mouse_axis_y_raw(float v) {
    stamp(hooks().look_hook_ms);
    if (!mouse_look_active()) {
        return (v * raw_axis_scale) / raw_axis_scale;
    }
    return take_mouse_axis(mouse_look_accum_y, cached_invert_sign()) / raw_axis_scale;
}

float mouse_axis_x(float v) {
    stamp(hooks().look_hook_ms);
    return mouse_look_active() ? take_mouse_axis(mouse_look_accum_x, -1.0f) : v;
}

float mouse_axis_y(float v) {
    stamp(hooks().look_hook_ms);
    return mouse_look_active() ? take_mouse_axis(mouse_look_accum_y, cached_invert_sign()) : v;
}

float mouse_axis_x_scaled(float v, float k) {
    // This hook has its own stamp, the one recent_stick_activity() tests, so running it does not
    // count as activity for recent_input_activity().
    stamp(hooks().scaled_look_ms);
    return mouse_look_active() ? take_mouse_axis(mouse_look_accum_x, -1.0f) * scaled_multiplier(k) : v;
}

float mouse_axis_y_scaled(float v, float k) {
    return mouse_look_active() ? take_mouse_axis(mouse_look_accum_y, cached_invert_sign()) * scaled_multiplier(k) : v;
}

float apply_camera_smoothing(float w) {
    const float factor = cached_smoothing_factor();
    // At 100 percent or more w is returned without asking whether the mouse is active. Below that
    // it is scaled only during mouse look: 0.5 at 25 percent becomes 0.125.
    if (factor >= 1.0f) {
        return w;
    }
    return mouse_look_active() ? w * factor : w;
}

void mouse_activity_stamp() { stamp(hooks().look_hook_ms); }

std::uint8_t auto_aim_enabled() { return cached_auto_aim(); }

bool auto_aim_disabled_for(std::uint32_t id) {
    if (cached_auto_aim() != 0) {
        return false;
    }
    // Unsigned wraparound turns each comparison into a two-sided range test, matching ids 17 to 27
    // and 31 to 33. For 16, the subtraction wraps to 4294967295, which is not below 11.
    return id - 17u < 11u || id - 31u < 3u;
}

void set_aim_flags(std::uint8_t flag) { hooks().aim_flags.store(flag, std::memory_order_relaxed); }

std::uint8_t flag_without_auto_aim() {
    if (cached_auto_aim() != 0) {
        return 0;
    }
    // Only the lowest bit is reported: a stored 3 gives 1, a stored 2 gives 0.
    return hooks().aim_flags.load(std::memory_order_relaxed) & 1;
}

std::uint8_t mouse_camera_enabled() { return cached_camera_stick(); }

std::int32_t host_stick_x() { return hooks().host_camera_x.load(std::memory_order_relaxed); }

std::int32_t host_stick_y() { return hooks().host_camera_y.load(std::memory_order_relaxed); }

std::uint32_t control_scheme_bit_a() { return cached_modern_scheme() != 0 ? 14 : 42; }

std::uint32_t control_scheme_bit_b() { return cached_modern_scheme() != 0 ? 10 : 38; }

std::uint8_t host_button_flag_a() { return hooks().host_flag_a.load(std::memory_order_relaxed) & 1; }

std::uint8_t host_button_flag_b() { return hooks().host_flag_b.load(std::memory_order_relaxed) & 1; }

void stamp_guest_activity() { stamp(hooks().guest_activity_ms); }

bool high_frame_rate_enabled() {
    const Config& config = get_config();
    // Asks the configuration on each call instead of keeping a cached value. A rate of 30 gives
    // false, 31 gives true, and an unloaded configuration gives false.
    return config.loaded && config.Timing.FrameRate >= 31;
}

void reset_mouse_look_state() {
    HookState& s = hooks();
    mouse_look_accum_x.store(0);
    mouse_look_accum_y.store(0);
    for (auto* stamp_of :
         {&s.mouse_move_ms, &s.mouse_take_ms, &s.look_hook_ms, &s.scaled_look_ms, &s.guest_activity_ms}) {
        stamp_of->store(0);
    }
    s.host_camera_x.store(0);
    s.host_camera_y.store(0);
    s.host_flag_a.store(0);
    s.host_flag_b.store(0);
    s.aim_flags.store(0);
    // The cached settings must be forgotten as well, or the next run would keep using values from
    // the earlier configuration.
    s.camera_stick.forget();
    s.sensitivity_factor.forget();
    s.invert_sign.forget();
    s.smoothing_factor.forget();
    s.auto_aim.forget();
    s.modern_scheme.forget();
}

} // namespace mox
