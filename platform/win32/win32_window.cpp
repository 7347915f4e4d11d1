/*
 * Wraps one USER32 top-level window and turns its native messages into WindowEvents for a single
 * handler. window_proc gets no object pointer, so it goes through the_window(); handle() then
 * translates the message, calls the handler and either stops there or falls back to
 * DefWindowProcW. create must come first, because the geometry, fullscreen and cursor methods work
 * on the hwnd_ it stores, and WM_DESTROY sets that back to null. pump delivers queued messages,
 * while calls such as SetWindowPos can enter the handler directly.
 */
#include "platform/win32/win32_window.h"

namespace mox::platform::win32 {

namespace {

constexpr const wchar_t* class_name = L"MoxNativeWindow";
constexpr const wchar_t* caption = L"MoxNative - Brinevale";
constexpr UINT raw_input_header_size = 24;
constexpr UINT raw_input_buffer_size = 256;
constexpr LONG_PTR windowed_frame_bits = 0x80CF0000; // WS_POPUP | WS_OVERLAPPEDWINDOW
// The 32-bit complement of windowed_frame_bits (0x80CF0000 ^ 0xFFFFFFFF), so masking with it drops
// WS_POPUP and the frame styles and keeps bits such as WS_VISIBLE.
constexpr LONG_PTR fullscreen_kept_bits = 0x7F30FFFF;

Rect to_rect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

WindowEvent key_event(WindowMessage message, WPARAM wparam, LPARAM lparam) {
    WindowEvent event;
    event.message = message;
    event.key = static_cast<std::uint32_t>(wparam);
    // Bit 30 of lparam is the key's previous state: 0x40000001 gives true, 0x00000001 false.
    // Windows sets it on every key-up, so repeat tells something only for key-down messages.
    event.repeat = ((static_cast<std::uint64_t>(lparam) >> 30) & 1) != 0;
    return event;
}

// The mouse motion of one WM_INPUT message; false when it is not a mouse's or cannot be read whole.
bool read_raw_mouse(LPARAM lparam, WindowEvent& event) {
    UINT size = 0;
    const auto handle = reinterpret_cast<HRAWINPUT>(lparam);
    // With a null buffer the call returns 0 and only reports the needed size, which is checked
    // against the fixed buffer before anything is copied.
    if (GetRawInputData(handle, RID_INPUT, nullptr, &size, raw_input_header_size) != 0 || size == 0 ||
        size > raw_input_buffer_size) {
        return false;
    }
    // RAWINPUT holds handles and is read in place through a cast, so the bytes need 8-byte
    // alignment.
    alignas(8) BYTE buffer[raw_input_buffer_size];
    if (GetRawInputData(handle, RID_INPUT, buffer, &size, raw_input_header_size) != size) {
        return false;
    }
    const auto* input = reinterpret_cast<const RAWINPUT*>(buffer);
    if (input->header.dwType != RIM_TYPEMOUSE) {
        return false;
    }
    event.message = WindowMessage::RawInput;
    event.dx = input->data.mouse.lLastX;
    event.dy = input->data.mouse.lLastY;
    event.absolute = (input->data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) != 0;
    return true;
}

} // namespace

Win32Window& the_window() {
    static Win32Window w;
    return w;
}

LRESULT CALLBACK Win32Window::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return the_window().handle(window, message, wparam, lparam);
}

LRESULT Win32Window::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowEvent event;
    switch (message) {
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
    case WM_EXITSIZEMOVE:
    case WM_CAPTURECHANGED: event.message = static_cast<WindowMessage>(message); break;
    case WM_ACTIVATE:
        event.message = WindowMessage::Activate;
        event.active = LOWORD(wparam) != WA_INACTIVE;
        event.minimised = HIWORD(wparam) != 0;
        break;
    case WM_SETCURSOR:
        event.message = WindowMessage::SetCursor;
        event.over_client = LOWORD(lparam) == HTCLIENT;
        break;
    case WM_INPUT:
        if (read_raw_mouse(lparam, event) && handler_ != nullptr) {
            handler_(event);
        }
        // WM_INPUT goes to the default procedure whatever the handler returned, because
        // DefWindowProcW does the system's cleanup for the input.
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: event = key_event(static_cast<WindowMessage>(message), wparam, lparam); break;
    case WM_SYSCOMMAND:
        event.message = WindowMessage::SysCommand;
        event.command = static_cast<std::uint32_t>(wparam);
        break;
    case WM_MOUSEWHEEL:
        event.message = WindowMessage::MouseWheel;
        // The high word is signed: 0xFF88 becomes -120, one notch towards the user, where an
        // unsigned read would give 65416.
        event.wheel_delta = static_cast<SHORT>(HIWORD(wparam));
        break;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
    const EventResult result = handler_ != nullptr ? handler_(event) : EventResult::Default;
    // Cleared only after the handler ran, so the handler can still use hwnd() during Destroy;
    // later queries see null and report no window.
    if (message == WM_DESTROY) {
        hwnd_.store(nullptr);
    }
    if (result == EventResult::Handled) {
        // For WM_SETCURSOR, TRUE halts further processing, so a cursor set by the handler stays;
        // the other messages here report completion with 0.
        return message == WM_SETCURSOR ? TRUE : 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::create(std::uint32_t width, std::uint32_t height, WindowEventHandler handler) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = 0;
    wc.lpfnWndProc = &Win32Window::window_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc); // a class left from an earlier registration serves as well
    handler_ = handler;    // messages arrive during creation
    HWND window =
        CreateWindowExW(0, class_name, caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        static_cast<int>(width), static_cast<int>(height), nullptr, nullptr, instance, nullptr);
    // Until this store hwnd() is null, so handler calls made during a first creation cannot count
    // on it.
    hwnd_.store(window);
    return window != nullptr;
}

std::optional<Rect> Win32Window::window_rect() const {
    RECT r;
    if (hwnd() == nullptr || !GetWindowRect(hwnd(), &r)) {
        return std::nullopt;
    }
    return to_rect(r);
}

std::optional<Rect> Win32Window::client_rect() const {
    RECT r;
    if (hwnd() == nullptr || !GetClientRect(hwnd(), &r)) {
        return std::nullopt;
    }
    return to_rect(r);
}

std::optional<Rect> Win32Window::client_rect_on_screen() const {
    RECT r;
    if (hwnd() == nullptr || !GetClientRect(hwnd(), &r)) {
        return std::nullopt;
    }
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ClientToScreen(hwnd(), &corners[0]);
    ClientToScreen(hwnd(), &corners[1]);
    return Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

Rect Win32Window::screen_rect() const {
    return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

Rect Win32Window::work_area() const {
    RECT r;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) {
        return to_rect(r);
    }
    return screen_rect();
}

void Win32Window::set_window_rect(const Rect& rect) {
    SetWindowPos(hwnd(), nullptr, rect.left, rect.top, rect.width(), rect.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Win32Window::set_borderless_fullscreen(bool on) {
    HWND window = hwnd();
    if (window == nullptr) {
        return false;
    }
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    if (on) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(WINDOWPLACEMENT); // 44
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(MONITORINFO); // 40
        if (!GetWindowPlacement(window, &placement) ||
            !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
            return false;
        }
        // Taken before the style and size change, so it holds the placement the window had on
        // entry. Both queries have succeeded by here, so a failed entry has changed nothing.
        saved_placement_ = placement;
        SetWindowLongPtrW(window, GWL_STYLE, (style & ~windowed_frame_bits) | static_cast<LONG_PTR>(WS_POPUP));
        const RECT& m = monitor.rcMonitor;
        // rcMonitor includes the task bar area, unlike the work area. The size is right minus left
        // because a second monitor may span 1920 to 3840, which is 1920 wide.
        SetWindowPos(window, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
        return true;
    }
    SetWindowLongPtrW(window, GWL_STYLE, (style & fullscreen_kept_bits) | WS_OVERLAPPEDWINDOW);
    SetWindowPlacement(window, &saved_placement_);
    // Moves and sizes nothing; SWP_FRAMECHANGED makes Windows recalculate the frame for the style
    // set above, which it otherwise keeps cached.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    return true;
}

void Win32Window::show() { ShowWindow(hwnd(), SW_SHOW); }

void Win32Window::register_raw_mouse() {
    RAWINPUTDEVICE device{};
    device.usUsagePage = 1; // generic desktop
    device.usUsage = 2;     // mouse
    device.dwFlags = 0;
    device.hwndTarget = hwnd();
    RegisterRawInputDevices(&device, 1, sizeof(device));
}

bool Win32Window::is_foreground() const { return hwnd() != nullptr && GetForegroundWindow() == hwnd(); }

bool Win32Window::is_minimised() const { return hwnd() != nullptr && IsIconic(hwnd()); }

bool Win32Window::cursor_over_client() const {
    HWND window = hwnd();
    POINT p;
    RECT client;
    // The order matters: WindowFromPoint needs screen coordinates, and ScreenToClient then
    // rewrites p for the test against client. Another window covering this one at the cursor makes
    // the result false.
    if (window == nullptr || !GetCursorPos(&p) || WindowFromPoint(p) != window || !GetClientRect(window, &client) ||
        !ScreenToClient(window, &p)) {
        return false;
    }
    return PtInRect(&client, p) != 0;
}

void Win32Window::pump() {
    MSG msg;
    // The null window filter takes messages for any window of this thread, not just this one.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace mox::platform::win32
