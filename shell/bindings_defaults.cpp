// The bindings a fresh configuration starts with.
#include "shell/bindings.h"

#include <initializer_list>

namespace mox {
namespace {

template <typename Enum>
constexpr std::uint8_t u8(Enum e) {
    return static_cast<std::uint8_t>(e);
}

} // namespace

ControlBindings default_control_bindings() {
    using A = GameAction;
    using P = PadButton;
    ControlBindings b;
    auto key = [&b](A action, std::initializer_list<HostKeyCode> codes) {
        std::size_t n = 0;
        for (HostKeyCode code : codes) {
            b.keys[u8(action)][n++] = code;
        }
        b.key_counts[u8(action)] = static_cast<std::uint8_t>(n);
    };
    key(A::MoveForward, {23});            // w
    key(A::MoveBack, {19});               // s
    key(A::MoveLeft, {1});                // a
    key(A::MoveRight, {4});               // d
    key(A::Walk, {58});                   // left alt
    key(A::Sprint, {49});                 // space
    key(A::Jump, {54, 55});               // left shift, right shift
    key(A::EnterVehicle, {6, 50});        // f, enter
    key(A::Attack, {86});                 // left mouse button
    key(A::Aim, {87});                    // right mouse button
    key(A::CenterCamera, {8, 88});        // h, middle mouse button
    key(A::WeaponPrevious, {17, 62, 91}); // q, left arrow, wheel up
    key(A::WeaponNext, {5, 63, 92});      // e, right arrow, wheel down
    key(A::Up, {60});                     // up arrow
    key(A::Down, {61});                   // down arrow
    key(A::Pause, {51});                  // escape
    key(A::Camera, {22});                 // v
    key(A::Handbrake, {49});              // space

    auto pad = [&b](P button, std::initializer_list<A> actions) {
        std::size_t n = 0;
        for (A action : actions) {
            b.pad_actions[u8(button)][n++] = u8(action);
        }
        b.pad_counts[u8(button)] = static_cast<std::uint8_t>(n);
    };
    pad(P::PadA, {A::Sprint});
    pad(P::PadB, {A::Attack});
    pad(P::PadX, {A::Jump});
    pad(P::PadY, {A::EnterVehicle});
    pad(P::PadLeftShoulder, {A::CenterCamera});
    pad(P::PadRightShoulder, {A::Aim});
    pad(P::PadLeftTrigger, {A::MoveBack, A::CenterCamera});
    pad(P::PadRightTrigger, {A::MoveForward, A::Aim});
    pad(P::PadStart, {A::Pause});
    pad(P::PadBack, {A::Camera});
    pad(P::PadDpadUp, {A::Up});
    pad(P::PadDpadDown, {A::Down});
    pad(P::PadDpadLeft, {A::WeaponPrevious});
    pad(P::PadDpadRight, {A::WeaponNext});
    pad(P::PadLeftStickClick, {A::Down});
    // PadRightStickClick stays unbound.

    b.left_stick = StickMode::Move;
    b.right_stick = StickMode::Camera;
    return b;
}

} // namespace mox
