// The GDI-path presenters against the fake platform: pixel conversions, the throttle, the checked guest range, the
// readback size and the overlays.
#include "platform/fake/fake_platform.h"
#include "runtime/guest_memory.h"
#include "shell/config.h"
#include "shell/gdi_present.h"
#include "shell/main_window.h"
#include "shell/settings_overlay.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <vector>

namespace mox {
namespace {

// Guest address where most tests here place their picture. It lies apart from guest RAM, which
// starts at 0x08000000, so the range checks for both areas can be tried.
constexpr std::uint32_t edram = 0x04000000;
// One millisecond in the fake clock's nanoseconds: 34 * ms advances it by 34,000,000.
constexpr std::int64_t ms = 1'000'000;

// A shown pixel split into channels, so that a failed comparison tells which channel is off.
struct Bgr {
    std::uint32_t red, green, blue;
    bool operator==(const Bgr&) const = default;
};

// Unpacks 0x00RRGGBB: 0x0A141E gives red 10, green 20, blue 30. The top byte is ignored, so tests
// that care about it compare the raw value instead.
Bgr channels(std::uint32_t bgrx) { return Bgr{(bgrx >> 16) & 0xFF, (bgrx >> 8) & 0xFF, bgrx & 0xFF}; }

// googletest finds this through the argument's namespace when an expectation fails; without it the
// struct would be printed as raw bytes.
void PrintTo(const Bgr& c, std::ostream* os) { *os << "(" << c.red << ", " << c.green << ", " << c.blue << ")"; }

// The presenters work on process-wide state (window, throttle, settings panel, FPS meter, config),
// so every test starts from a full reset. Pictures are written to memory_, presented, and checked
// in the lists that the fake presenter records; those lists grow until a test clears them.
class GdiPresent : public ::testing::Test {
protected:
    // The members exist before this body runs, so create_main_window() already finds the fake
    // platform. The config is reset before the window is created because the window takes its size
    // from it. The 0x2000000 bytes put the end of guest RAM at 0x0A000000.
    GdiPresent() : memory_(0x2000000) {
        reset_main_window_state();
        reset_gdi_present_state();
        reset_settings_overlay_state();
        reset_fps_meter();
        get_config() = Config{};
        create_main_window();
    }
    // This body runs before the members are destroyed, so the window state is dropped while the
    // fake platform still exists.
    ~GdiPresent() override {
        reset_main_window_state();
        reset_settings_overlay_state();
        reset_fps_meter();
        get_config() = Config{};
    }

    // A present 34 ms after the previous one, so that the throttle lets it through.
    void present_guest(std::uint32_t address, std::uint32_t stride, std::uint32_t format, std::uint32_t width,
                       std::uint32_t height) {
        fake_.clock.advance(34 * ms);
        present_guest_framebuffer_gdi(memory_, address, stride, format, width, height);
    }

    // Declared before fake_, so it holds for as long as the fake platform does: members are
    // destroyed in reverse order.
    orvix::test::ScopedEnv scale_{"MOX_WINDOW_SCALE", std::nullopt};
    platform::fake::FakePlatform fake_;
    // Refers into fake_, so it has to stay declared after it.
    platform::fake::FakePresenter& presenter_ = fake_.presenter;
    orvix::GuestMemory memory_;
};

TEST(GdiPixels, ConversionsOfTheFourFormats) {
    struct Case {
        std::uint32_t format, pixel;
        Bgr shown;
    };
    // Red sits in the lowest bits and blue above green. A channel is scaled by 255 over its
    // maximum and truncated: five-bit 30 gives 30 * 255 / 31 = 246.8, so 246, where copying the
    // high bits down would give 247. The cases 0x8000 in format 1 and 0xF001 in format 2 show that
    // the bits above blue add nothing.
    const Case cases[] = {
        {0, 0xFFFF, {255, 255, 255}},     {0, 0x001F, {255, 0, 0}}, {0, 0x07E0, {0, 255, 0}},
        {0, 0xF800, {0, 0, 255}},         {0, 0x0001, {8, 0, 0}},   {0, 0x001E, {246, 0, 0}},
        {0, 0x0020, {0, 4, 0}},           {1, 0x7C00, {0, 0, 255}}, {1, 0x03E0, {0, 255, 0}},
        {1, 0x8000, {0, 0, 0}},           {1, 0x0421, {8, 8, 8}},   {2, 0x0F00, {0, 0, 255}},
        {2, 0x00F0, {0, 255, 0}},         {2, 0xF001, {17, 0, 0}},  {3, 0xFF332211, {0x11, 0x22, 0x33}},
        {3, 0x00FFFFFF, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channels(guest_pixel_to_bgrx(c.format, c.pixel)), c.shown)
            << "format " << c.format << " pixel " << std::hex << c.pixel;
    }
}

TEST_F(GdiPresent, AGuestBufferIsConvertedAndStretchedWithTheOverlays) {
    memory_.write16(edram, 0x001F);     // red
    memory_.write16(edram + 2, 0xF800); // blue
    memory_.write16(edram + 4, 0x07E0); // green (beyond the width: never read)
    // The stride is 4 pixels of 2 bytes, so the second row starts 8 bytes after the first.
    memory_.write16(edram + 8, 0xFFFF);
    memory_.write16(edram + 10, 0x0000);
    present_guest(edram, 4, 0, 2, 2); // rows 4 pixels apart
    // An ASSERT, because the lines below index the list and must not run when it is empty.
    ASSERT_EQ(presenter_.blits.size(), 1u);
    const auto& b = presenter_.blits[0];
    EXPECT_EQ(b.width, 2u);
    EXPECT_EQ(b.height, 2u);
    ASSERT_EQ(b.pixels.size(), 4u);
    EXPECT_EQ(channels(b.pixels[0]), (Bgr{255, 0, 0}));
    EXPECT_EQ(channels(b.pixels[1]), (Bgr{0, 0, 255}));
    EXPECT_EQ(channels(b.pixels[2]), (Bgr{255, 255, 255}));
    EXPECT_EQ(channels(b.pixels[3]), (Bgr{0, 0, 0}));
    // Overlay text has to come after the blit, or the picture would cover it. The text section is
    // opened even though neither the FPS counter nor the panel is on here.
    EXPECT_EQ(presenter_.calls, (std::vector<std::string>{"begin", "blit", "begin_text", "end_text", "end"}));
}

// If the width were used as the stride, row 1 would start at column 480 of row 0, which is white,
// and both checks of that row would fail.
TEST_F(GdiPresent, AStrideWiderThanTheWidthSkipsTheRestOfEachRow) {
    for (std::uint32_t y = 0; y < 272; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            // Red and green hold the row number; the columns beyond the width are white.
            memory_.write32(edram + (y * 512 + x) * 4, x < 480 ? 0xFF000000 | ((y >> 8) << 8) | (y & 0xFF) : ~0u);
        }
    }
    present_guest(edram, 512, 3, 480, 272);
    ASSERT_EQ(presenter_.blits.size(), 1u);
    const auto& pixels = presenter_.blits[0].pixels;
    ASSERT_EQ(pixels.size(), 480u * 272u);
    for (std::uint32_t y = 0; y < 272; ++y) {
        // 272 rows do not fit one byte, so red holds the low byte and green the rest. Row 271 is
        // 0x10F: the guest pixel 0xFF00010F must come out as 0x0F0100, with the alpha byte
        // cleared.
        const std::uint32_t row = ((y & 0xFF) << 16) | ((y >> 8) << 8);
        EXPECT_EQ(pixels[y * 480], row) << y;       // the row's start
        EXPECT_EQ(pixels[y * 480 + 479], row) << y; // the last pixel inside the width
    }
}

TEST_F(GdiPresent, ThrottledToOnePicturePer33Milliseconds) {
    present_guest_framebuffer_gdi(memory_, edram, 512, 3, 480, 272);
    EXPECT_EQ(presenter_.blits.size(), 1u); // the first picture after start
    // This call is refused and must not restart the wait: the next one comes only 14 ms later and
    // still gets through, since the time counts from the last accepted call.
    fake_.clock.advance(20 * ms);
    present_guest_framebuffer_gdi(memory_, edram, 512, 3, 480, 272);
    EXPECT_EQ(presenter_.blits.size(), 1u);
    fake_.clock.advance(14 * ms); // 34 ms after the first
    present_guest_framebuffer_gdi(memory_, edram, 512, 3, 480, 272);
    EXPECT_EQ(presenter_.blits.size(), 2u);
    // An empty picture still takes the slot.
    fake_.clock.advance(34 * ms);
    // The slot is taken before the size is looked at: nothing is drawn, yet the full-size picture
    // 20 ms later is refused and the count stays at 2.
    present_guest_framebuffer_gdi(memory_, edram, 512, 3, 0, 272);
    fake_.clock.advance(20 * ms);
    present_guest_framebuffer_gdi(memory_, edram, 512, 3, 480, 272);
    EXPECT_EQ(presenter_.blits.size(), 2u);
}

TEST_F(GdiPresent, EmptyOrUnreadablePicturesDrawNothing) {
    struct Case {
        const char* what;
        std::uint32_t address, stride, format, width, height;
    };
    const std::uint32_t ram_end = 0x08000000 + 0x2000000;
    // In the RAM case 271 rows fit and the last one starts exactly at the end. In the wide case
    // stride x height fits, but the last row starts 128 bytes before the end and needs 480 * 2 =
    // 960 bytes.
    const Case cases[] = {
        {"no address", 0, 512, 3, 480, 272},
        {"no stride", edram, 0, 3, 480, 272},
        {"no height", edram, 512, 3, 480, 0},
        {"outside guest memory", 0x02000000, 512, 3, 480, 272},
        {"past the end of RAM", ram_end - 512 * 4 * 271, 512, 3, 480, 272},
        // The width reaches past stride x height: the last row's pixels would lie beyond RAM.
        {"wider than the stride at the end of RAM", ram_end - 64 * 2 * 272, 64, 0, 480, 272},
        {"past the end of the EDRAM window", 0x047FFFF0, 512, 1, 480, 272},
    };
    for (const Case& c : cases) {
        present_guest(c.address, c.stride, c.format, c.width, c.height);
        EXPECT_TRUE(presenter_.blits.empty()) << c.what;
    }
    // 271 strides of 128 bytes plus 960 bytes for the last row end exactly at the end of RAM. The
    // range check must therefore count the width, not the stride, for the last row.
    present_guest(ram_end - 64 * 2 * 271 - 480 * 2, 64, 0, 480, 272); // exactly the bytes it reads
    EXPECT_EQ(presenter_.blits.size(), 1u);
}

TEST_F(GdiPresent, NothingWithoutAWindowOrAfterItClosed) {
    reset_main_window_state(); // no window
    present_guest(edram, 512, 3, 480, 272);
    EXPECT_TRUE(presenter_.calls.empty());
    create_main_window();
    // The close is only queued here. Presenting pumps messages before it draws, so the window is
    // gone before even "begin" is called.
    fake_.window.queued.push_back(platform::WindowEvent{platform::WindowMessage::Close});
    present_guest(edram, 512, 3, 480, 272); // its pump delivers the close
    EXPECT_TRUE(presenter_.calls.empty());
    EXPECT_TRUE(window_close_requested());
}

TEST_F(GdiPresent, AReadbackIsShownWithoutItsAlphaAndOnlyWhenWhole) {
    const std::vector<std::uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    // A 2 x 1 picture needs 2 * 4 = 8 bytes.
    present_rgba_frame_gdi(std::span(rgba).first(7), 2, 1); // one byte short
    EXPECT_TRUE(presenter_.blits.empty());
    present_rgba_frame_gdi(rgba, 2, 1);
    present_rgba_frame_gdi(rgba, 2, 1); // no throttle here
    ASSERT_EQ(presenter_.blits.size(), 2u);
    // Bytes 10, 20, 30 become 0x0A141E. The alpha values 40 and 80 are dropped and leave the top
    // byte 0.
    EXPECT_EQ(presenter_.blits[0].pixels, (std::vector<std::uint32_t>{0x0A141E, 0x323C46}));
    present_rgba_frame_gdi(rgba, 0, 1);
    EXPECT_EQ(presenter_.blits.size(), 2u);
}

TEST_F(GdiPresent, AClientAreaOfHeightZeroIsBlittedWithoutOverlays) {
    // Switched on so that the missing text calls are due to the zero height and not to the
    // setting.
    get_config().Display.ShowFPS = true;
    presenter_.client = platform::Rect{0, 0, 480, 0};
    present_guest(edram, 512, 3, 480, 272);
    EXPECT_EQ(presenter_.calls, (std::vector<std::string>{"begin", "blit", "end"}));
}

TEST_F(GdiPresent, TheFpsBoxScalesWithTheClientHeight) {
    get_config().Display.ShowFPS = true;
    struct Case {
        std::int32_t client_height, h;
    };
    // The text height fits 1/36 of the client height with a floor of 16: 720 gives 20, 1080 gives
    // 30, and 272 would give 7 but gets 16.
    for (const Case c : {Case{720, 20}, Case{272, 16}, Case{1080, 30}}) {
        presenter_.fills.clear();
        presenter_.texts.clear();
        presenter_.client = platform::Rect{0, 0, 1280, c.client_height};
        present_guest(edram, 512, 3, 480, 272);
        ASSERT_EQ(presenter_.fills.size(), 1u);
        // The box is six text heights wide and 10 taller than the text, which starts 6 to the
        // right of its corner and 4 below it.
        EXPECT_EQ(presenter_.fills[0].rect, (platform::Rect{12, 12, 12 + 6 * c.h, 22 + c.h}));
        EXPECT_EQ(presenter_.fills[0].colour, (platform::Rgb{8, 12, 28}));
        ASSERT_EQ(presenter_.texts.size(), 1u);
        // At most three pictures have been shown since the meter was reset, too few for a rate.
        EXPECT_EQ(presenter_.texts[0].text, "FPS --");
        EXPECT_EQ(presenter_.texts[0].x, 18);
        EXPECT_EQ(presenter_.texts[0].y, 16);
        EXPECT_EQ(presenter_.texts[0].height, c.h);
        EXPECT_EQ(presenter_.texts[0].colour, (platform::Rgb{232, 248, 255}));
    }
}

TEST_F(GdiPresent, TheSettingsPanelOverThePicture) {
    settings_overlay_handle_key(overlay_key_toggle); // the first use: the resolution baseline is PSP
    // Changed only after the panel has noted its baseline. Changed earlier, the new mode would
    // itself be the baseline, and the star and the restart line below would be missing.
    get_config().Rendering.InternalResolution.mode = ResolutionMode::Scale;
    presenter_.client = platform::Rect{0, 0, 1280, 720}; // h = 20, the panel 440 wide at x = 840, lines 28 apart
    present_guest(edram, 512, 3, 480, 272);
    using platform::Rect;
    using platform::Rgb;
    ASSERT_EQ(presenter_.fills.size(), 2u);
    // The box starts 12 left of the text and is 440 wide and ten lines of 28 high.
    EXPECT_EQ(presenter_.fills[0].rect, (Rect{828, 12, 1268, 292}));
    EXPECT_EQ(presenter_.fills[0].colour, (Rgb{8, 12, 28}));
    // The bar starts 2 above its text at y = 76, and is inset 6 from the box on both sides.
    EXPECT_EQ(presenter_.fills[1].rect, (Rect{834, 74, 1262, 100})); // the bar of row 0
    EXPECT_EQ(presenter_.fills[1].colour, (Rgb{40, 70, 120}));
    struct Line {
        std::int32_t y;
        const char* text;
        Rgb colour;
    };
    // Row 0 is the selected one and so the only white line. The last line is there because the
    // resolution differs from the baseline.
    const Line lines[] = {
        {20, "HOST SETTINGS", {180, 200, 230}},
        {48, "F10 CLOSE", {180, 200, 230}},
        {76, "View distance   1", {255, 255, 255}},
        {104, "Fullscreen      Off", {170, 190, 220}},
        {132, "Resolution      960x544 ~540p *", {170, 190, 220}},
        {160, "FPS counter     Off", {170, 190, 220}},
        {188, "Frame rate      60", {170, 190, 220}},
        {216, "RESTART TO APPLY", {220, 180, 80}},
    };
    ASSERT_EQ(presenter_.texts.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(presenter_.texts[i].x, 840) << i;
        EXPECT_EQ(presenter_.texts[i].y, lines[i].y) << i;
        EXPECT_EQ(presenter_.texts[i].text, lines[i].text) << i;
        EXPECT_EQ(presenter_.texts[i].colour, lines[i].colour) << i;
        EXPECT_EQ(presenter_.texts[i].height, 20) << i;
    }

    presenter_.fills.clear();
    presenter_.texts.clear();
    presenter_.client = platform::Rect{0, 0, 300, 720}; // narrower than the panel: it starts at x = 24
    present_guest(edram, 512, 3, 480, 272);
    ASSERT_FALSE(presenter_.fills.empty());
    // 300 - 440 would be negative, so the left edge is clamped. The width stays 440 and the box
    // runs past the client area.
    EXPECT_EQ(presenter_.fills[0].rect, (Rect{12, 12, 452, 292}));
    ASSERT_FALSE(presenter_.texts.empty());
    EXPECT_EQ(presenter_.texts[0].x, 24);
}

TEST_F(GdiPresent, EveryPictureShownTicksTheFpsMeter) {
    get_config().Display.ShowFPS = true;
    for (int i = 0; i < 16; ++i) {
        present_guest(edram, 512, 3, 480, 272); // 34 ms apart
    }
    ASSERT_FALSE(presenter_.texts.empty());
    // 16 / 0.510 s = 31.4, shown as 31. Counting the 15 gaps instead of the pictures would give
    // 29.
    EXPECT_EQ(presenter_.texts.back().text, "FPS 31"); // 16 pictures over 15 x 34 ms, drawn after the tick
    fake_.clock.advance(10 * ms);
    present_guest_framebuffer_gdi(memory_, edram, 512, 3, 480, 272); // throttled: no picture, no tick
    // The readback path has no throttle, so this 2 x 2 picture becomes blit 17 although the guest
    // picture just before it was refused.
    present_rgba_frame_gdi(std::vector<std::uint8_t>(4 * 4, 0), 2, 2);
    EXPECT_EQ(presenter_.blits.size(), 17u);
}

} // namespace
} // namespace mox
