// Nanoseconds to convert one 480 x 272 guest frame of each pixel format for the GDI path (the blit itself is left
// out: a presenter that draws nothing), and how late the precise host wait returns after its deadline.
#include "platform/services.h"
#include "runtime/guest_memory.h"
#include "shell/gdi_present.h"
#include "shell/main_window.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace mox;

// A window that exists, a drawing that goes nowhere and a clock that moves 34 ms per reading, so that the throttle
// never holds a frame back.
class NullWindow final : public platform::Window {
public:
    bool create(std::uint32_t, std::uint32_t, platform::WindowEventHandler) override { return true; }
    void* native_handle() const override { return const_cast<NullWindow*>(this); }
    std::optional<platform::Rect> window_rect() const override { return platform::Rect{0, 0, 480, 272}; }
    std::optional<platform::Rect> client_rect() const override { return platform::Rect{0, 0, 480, 272}; }
    std::optional<platform::Rect> client_rect_on_screen() const override { return client_rect(); }
    platform::Rect screen_rect() const override { return platform::Rect{0, 0, 1920, 1080}; }
    platform::Rect work_area() const override { return screen_rect(); }
    void set_window_rect(const platform::Rect&) override {}
    bool set_borderless_fullscreen(bool) override { return true; }
    void show() override {}
    void register_raw_mouse() override {}
    bool is_foreground() const override { return true; }
    bool is_minimised() const override { return false; }
    bool cursor_over_client() const override { return false; }
    void pump() override {}
};

class NullPresenter final : public platform::Presenter2D {
public:
    bool begin() override { return true; }
    platform::Rect client_rect() override { return platform::Rect{0, 0, 480, 272}; }
    void stretch_bgrx(const std::uint32_t* pixels, std::uint32_t, std::uint32_t) override {
        benchmark::DoNotOptimize(pixels);
    }
    void fill_rect(const platform::Rect&, platform::Rgb) override {}
    void begin_text(std::int32_t) override {}
    void draw_text(std::int32_t, std::int32_t, std::string_view, platform::Rgb) override {}
    void end_text() override {}
    void end() override {}
};

class SteppingClock final : public platform::Clock {
public:
    std::int64_t now_ns() override { return now_ += 34'000'000; }
    void wait_until_ns(std::int64_t) override {}

private:
    std::int64_t now_ = 0;
};

void BM_ConvertGuestFrame(benchmark::State& state) {
    const auto format = static_cast<std::uint32_t>(state.range(0));
    NullWindow window;
    NullPresenter presenter;
    SteppingClock clock;
    platform::install_services({&window, nullptr, &presenter, &clock});
    reset_main_window_state();
    reset_gdi_present_state(); // this run's clock starts again at 0
    create_main_window();
    orvix::GuestMemory memory(0x2000000);
    for (std::uint32_t i = 0; i < 512 * 272; ++i) {
        memory.write32(0x04000000 + 4 * i, i * 2654435761u);
    }
    for (auto _ : state) {
        present_guest_framebuffer_gdi(memory, 0x04000000, 512, format, 480, 272);
    }
    state.SetItemsProcessed(state.iterations() * 480 * 272);
    reset_main_window_state();
    platform::install_services({});
}
BENCHMARK(BM_ConvertGuestFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A 2 ms wait on the host's clock; "late_us" is the mean time past the deadline at return.
void BM_PreciseWait(benchmark::State& state) {
    platform::Clock& clock = platform::clock();
    std::int64_t late = 0;
    std::int64_t worst = 0;
    for (auto _ : state) {
        const std::int64_t deadline = clock.now_ns() + 2'000'000;
        clock.wait_until_ns(deadline);
        const std::int64_t past = clock.now_ns() - deadline;
        late += past;
        worst = std::max(worst, past);
    }
    state.counters["late_us"] = static_cast<double>(late) / 1e3 / static_cast<double>(state.iterations());
    state.counters["worst_late_us"] = static_cast<double>(worst) / 1e3;
}
BENCHMARK(BM_PreciseWait)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
