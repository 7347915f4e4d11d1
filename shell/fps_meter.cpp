// The fps meter: pictures counted over windows of at least half a second, and its label.
#include "shell/settings_overlay.h"

#include "platform/services.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>

namespace mox {

namespace {

constexpr double window_seconds = 0.5;
constexpr double shown_maximum = 999.0;

// Ticked by the present step, one picture at a time; the label may be read elsewhere.
struct FpsMeter {
    std::atomic<std::int64_t> window_start_ns{0};
    std::atomic<std::uint32_t> frames{0};
    std::atomic<double> value{0.0}; // 0: no measurement yet
};

FpsMeter& meter() {
    static FpsMeter m;
    return m;
}

} // namespace

void fps_meter_tick() {
    FpsMeter& m = meter();
    const std::int64_t now = platform::clock().now_ns();
    std::int64_t start = m.window_start_ns.load(std::memory_order_relaxed);
    if (start == 0) {
        start = now;
        m.window_start_ns.store(now, std::memory_order_relaxed);
    }
    const std::uint32_t frames = m.frames.load(std::memory_order_relaxed) + 1;
    const double elapsed = static_cast<double>(now - start) / 1e9;
    if (elapsed >= window_seconds) {
        m.value.store(frames / elapsed, std::memory_order_relaxed);
        m.frames.store(0, std::memory_order_relaxed);
        m.window_start_ns.store(now, std::memory_order_relaxed);
    } else {
        m.frames.store(frames, std::memory_order_relaxed);
    }
}

void format_fps_label(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    char text[16] = "FPS --";
    const double value = meter().value.load(std::memory_order_relaxed);
    if (value > 0.0) {
        // "FPS %.0f", independent of the locale.
        const auto result = std::to_chars(text + 4, text + sizeof text - 1, std::min(value, shown_maximum),
                                          std::chars_format::fixed, 0);
        *result.ptr = '\0';
    }
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void reset_fps_meter() {
    FpsMeter& m = meter();
    m.window_start_ns.store(0);
    m.frames.store(0);
    m.value.store(0.0);
}

} // namespace mox
