#pragma once

#include "platform/clock.h"
#include "platform/input_state.h"
#include "platform/pad.h"
#include "platform/presenter_2d.h"
#include "platform/sound_device.h"
#include "platform/window.h"

namespace mox::platform {

// The host services the program runs on: the native ones (Win32 on Windows, SDL2 on Linux) unless others were
// installed (the tests' fakes).
struct Services {
    Window* window = nullptr;
    InputState* input = nullptr;
    Presenter2D* presenter = nullptr;
    Clock* clock = nullptr;
    Pad* pad = nullptr;
    SoundDevice* sound = nullptr;
};

// This host's implementation, made on first use and kept for the process.
Services native_services();

// Replaces the services; a null member keeps the native one. Install before any other thread uses them.
void install_services(const Services& services);

Window& window();
InputState& input();
Presenter2D& presenter();
Clock& clock();
Pad& pad();
SoundDevice& sound();

} // namespace mox::platform
