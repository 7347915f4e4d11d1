#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <optional>

namespace mox::platform {

// The window messages the shell acts on, numbered as Win32 numbers them.
enum class WindowMessage : std::uint32_t {
    Destroy = 0x0002,
    Move = 0x0003,
    Size = 0x0005,
    Activate = 0x0006,
    Close = 0x0010,
    SetCursor = 0x0020,
    RawInput = 0x00FF,
    KeyDown = 0x0100,
    KeyUp = 0x0101,
    SysKeyDown = 0x0104,
    SysKeyUp = 0x0105,
    SysCommand = 0x0112,
    MouseWheel = 0x020A,
    CaptureChanged = 0x0231,
    ExitSizeMove = 0x0232,
};

// One message for the shell, with what the native event said.
struct WindowEvent {
    WindowMessage message = WindowMessage::Close;
    std::uint32_t key = 0;        // key messages: the virtual-key code (Windows numbering on every host)
    bool repeat = false;          // key messages: the key was down already (an auto-repeat)
    std::uint32_t command = 0;    // SysCommand: the system command (SC_KEYMENU is 0xF100)
    std::int32_t wheel_delta = 0; // MouseWheel: signed, 120 per notch
    std::int32_t dx = 0;          // RawInput: relative motion in device units
    std::int32_t dy = 0;
    bool absolute = false;    // RawInput: the device reports absolute positions (tablets, remote desktops)
    bool active = false;      // Activate: the window was activated
    bool minimised = false;   // Activate: the window is minimised
    bool over_client = false; // SetCursor: the cursor is over the client area
};

// What the shell did with a message: Default lets the host's default handling run (on Windows DefWindowProc,
// which turns Close into Destroy); Handled stops it.
enum class EventResult { Default, Handled };

// The shell's window procedure. It must not throw.
using WindowEventHandler = EventResult (*)(const WindowEvent& event) noexcept;

// The program's one top-level window, owned by the main thread.
class Window {
public:
    virtual ~Window() = default;

    // Creates the window, hidden, with an outer size of width x height; every message goes to handler. False when
    // no window can be made (no display).
    virtual bool create(std::uint32_t width, std::uint32_t height, WindowEventHandler handler) = 0;
    // The native handle (HWND, SDL_Window*), or null when there is no window.
    virtual void* native_handle() const = 0;

    // The outer frame in screen coordinates, and the client area (origin 0, 0); nothing when there is no window.
    virtual std::optional<Rect> window_rect() const = 0;
    virtual std::optional<Rect> client_rect() const = 0;
    // The client area in screen coordinates.
    virtual std::optional<Rect> client_rect_on_screen() const = 0;
    // The primary screen's size ({0, 0, 0, 0} when unknown) and its work area (the screen without task bars).
    virtual Rect screen_rect() const = 0;
    virtual Rect work_area() const = 0;

    // Moves and sizes the outer frame, without changing the z-order or activating the window.
    virtual void set_window_rect(const Rect& rect) = 0;
    // Borderless fullscreen over the whole monitor, or back to the windowed placement taken when it was entered.
    // False when entering fails (the state is then unchanged).
    virtual bool set_borderless_fullscreen(bool on) = 0;
    virtual void show() = 0;
    // Relative motion of the generic desktop mouse arrives as RawInput messages.
    virtual void register_raw_mouse() = 0;
    virtual bool is_foreground() const = 0;
    virtual bool is_minimised() const = 0;
    // The cursor is over this window's client area (the window under it is this one); false when it cannot be read.
    virtual bool cursor_over_client() const = 0;

    // Delivers every message queued for the calling thread and returns when none is left; never waits. On hosts
    // where only the main thread receives window events, other threads find nothing.
    virtual void pump() = 0;
};

} // namespace mox::platform
