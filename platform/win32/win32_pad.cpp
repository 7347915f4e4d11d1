/*
 * Reads the first XInput controller through a function pointer found at run time, so the program
 * starts even where no XInput library is present. Win32Pad::read keeps the result of
 * load_xinput_get_state, including a null one, and then reports no pad on every call.
 */
#include "platform/win32/win32_pad.h"

#include <initializer_list>

namespace mox::platform::win32 {

XInputGetStateFunction load_xinput_get_state() {
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
        HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            continue;
        }
        // On success the module is deliberately not freed: the returned pointer is valid only
        // while it stays loaded.
        if (FARPROC entry = GetProcAddress(module, "XInputGetState")) {
            return reinterpret_cast<XInputGetStateFunction>(reinterpret_cast<void*>(entry));
        }
        FreeLibrary(module);
    }
    return nullptr;
}

bool Win32Pad::read(PadState& state) {
    static const XInputGetStateFunction get_state = load_xinput_get_state();
    XINPUT_STATE native{};
    // On failure state is left untouched, so the caller must check the result before using it.
    if (get_state == nullptr || get_state(0, &native) != ERROR_SUCCESS) {
        return false;
    }
    const XINPUT_GAMEPAD& pad = native.Gamepad;
    state.buttons = pad.wButtons;
    state.left_trigger = pad.bLeftTrigger;
    state.right_trigger = pad.bRightTrigger;
    state.thumb_lx = pad.sThumbLX;
    state.thumb_ly = pad.sThumbLY;
    state.thumb_rx = pad.sThumbRX;
    state.thumb_ry = pad.sThumbRY;
    return true;
}

} // namespace mox::platform::win32
