// XInput through the system folder: found under Wine, and reporting that no pad is connected.
#include "platform/win32/win32_pad.h"

#include <gtest/gtest.h>

namespace mox::platform::win32 {
namespace {

// Wine's ntdll exports wine_get_version and the one in Windows does not, so finding the export
// tells them apart.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32Pad, XInputComesFromTheSystemFolder) {
    const XInputGetStateFunction get_state = load_xinput_get_state();
    ASSERT_NE(get_state, nullptr);
    XINPUT_STATE state{};
    // Index 0 is the first of XInput's four controller slots.
    const DWORD result = get_state(0, &state);
    if (under_wine()) {
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)); // 1167
    } else {
        // On real Windows a pad may be plugged in, so both answers are right.
        EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_DEVICE_NOT_CONNECTED) << result;
    }
}

TEST(Win32Pad, NoPadReadsNothing) {
    if (!under_wine()) {
        GTEST_SKIP() << "a pad may be connected to this machine";
    }
    Win32Pad pad;
    PadState state;
    // A marker that would be lost if the failed read cleared or filled the state.
    state.buttons = 0x1234;
    EXPECT_FALSE(pad.read(state));
    EXPECT_EQ(state.buttons, 0x1234); // left alone
}

} // namespace
} // namespace mox::platform::win32
