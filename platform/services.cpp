/*
 * Hands out the six host services through atomic slots, one per service. The accessors at the end
 * go through pick, which returns the installed object or, when its slot is null, the native one.
 * install_services only fills slots, so it does not cause the native set to be built.
 */
#include "platform/services.h"

#include <atomic>

namespace mox::platform {

namespace {

struct Installed {
    std::atomic<Window*> window{nullptr};
    std::atomic<InputState*> input{nullptr};
    std::atomic<Presenter2D*> presenter{nullptr};
    std::atomic<Clock*> clock{nullptr};
    std::atomic<Pad*> pad{nullptr};
    std::atomic<SoundDevice*> sound{nullptr};
};

Installed& installed() {
    static Installed s;
    return s;
}

// Built by the first lookup that finds a null slot; while all six slots are filled, pick does not
// come here.
const Services& native() {
    static const Services s = native_services();
    return s;
}

template <typename T>
T& pick(std::atomic<T*>& slot, T* Services::*member) {
    // Pairs with the release stores in install_services: a thread that sees the pointer also sees
    // the object's state from before it was installed.
    T* p = slot.load(std::memory_order_acquire);
    return p != nullptr ? *p : *(native().*member);
}

} // namespace

void install_services(const Services& services) {
    Installed& s = installed();
    // Null overwrites an earlier installation too, which puts that service back on the native
    // object.
    s.window.store(services.window, std::memory_order_release);
    s.input.store(services.input, std::memory_order_release);
    s.presenter.store(services.presenter, std::memory_order_release);
    s.clock.store(services.clock, std::memory_order_release);
    s.pad.store(services.pad, std::memory_order_release);
    s.sound.store(services.sound, std::memory_order_release);
}

Window& window() { return pick(installed().window, &Services::window); }
InputState& input() { return pick(installed().input, &Services::input); }
Presenter2D& presenter() { return pick(installed().presenter, &Services::presenter); }
Clock& clock() { return pick(installed().clock, &Services::clock); }
Pad& pad() { return pick(installed().pad, &Services::pad); }
SoundDevice& sound() { return pick(installed().sound, &Services::sound); }

} // namespace mox::platform
