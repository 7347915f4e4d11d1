#pragma once

#include "platform/pad.h"

#include <windows.h>

#include <xinput.h>

namespace mox::platform::win32 {

using XInputGetStateFunction = DWORD(WINAPI*)(DWORD user_index, XINPUT_STATE* state);

// XInputGetState of the first of "xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll" that loads from the system
// folder and exports it; null when none does. Never loads a library from the program's folder or the current one.
XInputGetStateFunction load_xinput_get_state();

// Pad 0 through XInput; the library is looked up once, on the first read, and stays loaded.
class Win32Pad final : public Pad {
public:
    bool read(PadState& state) override;
};

} // namespace mox::platform::win32
