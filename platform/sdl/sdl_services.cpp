/*
 * Creates the SDL-based services as function-local statics on the first call and returns pointers
 * to the same six objects each time; the statics own them, so callers must not delete them.
 */
#include "platform/sdl/posix_clock.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_pad.h"
#include "platform/sdl/sdl_presenter.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/sdl_window.h"
#include "platform/services.h"

namespace mox::platform {

Services native_services() {
    static sdl::SdlWindow window;
    static sdl::SdlInput input;
    static sdl::SdlPresenter presenter;
    static sdl::PosixClock clock;
    static sdl::SdlPad pad;
    static sdl::SdlSound sound;
    return Services{&window, &input, &presenter, &clock, &pad, &sound};
}

} // namespace mox::platform
