// The present step: which buffer is the picture, the GPU frame's holding window, the direct, readback and guest-buffer
// paths and their lines.
#include "ge/ge_list_job.h"
#include "ge/ge_worker.h"
#include "hle/kernel/present_step.h"
#include "platform/fake/fake_platform.h"
#include "runtime/runtime.h"
#include "shell/config.h"
#include "shell/gdi_present.h"
#include "shell/main_window.h"
#include "tests/hle/present_fakes.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mox::test {
namespace {

// The two buffers lie 0x88000 bytes apart, which is 512 x 272 pixels of 4 bytes, so a picture at
// render_target starts just past the one at display_fb.
constexpr std::uint32_t display_fb = 0x04000000;
constexpr std::uint32_t render_target = 0x04088000;

// The mode is fixed at 480 x 272 with a stride of 512; only the address and the size the game
// asked for vary. Passing 0, 0 for that size means no usable game size, as 0 lies below both lower
// limits tested below.
PresentRequest request_of(std::uint32_t fb, std::uint32_t words_width, std::uint32_t words_height) {
    PresentRequest r;
    r.vblank = 1;
    r.framebuffer_address = fb;
    r.stride = 512;
    r.pixel_format = 3;
    r.width = 480;
    r.height = 272;
    r.game_render_width = words_width;
    r.game_render_height = words_height;
    return r;
}

// Three conditions put a render target in place of the display buffer: it is allowed, its stride
// is not 0, and it lies at another address. Then the game's size counts if its width is from 240
// up to the target's stride and its height from 136 to 512; otherwise the mode's 480 x 272 is
// kept.
TEST(PresentPicture, BufferAndSize) {
    struct Case {
        const char* what;
        PresentRequest request;
        std::uint32_t rt, rt_stride;
        bool allowed;
        PictureChoice picture;
    };
    // In the two rows where the target is the display buffer, the target's stride is 256 and the
    // request's 512, so the expected 512 shows which source was used. 0x44088000 and 0x04088000
    // differ only in the bit 0x40000000: the comparison ignores it, but the chosen address keeps
    // it.
    const Case cases[] = {
        {"no render target",
         request_of(display_fb, 480, 272),
         render_target,
         0,
         true,
         {display_fb, 512, 480, 272, false}},
        {"a render target elsewhere at the game's size",
         request_of(display_fb, 480, 272),
         render_target,
         512,
         true,
         {render_target, 512, 480, 272, true}},
        {"the game's size at its limits",
         request_of(display_fb, 240, 512),
         render_target,
         256,
         true,
         {render_target, 256, 240, 512, true}},
        {"a game width below 240 takes the mode's size",
         request_of(display_fb, 200, 272),
         render_target,
         512,
         true,
         {render_target, 512, 480, 272, true}},
        {"a game width above the stride",
         request_of(display_fb, 600, 272),
         render_target,
         512,
         true,
         {render_target, 512, 480, 272, true}},
        {"a game height below 136",
         request_of(display_fb, 480, 135),
         render_target,
         512,
         true,
         {render_target, 512, 480, 272, true}},
        {"a game height above 512",
         request_of(display_fb, 480, 513),
         render_target,
         512,
         true,
         {render_target, 512, 480, 272, true}},
        {"the render target is the display buffer",
         request_of(render_target, 320, 200),
         render_target,
         256,
         true,
         {render_target, 512, 480, 272, false}},
        {"the display buffer through the uncached mirror",
         request_of(0x44088000, 320, 200),
         render_target,
         256,
         true,
         {0x44088000, 512, 480, 272, false}},
        {"render targets switched off",
         request_of(display_fb, 480, 272),
         render_target,
         512,
         false,
         {display_fb, 512, 480, 272, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureChoice p = choose_picture(c.request, c.rt, c.rt_stride, c.allowed);
        EXPECT_EQ(p.address, c.picture.address);
        EXPECT_EQ(p.stride, c.picture.stride);
        EXPECT_EQ(p.width, c.picture.width);
        EXPECT_EQ(p.height, c.picture.height);
        EXPECT_EQ(p.render_target, c.picture.render_target);
    }
}

// Runs present_frame against the fake platform and the scripted renderer. Tests set the renderer's
// answers, call present and then count blits by width, which tells the picture's source: 2 for the
// readback, 480 for the guest buffer.
class PresentStep : public ::testing::Test {
protected:
    PresentStep() : rt_(0x2000000) {
        // The present step, the window, the GDI path and the config keep their state outside the
        // fixture, so each test has to start by putting them back. The window is created last,
        // after the config is reset and with fake_ already built, as members are constructed
        // before this body runs.
        present_step_state() = PresentStepState{};
        reset_main_window_state();
        reset_gdi_present_state();
        get_config() = Config{};
        create_main_window();
        // Two pixels of four bytes, 2 x 1 x 4 = 8: the first has colour, the second is black with
        // its last byte at 255.
        renderer_.readback_bytes = {1, 2, 3, 255, 0, 0, 0, 255};
        renderer_.readback_width = 2;
        renderer_.readback_height = 1;
    }
    // This body runs before the members are destroyed, so the window state is dropped while the
    // fake platform still exists.
    ~PresentStep() override { reset_main_window_state(); }

    // One present per vertical blank, 34 ms apart so that the GDI throttle lets each through.
    std::string present(int count) {
        ::testing::internal::CaptureStderr();
        // vblank_ is kept between calls, so the numbers in the lines run on through a test;
        // present(7) in a new fixture covers vblanks 1 to 7.
        for (int i = 0; i < count; ++i) {
            fake_.clock.advance(34'000'000);
            PresentRequest r = request_of(display_fb, 0, 0);
            r.vblank = ++vblank_;
            present_frame(rt_, r);
        }
        return ::testing::internal::GetCapturedStderr();
    }

    // Blits of the readback image (2 x 1) and of the guest buffer (480 x 272).
    int blits_of(std::uint32_t width) const {
        // The comparison adds 1 for a match and 0 otherwise.
        int n = 0;
        for (const auto& b : fake_.presenter.blits) {
            n += b.width == width;
        }
        return n;
    }

    // Declared ahead of the other members, so the variables are unset before the platform,
    // renderer and runtime are built, and restored after those are gone.
    orvix::test::ScopedEnv diag_{"MOX_PRESENT_DIAG", std::nullopt};
    orvix::test::ScopedEnv scale_{"MOX_WINDOW_SCALE", std::nullopt};
    platform::fake::FakePlatform fake_;
    FakeRenderer renderer_;
    orvix::Runtime rt_;
    std::uint64_t vblank_ = 0;
};

// Only vblank 1 has a new frame; the script then runs out and end_frame answers false. Vblanks 2
// to 5 repeat the readback, and 6 and 7 draw the guest buffer, giving 5 and 2 blits.
TEST_F(PresentStep, AGpuFrameIsHeldForFourPresentsThenTheGuestBufferIsShown) {
    renderer_.native = true;
    renderer_.frames = {true};
    const std::string err = present(7);
    EXPECT_EQ(blits_of(2), 5); // the shown frame and four held ones, from the readback
    EXPECT_EQ(renderer_.frames_marked, 5);
    EXPECT_EQ(blits_of(480), 2);
    // The stop line comes once, at the change to the guest buffer, while the missed count starts
    // at 1 there and goes on. Held presents do not count as missed.
    EXPECT_EQ(err, "[present] gpu frame stopped, falling back to the guest buffer vblank=6\n"
                   "[present] no gpu frame shown missed=1 ready=0 holding=0 vblank=6\n"
                   "[present] no gpu frame shown missed=2 ready=0 holding=0 vblank=7\n");
    EXPECT_EQ(renderer_.display_address, display_fb);
    EXPECT_EQ(renderer_.display_width, 480u);
    EXPECT_EQ(renderer_.display_height, 272u);
}

// New frames come at vblanks 1 and 5. The first window ends at 5, so the readback at 6 to 9 is
// owed to the second; without a restart vblank 6 would draw the guest buffer.
TEST_F(PresentStep, ANewGpuFrameRestartsTheHoldingWindow) {
    renderer_.native = true;
    renderer_.frames = {true, false, false, false, true, false, false, false, false};
    const std::string err = present(9);
    EXPECT_EQ(blits_of(2), 9);
    EXPECT_EQ(err, "");
}

// A frame is ready and the window is open, yet there are no pixels to draw. The present counts as
// missed and the frame is not marked as shown: the mark follows what was drawn, not end_frame's
// answer.
TEST_F(PresentStep, AnEmptyReadbackFallsBackToTheGuestBuffer) {
    renderer_.native = true;
    renderer_.readback_bytes.clear();
    renderer_.frames = {true};
    const std::string err = present(1);
    EXPECT_EQ(blits_of(480), 1);
    EXPECT_EQ(renderer_.frames_marked, 0);
    EXPECT_EQ(err, "[present] no gpu frame shown missed=1 ready=1 holding=1 vblank=1\n");
}

// With direct presentation each of the 8 presents is marked as shown, even after the window closes
// at vblank 6. The stop line still appears then, but no missed line does.
TEST_F(PresentStep, DirectPresentsDrawNothingWithGdi) {
    renderer_.direct = true;
    renderer_.native = true;
    renderer_.frames = {true};
    const std::string err = present(8); // past the end of the holding window too
    EXPECT_TRUE(fake_.presenter.calls.empty());
    EXPECT_EQ(renderer_.frames_marked, 8);
    EXPECT_EQ(err, "[present] gpu frame stopped, falling back to the guest buffer vblank=6\n");
}

TEST_F(PresentStep, WithoutANativeRendererEveryPresentDrawsTheGuestBuffer) {
    renderer_.frames = {true}; // a shown frame without the native backend still draws the guest buffer
    const std::string err = present(600);
    EXPECT_EQ(blits_of(480), 600);
    // Keeps just the missed-frame lines, cut from "missed=" on, so other output does not affect
    // the comparison.
    std::istringstream lines(err);
    std::vector<std::string> missed;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[present] no gpu frame shown", 0) == 0) {
            missed.push_back(line.substr(line.find("missed=")));
        }
    }
    // The first five misses are written, then each 300th. Ready is 1 only for the scripted frame,
    // and holding stays 1 through vblank 5, so the window runs even when its frame is not drawn.
    EXPECT_EQ(missed, (std::vector<std::string>{
                          "missed=1 ready=1 holding=1 vblank=1", "missed=2 ready=0 holding=1 vblank=2",
                          "missed=3 ready=0 holding=1 vblank=3", "missed=4 ready=0 holding=1 vblank=4",
                          "missed=5 ready=0 holding=1 vblank=5", "missed=300 ready=0 holding=0 vblank=300",
                          "missed=600 ready=0 holding=0 vblank=600"}));
}

// The flag is global and set by hand here. It is cleared although end_frame, with an empty script,
// answers false.
TEST_F(PresentStep, EndingTheFrameClearsTheListFlag) {
    list_ran_this_frame.store(true);
    present(1);
    EXPECT_FALSE(list_ran_this_frame.load());
    EXPECT_EQ(renderer_.end_frames, 1);
}

// This variable overrides the fixture's unset diag_ and puts that state back when the test ends.
TEST_F(PresentStep, DiagnosticLinesWhenAsked) {
    orvix::test::ScopedEnv diag("MOX_PRESENT_DIAG", std::string("1"));
    renderer_.direct = true;
    const std::string err = present(240);
    // The buffer line once (the address never changes); the statistics every 120 presents, with the readback's
    // pixels that are not black (the second one is).
    EXPECT_EQ(err, "[present] buffer=0x04000000 stride=512 display_fb=0x04000000 render_target=0x04000000\n"
                   "[present] gpu=120 software=0 direct=1 readback_bytes=8 non_black=1\n"
                   "[present] gpu=240 software=0 direct=1 readback_bytes=8 non_black=1\n");
}

// Calls the job directly, with the count raised beforehand as if one present were queued; the job
// itself takes it from 1 to 0.
TEST_F(PresentStep, TheJobLowersThePendingCount) {
    renderer_.direct = true;
    present_pending.store(1);
    present_job(rt_, request_of(display_fb, 0, 0));
    EXPECT_EQ(present_pending.load(), 0u);
}

} // namespace
} // namespace mox::test
