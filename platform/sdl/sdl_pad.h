#pragma once

#include "platform/pad.h"

#include <SDL2/SDL.h>

namespace mox::platform::sdl {

// The first game controller SDL knows, in the XInput layout: SDL's buttons by their place (south A, east B, west X,
// north Y), triggers scaled to 0..255 and the sticks' Y axes turned to point up. The game controller subsystem
// starts on the first read and stays up until exit; a controller that goes away is replaced by the next one found.
class SdlPad final : public Pad {
public:
    bool read(PadState& state) override;

private:
    bool tried_ = false;
    bool ready_ = false;
    SDL_GameController* controller_ = nullptr;
};

// The XInput-layout reading of a controller, from SDL's state.
PadState xinput_layout_of(SDL_GameController* controller);

// An SDL trigger (0..32767) as an XInput trigger (0..255), and an SDL stick Y (down positive) as an XInput one.
std::uint8_t xinput_trigger(Sint16 value);
std::int16_t xinput_stick_y(Sint16 value);

} // namespace mox::platform::sdl
