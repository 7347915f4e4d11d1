/*
 * Reads one game controller through SDL and converts it to the XInput layout. A read starts the
 * subsystem once, drops a controller that was unplugged, looks for another when none is held, then
 * refreshes SDL's state and converts it. When no controller can be read the caller's state is left
 * untouched and the result is false.
 */
#include "platform/sdl/sdl_pad.h"

namespace mox::platform::sdl {

namespace {

struct ButtonPair {
    SDL_GameControllerButton button;
    std::uint16_t bit;
};

constexpr ButtonPair buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, pad_bits::dpad_up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pad_bits::dpad_down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pad_bits::dpad_left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pad_bits::dpad_right},
    {SDL_CONTROLLER_BUTTON_START, pad_bits::start},
    {SDL_CONTROLLER_BUTTON_BACK, pad_bits::back},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, pad_bits::left_thumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, pad_bits::right_thumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pad_bits::left_shoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pad_bits::right_shoulder},
    {SDL_CONTROLLER_BUTTON_A, pad_bits::a},
    {SDL_CONTROLLER_BUTTON_B, pad_bits::b},
    {SDL_CONTROLLER_BUTTON_X, pad_bits::x},
    {SDL_CONTROLLER_BUTTON_Y, pad_bits::y},
};

// Tries the devices in SDL's index order and passes over joysticks without a controller mapping
// and controllers that fail to open. The caller owns the returned handle and must close it.
SDL_GameController* open_first_controller() {
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (SDL_IsGameController(i)) {
            if (SDL_GameController* controller = SDL_GameControllerOpen(i)) {
                return controller;
            }
        }
    }
    return nullptr;
}

} // namespace

// Adding 16383, half the divisor, rounds to nearest: 32767 gives 255, and 16384 gives 4194303 /
// 32767 = 128. Zero and negative values give 0.
std::uint8_t xinput_trigger(Sint16 value) {
    return value <= 0 ? 0 : static_cast<std::uint8_t>((static_cast<std::int32_t>(value) * 255 + 16383) / 32767);
}

// Negating -32768 would give 32768, which does not fit in 16 bits, so that end is clamped to
// 32767.
std::int16_t xinput_stick_y(Sint16 value) { return static_cast<std::int16_t>(value == -32768 ? 32767 : -value); }

PadState xinput_layout_of(SDL_GameController* controller) {
    PadState state;
    for (const ButtonPair& b : buttons) {
        if (SDL_GameControllerGetButton(controller, b.button) != 0) {
            state.buttons |= b.bit;
        }
    }
    state.left_trigger = xinput_trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.right_trigger = xinput_trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.thumb_lx = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    state.thumb_ly = xinput_stick_y(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    state.thumb_rx = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    state.thumb_ry = xinput_stick_y(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    return state;
}

bool SdlPad::read(PadState& state) {
    if (!tried_) {
        // Set before the attempt, so a failed start is remembered and later reads return false
        // without trying again.
        tried_ = true;
        ready_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    if (!ready_) {
        return false;
    }
    // Clearing the handle here lets the search below pick up a replacement within the same read.
    if (controller_ != nullptr && !SDL_GameControllerGetAttached(controller_)) {
        SDL_GameControllerClose(controller_);
        controller_ = nullptr;
    }
    if (controller_ == nullptr) {
        controller_ = open_first_controller();
        if (controller_ == nullptr) {
            return false;
        }
    }
    SDL_GameControllerUpdate(); // also when no window pumps SDL's events
    state = xinput_layout_of(controller_);
    return true;
}

} // namespace mox::platform::sdl
