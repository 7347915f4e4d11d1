/*
 * Answers host service calls from plain fields that a test sets, and logs many of them in vectors
 * that it reads back. Window events go from the queue through pump and send to the handler given
 * to create; once the window is destroyed, the geometry queries return nothing. A sound block goes
 * through prepare, write, complete or reset, then unprepare, with its state in slots_ and the
 * write order in pending_.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <stdexcept>

namespace mox::platform::fake {

// Before a successful create there is no handler, so the event is dropped unrecorded. The nested
// Destroy is sent after the Close result is stored, so both vectors list Close first; the caller
// still gets the Close result.
EventResult FakeWindow::send(const WindowEvent& event) {
    if (handler_ == nullptr) {
        return EventResult::Default;
    }
    delivered.push_back(event.message);
    const EventResult result = handler_(event);
    results.push_back(result);
    if (event.message == WindowMessage::Close && result == EventResult::Default && exists_) {
        WindowEvent destroy;
        destroy.message = WindowMessage::Destroy;
        send(destroy);
        // Cleared only after the Destroy handler returns, so native_handle and the rectangles
        // still answer inside it.
        exists_ = false;
    }
    return result;
}

bool FakeWindow::create(std::uint32_t width, std::uint32_t height, WindowEventHandler handler) {
    ++create_calls;
    if (creation_fails) {
        return false;
    }
    handler_ = handler;
    exists_ = true;
    outer = Rect{100, 100, 100 + static_cast<std::int32_t>(width), 100 + static_cast<std::int32_t>(height)};
    return true;
}

void* FakeWindow::native_handle() const { return exists_ ? const_cast<FakeWindow*>(this) : nullptr; }

std::optional<Rect> FakeWindow::window_rect() const {
    if (!exists_) {
        return std::nullopt;
    }
    return outer;
}

std::optional<Rect> FakeWindow::client_rect() const {
    if (!exists_) {
        return std::nullopt;
    }
    // With the default borders, an outer frame of 496 x 311 gives a client area of 480 x 272; a
    // frame smaller than the borders gives 0, not a negative size.
    return Rect{0, 0, std::max(0, outer.width() - border_width), std::max(0, outer.height() - border_height)};
}

std::optional<Rect> FakeWindow::client_rect_on_screen() const {
    const auto client = client_rect();
    if (!client) {
        return std::nullopt;
    }
    const std::int32_t left = outer.left + border_width / 2;
    // The side border also counts as the bottom one, and the rest lies above the client: 39 - 16 /
    // 2 = 31, so a frame at (100, 100) has its client at (108, 131).
    const std::int32_t top = outer.top + border_height - border_width / 2;
    return Rect{left, top, left + client->width(), top + client->height()};
}

void FakeWindow::set_window_rect(const Rect& rect) {
    moves.push_back(rect);
    outer = rect;
}

// The request is recorded even when it fails, and a failure leaves the frame and the flag as they
// were.
bool FakeWindow::set_borderless_fullscreen(bool on) {
    fullscreen_requests.push_back(on);
    if (on) {
        if (fullscreen_fails) {
            return false;
        }
        windowed_ = outer;
        outer = screen;
    } else {
        outer = windowed_;
    }
    fullscreen = on;
    return true;
}

void FakeWindow::pump() {
    ++pump_calls;
    // The owner is the thread that constructed the window; a pump from another thread is counted
    // but delivers nothing.
    if (std::this_thread::get_id() != owner_) {
        return;
    }
    // Stops once an event destroys the window, leaving later events queued. Each event is copied
    // and popped before send, so a handler may queue more.
    while (!queued.empty() && exists_) {
        const WindowEvent event = queued.front();
        queued.pop_front();
        send(event);
    }
}

std::optional<Rect> FakeInput::cursor_clip() const {
    if (clip_read_fails) {
        return std::nullopt;
    }
    return clip ? *clip : screen;
}

void FakeInput::clip_cursor(const Rect& rect) {
    clip_calls.emplace_back(rect);
    clip = rect;
}

void FakeInput::release_cursor() {
    if (!release_throws.empty()) {
        // Thrown before anything changes: the clip stays and no call is recorded.
        throw std::runtime_error(release_throws);
    }
    clip_calls.emplace_back(std::nullopt);
    clip.reset();
}

bool FakePad::read(PadState& out) {
    ++reads;
    if (!connected) {
        return false;
    }
    out = state;
    return true;
}

bool FakePresenter::begin() {
    calls.push_back("begin");
    return available;
}

void FakePresenter::stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) {
    calls.push_back("blit");
    Blit b;
    // Copied, so the record outlives the caller's buffer.
    b.pixels.assign(pixels, pixels + std::size_t{width} * height);
    b.width = width;
    b.height = height;
    b.client = client;
    blits.push_back(std::move(b));
}

void FakePresenter::fill_rect(const Rect& rect, Rgb colour) {
    calls.push_back("fill");
    fills.push_back({rect, colour});
}

void FakePresenter::begin_text(std::int32_t height) {
    calls.push_back("begin_text");
    text_height_ = height;
}

void FakePresenter::draw_text(std::int32_t x, std::int32_t y, std::string_view text, Rgb colour) {
    calls.push_back("text");
    texts.push_back({x, y, std::string(text), colour, text_height_});
}

void FakePresenter::end_text() { calls.push_back("end_text"); }

void FakeClock::wait_until_ns(std::int64_t deadline) {
    waits.push_back(deadline);
    now = std::max(now, deadline);
}

void FakeSoundDevice::complete(std::size_t n) {
    for (; n > 0 && !pending_.empty(); --n) {
        slots_[pending_.front()].done = true;
        pending_.pop_front();
    }
}

std::size_t FakeSoundDevice::count(std::string_view kind) const {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [kind](const std::string& c) { return c.substr(0, c.find(' ')) == kind; }));
}

std::uint32_t FakeSoundDevice::open(std::uint32_t count) {
    calls.push_back("open");
    if (open_result != 0) {
        return open_result;
    }
    is_open = true;
    paused = false;
    slots_.assign(count, Slot{});
    pending_.clear();
    return 0;
}

std::uint32_t FakeSoundDevice::prepare(std::uint32_t block, const std::int16_t* samples, std::uint32_t bytes) {
    calls.push_back("prepare " + std::to_string(block));
    if (!is_open || block >= slots_.size()) {
        return sound_not_open;
    }
    // Reset before the scripted failure, so a failed prepare leaves the block neither prepared nor
    // done.
    slots_[block] = Slot{};
    if (prepare_result != 0) {
        return prepare_result;
    }
    slots_[block] = Slot{samples, bytes, true, false};
    return 0;
}

std::uint32_t FakeSoundDevice::write(std::uint32_t block) {
    calls.push_back("write " + std::to_string(block));
    if (!is_open || block >= slots_.size()) {
        return sound_not_open;
    }
    if (write_result != 0) {
        return write_result;
    }
    Slot& slot = slots_[block];
    if (!slot.prepared) {
        return sound_unprepared;
    }
    // prepare kept only the pointer, so the buffer must stay valid until here. The size is in
    // bytes, two per sample.
    played.insert(played.end(), slot.samples, slot.samples + slot.bytes / 2);
    pending_.push_back(block);
    return 0;
}

std::uint32_t FakeSoundDevice::unprepare(std::uint32_t block) {
    calls.push_back("unprepare " + std::to_string(block));
    if (!is_open || block >= slots_.size()) {
        return sound_not_open;
    }
    // A written block is refused until complete or reset takes it off the queue.
    if (std::find(pending_.begin(), pending_.end(), block) != pending_.end()) {
        return sound_still_playing;
    }
    slots_[block].prepared = false;
    return 0;
}

void FakeSoundDevice::pause() {
    calls.push_back("pause");
    paused = true;
}

void FakeSoundDevice::restart() {
    calls.push_back("restart");
    paused = false;
}

void FakeSoundDevice::reset() {
    calls.push_back("reset");
    complete_all();
}

void FakeSoundDevice::close() {
    calls.push_back("close");
    is_open = false;
    slots_.clear();
    pending_.clear();
}

FakePlatform::FakePlatform() { install_services({&window, &input, &presenter, &clock, &pad, &sound}); }

// Runs before the members are destroyed, so the installed pointers are withdrawn while the fakes
// still exist.
FakePlatform::~FakePlatform() { install_services({}); }

} // namespace mox::platform::fake
