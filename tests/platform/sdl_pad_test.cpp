// The SDL pad on a virtual game controller: SDL's buttons, triggers and sticks in the XInput layout, and a controller
// that comes and goes.
#include "platform/sdl/sdl_pad.h"

#include <gtest/gtest.h>

namespace mox::platform::sdl {
namespace {

// Runs against a controller that SDL itself simulates, so no hardware is needed. A test attaches
// it, sets raw joystick buttons and axes, and reads them back through SdlPad.
class SdlVirtualPad : public ::testing::Test {
protected:
    SdlVirtualPad() { initialised_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0; }
    // Also cleans up after a test that stopped at a failed assertion. The order matters: close the
    // joystick, detach its device, then leave the subsystem that owns both.
    ~SdlVirtualPad() override {
        if (joystick_ != nullptr) {
            SDL_JoystickClose(joystick_);
        }
        if (index_ >= 0) {
            SDL_JoystickDetachVirtual(index_);
        }
        if (initialised_) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
    }

    void attach() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With the full set of axes and buttons, the game controller enumerators can serve
        // directly as joystick indices in button() and axis().
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "MoxNative test pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    }
    void detach() {
        SDL_JoystickClose(joystick_);
        // Cleared, as is index_ below, so that the destructor does not close or detach a second
        // time.
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(index_);
        index_ = -1;
    }
    // Like an axis value, a button set here becomes visible at SDL's next joystick update.
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }

    bool initialised_ = false;
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(SdlVirtualPad, AControllerReadsInTheXInputLayout) {
    ASSERT_TRUE(initialised_) << SDL_GetError();
    SdlPad pad;
    PadState state;
    // A real controller may be plugged into the machine, and then a read can succeed before
    // attach().
    if (SDL_NumJoysticks() == 0) {
        EXPECT_FALSE(pad.read(state)); // nothing connected
    }
    attach();
    button(SDL_CONTROLLER_BUTTON_A, true);
    button(SDL_CONTROLLER_BUTTON_Y, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // SDL: up is negative
    axis(SDL_CONTROLLER_AXIS_RIGHTX, 1000);
    axis(SDL_CONTROLLER_AXIS_RIGHTY, 20000);
    // A raw axis runs from -32768 to 32767 but a trigger from 0 to 32767, so raw 0 becomes 16383,
    // and 16383 * 255 / 32767 is 127.
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0); // SDL's half-way trigger
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    ASSERT_TRUE(pad.read(state));
    EXPECT_EQ(state.buttons, pad_bits::a | pad_bits::y | pad_bits::dpad_left | pad_bits::back | pad_bits::right_thumb |
                                 pad_bits::left_shoulder);
    EXPECT_EQ(state.thumb_lx, -32768);
    // The Y axis changes sign, and 32768 does not fit in 16 bits, so the lowest value becomes
    // 32767.
    EXPECT_EQ(state.thumb_ly, 32767);
    EXPECT_EQ(state.thumb_rx, 1000);
    EXPECT_EQ(state.thumb_ry, -20000);
    EXPECT_EQ(state.left_trigger, 127); // SDL gives 16383
    EXPECT_EQ(state.right_trigger, 255);

    detach();
    // Holds as well when another controller is still connected and answers the read.
    EXPECT_FALSE(pad.read(state) && SDL_NumJoysticks() == 0);
    attach(); // a new controller is found
    button(SDL_CONTROLLER_BUTTON_B, true);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 12345);
    ASSERT_TRUE(pad.read(state));
    // Only B: the buttons held on the first controller must not carry over.
    EXPECT_EQ(state.buttons, pad_bits::b);
    EXPECT_EQ(state.thumb_lx, 12345);
}

TEST(SdlPadScale, TriggersAndStickY) {
    EXPECT_EQ(xinput_trigger(0), 0);
    // Negative input counts as released.
    EXPECT_EQ(xinput_trigger(-5), 0);
    EXPECT_EQ(xinput_trigger(32767), 255);
    // 8224 * 255 / 32767 is just over 64.
    EXPECT_EQ(xinput_trigger(8224), 64);
    EXPECT_EQ(xinput_stick_y(-32768), 32767);
    EXPECT_EQ(xinput_stick_y(32767), -32767);
    EXPECT_EQ(xinput_stick_y(0), 0);
}

} // namespace
} // namespace mox::platform::sdl
