#pragma once

// Host services for tests: scripted window events, recorded calls, failures on request and a clock that moves only
// when told to (or when something waits on it). A FakePlatform installs its services for its lifetime.

#include "platform/services.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mox::platform::fake {

class FakeWindow final : public Window {
public:
    // Set by the test.
    bool creation_fails = false;
    bool fullscreen_fails = false;
    bool foreground = true;
    bool minimised = false;
    bool cursor_in_client = true;
    Rect screen{0, 0, 1920, 1080};
    Rect work{0, 0, 1920, 1040};
    std::int32_t border_width = 16; // outer size minus client size
    std::int32_t border_height = 39;
    std::deque<WindowEvent> queued; // delivered by the next pump on the owning thread

    // Seen by the test.
    int create_calls = 0;
    Rect outer;              // the outer frame while the window exists
    std::vector<Rect> moves; // set_window_rect calls
    std::vector<bool> fullscreen_requests;
    bool fullscreen = false;
    bool shown = false;
    bool raw_mouse_registered = false;
    int pump_calls = 0;
    std::vector<WindowMessage> delivered;
    std::vector<EventResult> results;

    // Delivers one event at once, as the native layer would inside pump; a Close left to the default handling
    // destroys the window (the Destroy message follows).
    EventResult send(const WindowEvent& event);
    bool exists() const { return exists_; }

    bool create(std::uint32_t width, std::uint32_t height, WindowEventHandler handler) override;
    void* native_handle() const override;
    std::optional<Rect> window_rect() const override;
    std::optional<Rect> client_rect() const override;
    std::optional<Rect> client_rect_on_screen() const override;
    Rect screen_rect() const override { return screen; }
    Rect work_area() const override { return work; }
    void set_window_rect(const Rect& rect) override;
    bool set_borderless_fullscreen(bool on) override;
    void show() override { shown = true; }
    void register_raw_mouse() override { raw_mouse_registered = true; }
    bool is_foreground() const override { return exists_ && foreground; }
    bool is_minimised() const override { return exists_ && minimised; }
    bool cursor_over_client() const override { return exists_ && cursor_in_client; }
    void pump() override;

private:
    bool exists_ = false;
    Rect windowed_;
    WindowEventHandler handler_ = nullptr;
    std::thread::id owner_ = std::this_thread::get_id();
};

class FakeInput final : public InputState {
public:
    std::set<std::uint32_t> keys; // virtual keys held down
    std::optional<Rect> clip;     // nothing: the cursor is free
    bool clip_read_fails = false;
    std::string release_throws; // not empty: release_cursor throws std::runtime_error with this text
    Rect screen{0, 0, 1920, 1080};
    bool capture_held = false;

    std::vector<std::optional<Rect>> clip_calls; // clip_cursor (a rectangle) and release_cursor (nothing), in order
    int hide_calls = 0;
    int cursor_resets = 0;

    bool key_down(std::uint32_t vk) const override { return keys.count(vk) != 0; }
    std::optional<Rect> cursor_clip() const override;
    void clip_cursor(const Rect& rect) override;
    void release_cursor() override;
    void hide_cursor() override { ++hide_calls; }
    bool mouse_capture_held() const override { return capture_held; }
    void reset_cursor_position() override { ++cursor_resets; }
};

class FakePad final : public Pad {
public:
    bool connected = false;
    PadState state;
    int reads = 0;

    bool read(PadState& out) override;
};

class FakePresenter final : public Presenter2D {
public:
    struct Blit {
        std::vector<std::uint32_t> pixels;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        Rect client;
    };
    struct Fill {
        Rect rect;
        Rgb colour;
    };
    struct Text {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::string text;
        Rgb colour;
        std::int32_t height = 0;
    };

    bool available = true; // begin succeeds
    Rect client{0, 0, 480, 272};

    std::vector<std::string> calls; // "begin", "blit", "fill", "begin_text", "text", "end_text", "end"
    std::vector<Blit> blits;
    std::vector<Fill> fills;
    std::vector<Text> texts;

    bool begin() override;
    Rect client_rect() override { return client; }
    void stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) override;
    void fill_rect(const Rect& rect, Rgb colour) override;
    void begin_text(std::int32_t height) override;
    void draw_text(std::int32_t x, std::int32_t y, std::string_view text, Rgb colour) override;
    void end_text() override;
    void end() override { calls.push_back("end"); }

private:
    std::int32_t text_height_ = 0;
};

class FakeClock final : public Clock {
public:
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> waits; // deadlines of wait_until_ns, in order

    void advance(std::int64_t ns) { now += ns; }
    std::int64_t now_ns() override { return now; }
    // Records the deadline and moves the clock to it (never back).
    void wait_until_ns(std::int64_t deadline) override;
};

// A sound device that plays nothing: blocks complete when the test says so. Every call is recorded ("open",
// "prepare 3", "write 3", "unprepare 3", "pause", "restart", "reset", "close"), and any call can be made to fail.
class FakeSoundDevice final : public SoundDevice {
public:
    // Set by the test: the result of the next calls of each kind (0 succeeds).
    std::uint32_t open_result = 0;
    std::uint32_t prepare_result = 0;
    std::uint32_t write_result = 0;

    // Seen by the test.
    std::vector<std::string> calls;
    std::vector<std::int16_t> played; // the samples of every written block, in write order
    bool is_open = false;
    bool paused = false;

    // Marks the oldest n written blocks that are not done as done (all of them when n exceeds their number).
    void complete(std::size_t n);
    void complete_all() { complete(pending_.size()); }
    // Written blocks not yet done.
    std::size_t pending() const { return pending_.size(); }
    // Calls of one kind ("write", "pause" ...), whatever their block.
    std::size_t count(std::string_view kind) const;

    std::uint32_t open(std::uint32_t count) override;
    std::uint32_t prepare(std::uint32_t block, const std::int16_t* samples, std::uint32_t bytes) override;
    std::uint32_t write(std::uint32_t block) override;
    std::uint32_t unprepare(std::uint32_t block) override;
    bool prepared(std::uint32_t block) override { return block < slots_.size() && slots_[block].prepared; }
    bool done(std::uint32_t block) override { return block < slots_.size() && slots_[block].done; }
    void pause() override;
    void restart() override;
    void reset() override;
    void close() override;

private:
    struct Slot {
        const std::int16_t* samples = nullptr;
        std::uint32_t bytes = 0;
        bool prepared = false;
        bool done = false;
    };
    std::vector<Slot> slots_;
    std::deque<std::uint32_t> pending_;
};

// All six fakes, installed from construction to destruction.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeWindow window;
    FakeInput input;
    FakePresenter presenter;
    FakeClock clock;
    FakePad pad;
    FakeSoundDevice sound;
};

} // namespace mox::platform::fake
