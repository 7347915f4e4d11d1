/*
 * Builds the Win32 set of services as function-local statics, so the pointers handed out stay
 * valid after the call and repeated calls return the same objects.
 */
#include "platform/services.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_pad.h"
#include "platform/win32/win32_presenter.h"
#include "platform/win32/win32_sound.h"
#include "platform/win32/win32_window.h"

namespace mox::platform {

Services native_services() {
    static win32::Win32Input input;
    static win32::Win32Presenter presenter;
    static win32::Win32Clock clock;
    static win32::Win32Pad pad;
    static win32::Win32Sound sound;
    return Services{&win32::the_window(), &input, &presenter, &clock, &pad, &sound};
}

} // namespace mox::platform
