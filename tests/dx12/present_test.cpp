// The displayed framebuffer, the window binding, the swap chain, the direct present and the present pass with its
// overlays, against the recording fake.
#include "tests/dx12/dx12_fixture.h"

#include "dx12/ge_backend.h"
#include "dx12/ge_renderer.h"
#include "dx12/overlay_geometry.h"
#include "dx12/overlay_host.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mox::test {
namespace {

// Drives window binding, swap chain upkeep and presenting on a fake API, then checks the recorded
// calls, the log and dx12_ge_state(). RecordingOverlays takes the place of the overlay host and
// counts what the present pass asks of it, while PresentTest installs it and provides the window.
// Most tests begin with start, which binds the window and sets a display target but makes no swap
// chain; ensure_direct_swapchain or record_present_pass does that later. Failures are planted on
// the fake by call name before the step under test.
class RecordingOverlays final : public Dx12OverlayHost {
public:
    // Starts from an empty snapshot so nothing the caller had in it survives; just the ready flag
    // is passed through.
    void snapshot(SettingsOverlaySnapshot& out, std::uint8_t ready) override {
        out = SettingsOverlaySnapshot{};
        out.swapchain_ready = ready;
    }
    void draw_fps_label(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) override {
        ++fps_labels;
        // A marker byte that the present pass test looks for in the upload buffer, to show that
        // the label's pixels got there.
        pixels[0] = 0xAB;
        last_size = {width, height};
    }
    void draw_settings_panel(const SettingsOverlayRows&, std::uint8_t*, std::uint32_t width,
                             std::uint32_t height) override {
        ++panels;
        last_size = {width, height};
    }
    void fps_meter_tick() override { ++ticks; }

    int fps_labels = 0;
    int panels = 0;
    int ticks = 0;
    std::pair<std::uint32_t, std::uint32_t> last_size;
};

class PresentTest : public Dx12Test {
protected:
    PresentTest() { set_dx12_overlay_host(&overlays); }
    // The host is held as a pointer to a member of this fixture, so it is taken away before
    // overlays is destroyed.
    ~PresentTest() override { set_dx12_overlay_host(nullptr); }

    // Set-up with a bound window of the given client size and a display target.
    void start(std::uint32_t width, std::uint32_t height) {
        initialize_ok();
        // The fake answers client size queries from this map, so a test can resize the window
        // later by changing the entry.
        api.client_sizes[window] = {width, height};
        dx12_bind_present_window(window);
        dx12_set_display_framebuffer(0x04000000, 480, 272);
        // A failed ASSERT here leaves start but not the calling test. The target must exist
        // because display_target dereferences the lookup without a check.
        ASSERT_NE(find_framebuffer_target(0x04000000), nullptr);
    }
    FramebufferTarget& display_target() { return *find_framebuffer_target(0x04000000); }

    RecordingOverlays overlays;
    Dx12Window window = fake_window(0x1000);
};

TEST_F(PresentTest, TheDisplayedBufferIsRecordedEvenWhileTheRendererIsInactive) {
    // Called without start, so the renderer is not initialised. The address is kept masked,
    // 0x04088000 & 0x1FFFF0 = 0x088000, and a size of 0 x 0 reads back as 480 x 272.
    dx12_set_display_framebuffer(0x04088000, 0, 0);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    dx12_display_size(w, h);
    EXPECT_EQ(dx12_display_address(), 0x088000u);
    EXPECT_EQ(w, 480u);
    EXPECT_EQ(h, 272u);
    EXPECT_TRUE(api.calls.empty());
    dx12_set_display_framebuffer(0x04000000, 960, 544);
    dx12_display_size(w, h);
    EXPECT_EQ(w, 960u);
    EXPECT_EQ(h, 544u);
}

TEST_F(PresentTest, TheSwapChainIsMadeAtTheClientSizeAndKeptForTheSameWindow) {
    start(1280, 720);
    std::string error;
    ASSERT_TRUE(ensure_direct_swapchain(error)) << error;
    const auto created = api.calls_named("CreateSwapChainForHwnd");
    ASSERT_EQ(created.size(), 1u);
    // 0x800 is DXGI's allow-tearing flag, asked for at creation because presents can use tearing
    // only on a swap chain made with it.
    EXPECT_EQ(created[0].detail, "1280x720 buffers=2 flags=0x800");
    EXPECT_EQ(dx12_ge_state().tearing_supported, 1);
    EXPECT_EQ(api.count("GetBuffer"), 2u);
    EXPECT_EQ(log_lines().back(), "dx12 ge direct swapchain created 1280x720");
    // Binding the window that is already bound must keep the swap chain, and with an unchanged
    // client size the next ensure call neither creates nor resizes.
    dx12_bind_present_window(window);
    EXPECT_TRUE(dx12_ge_state().swap_chain);
    ASSERT_TRUE(ensure_direct_swapchain(error));
    EXPECT_EQ(api.count("CreateSwapChainForHwnd"), 1u);
    EXPECT_EQ(api.count("ResizeBuffers"), 0u);
}

TEST_F(PresentTest, AMinimisedWindowGivesAOneByOneSwapChainAndAResizeDrainsTheGpuFirst) {
    start(0, 0);
    std::string error;
    ASSERT_TRUE(ensure_direct_swapchain(error)) << error;
    // A client area of 0 x 0 is raised to 1 x 1, so a minimised window still gets a valid swap
    // chain.
    EXPECT_EQ(dx12_ge_state().swap_width, 1u);
    EXPECT_EQ(dx12_ge_state().swap_height, 1u);
    api.client_sizes[window] = {800, 600};
    api.clear_calls();
    ASSERT_TRUE(ensure_direct_swapchain(error)) << error;
    ASSERT_EQ(api.count("ResizeBuffers"), 1u);
    // The flags repeat those used at creation, since ResizeBuffers cannot add or remove the
    // tearing flag.
    EXPECT_EQ(api.calls_named("ResizeBuffers")[0].detail, "2 800x600 format=28 flags=0x800");
    std::size_t signal = 0;
    std::size_t resize = 0;
    for (std::size_t i = 0; i < api.calls.size(); ++i) {
        // Positions are kept as index + 1 so that 0 means not found. This line keeps the first
        // Signal and the next one the last ResizeBuffers.
        signal = api.calls[i].name == "Signal" && signal == 0 ? i + 1 : signal;
        resize = api.calls[i].name == "ResizeBuffers" ? i + 1 : resize;
    }
    // Without this check a missing Signal, still 0, would pass the order check that follows.
    EXPECT_GT(signal, 0u);
    EXPECT_LT(signal, resize);
    // The calls were cleared before the resize, so these two are the back buffers being fetched
    // again; DXGI requires references to the old ones to be released before ResizeBuffers.
    EXPECT_EQ(api.count("GetBuffer"), 2u);
    EXPECT_EQ(dx12_ge_state().swap_width, 800u);
}

TEST_F(PresentTest, WithoutTearingTheSwapChainHasNoFlagAndPresentsUseNone) {
    // With vsync on, the present flags would be 0 anyway, so it is turned off to show that missing
    // tearing support is what clears them.
    display.VSync = false;
    api.tearing_allowed = false;
    start(640, 480);
    std::string error;
    ASSERT_TRUE(ensure_direct_swapchain(error)) << error;
    const auto created = api.calls_named("CreateSwapChainForHwnd");
    // The first attempt asks for tearing and is refused by the fake; the second leaves the flag
    // out and succeeds.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1].detail, "640x480 buffers=2 flags=0x0");
    EXPECT_EQ(dx12_ge_state().tearing_supported, 0);
    present_direct_frame();
    EXPECT_EQ(api.calls_named("Present").back().detail, "0 flags=0x0");
    api.tearing_allowed = true;
}

TEST_F(PresentTest, PresentsUseTearingOnlyWithoutVsync) {
    start(640, 480);
    std::string error;
    ASSERT_TRUE(ensure_direct_swapchain(error));
    display.VSync = false;
    present_direct_frame();
    // 0x200 is DXGI's allow-tearing present flag, which is valid only with a sync interval of 0.
    // With vsync on, the interval becomes 1 and the flag must go.
    EXPECT_EQ(api.calls_named("Present").back().detail, "0 flags=0x200");
    display.VSync = true;
    present_direct_frame();
    EXPECT_EQ(api.calls_named("Present").back().detail, "1 flags=0x0");
}

TEST_F(PresentTest, FiveIdleFramesTurnTheDirectPresentOffAndTheNextPresentOn) {
    start(640, 480);
    std::string error;
    ASSERT_TRUE(ensure_direct_swapchain(error));
    present_direct_frame();
    EXPECT_TRUE(dx12_direct_present_active());
    EXPECT_EQ(dx12_direct_presented_address(), 0u); // the display address is 0x04000000 & 0x1FFFF0
    EXPECT_EQ(dx12_ge_status().presented, 1);
    // Four idle frames are still tolerated and the fifth, after the loop, switches the direct
    // present off. The next present switches it back on and resets the count to 0.
    for (int i = 0; i < 4; ++i) {
        note_frame_without_present();
    }
    EXPECT_TRUE(dx12_direct_present_active());
    note_frame_without_present();
    EXPECT_FALSE(dx12_direct_present_active());
    present_direct_frame();
    EXPECT_TRUE(dx12_direct_present_active());
    EXPECT_EQ(dx12_ge_state().idle_frames, 0u);

    // A failed Present switches it off at once, without waiting for idle frames.
    api.fail("Present", dxgi_error_device_removed);
    present_direct_frame();
    EXPECT_FALSE(dx12_direct_present_active());
    EXPECT_EQ(log_lines().back(), "dx12 ge present: IDXGISwapChain::Present failed (HRESULT=0x887A0005)");
}

int rebind_waits = 0;
void count_rebind_wait() { ++rebind_waits; }

TEST_F(PresentTest, ANewWindowWaitsForTheGeThenReleasesTheSwapChain) {
    start(640, 480);
    std::string error;
    ASSERT_TRUE(ensure_direct_swapchain(error));
    present_direct_frame();
    // The counter is at namespace scope, where the hook function can reach it, so it is reset
    // before use.
    rebind_waits = 0;
    set_present_rebind_wait(count_rebind_wait);
    // Binding the same window again must not call the wait hook.
    dx12_bind_present_window(window);
    EXPECT_EQ(rebind_waits, 0);
    // Taken just before the new window is bound, so the one extra Signal afterwards belongs to
    // that rebind.
    const std::size_t signals = api.count("Signal");
    dx12_bind_present_window(fake_window(0x2000));
    // Removes the hook so that later binds do not reach this test's counter.
    set_present_rebind_wait(nullptr);
    EXPECT_EQ(rebind_waits, 1);
    EXPECT_EQ(api.count("Signal"), signals + 1);
    const Dx12GeState& s = dx12_ge_state();
    EXPECT_FALSE(s.swap_chain);
    EXPECT_FALSE(s.back_buffers[0]);
    EXPECT_EQ(s.swap_width, 0u);
    EXPECT_FALSE(dx12_direct_present_active());
    EXPECT_EQ(s.present_window, fake_window(0x2000));
}

TEST_F(PresentTest, EachSwapChainFailureGivesItsText) {
    struct Case {
        const char* call;
        int nth;
        std::string message;
    };
    const std::string tail = " failed (HRESULT=0x80004005): Unspecified error";
    const Case cases[] = {
        {"CreateDescriptorHeap", 1, "CreateDescriptorHeap(DX12 GE swap RTV)" + tail},
        {"CreateSwapChainForHwnd", 1, ""}, // the retry without tearing succeeds
        {"QueryInterface(IDXGISwapChain3)", 1, "Query IDXGISwapChain3(DX12 GE)" + tail},
        {"GetBuffer", 2, "IDXGISwapChain::GetBuffer(DX12 GE)" + tail},
    };
    start(640, 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Binding the same window again would keep the swap chain, so the window goes through null
        // to make the next ensure call build a new one.
        dx12_bind_present_window(nullptr);
        dx12_bind_present_window(window);
        // The count starts at this call, not at the start of the test: the QueryInterface case
        // fails the first query made from here, although the case before it already made one. For
        // GetBuffer, 2 means the second back buffer.
        api.fail(c.call, hr_fail, c.nth);
        std::string error;
        // An empty message marks a case that must succeed and leave error empty.
        EXPECT_EQ(ensure_direct_swapchain(error), c.message.empty());
        EXPECT_EQ(error, c.message);
    }
    dx12_bind_present_window(nullptr);
    dx12_bind_present_window(window);
    // A single failure is absorbed by the retry without tearing, so both attempts have to fail
    // before the text is reported.
    api.fail_always("CreateSwapChainForHwnd", hr_fail);
    std::string error;
    EXPECT_FALSE(ensure_direct_swapchain(error));
    EXPECT_EQ(error, "CreateSwapChainForHwnd(DX12 GE)" + tail);
    api.clear_failures();
    // ResizeBuffers is reached only with a live swap chain, so a good one is made before the
    // client size changes.
    ASSERT_TRUE(ensure_direct_swapchain(error));
    api.client_sizes[window] = {320, 200};
    api.fail("ResizeBuffers", hr_fail);
    EXPECT_FALSE(ensure_direct_swapchain(error));
    EXPECT_EQ(error, "IDXGISwapChain::ResizeBuffers(DX12 GE)" + tail);
    // With no entry for the window, the fake's client size query fails, which gives the
    // GetClientRect text.
    api.client_sizes.erase(window);
    EXPECT_FALSE(ensure_direct_swapchain(error));
    EXPECT_EQ(error, "GetClientRect failed for DX12 GE direct present");
    dx12_bind_present_window(nullptr);
    EXPECT_FALSE(ensure_direct_swapchain(error));
    EXPECT_EQ(error, "DX12 GE direct present has no active display window");
}

TEST(OverlayGeometry, TheOverlayBoxesScaleWithTheWindow) {
    struct Case {
        std::uint32_t w, h;
        PixelBox fps;
        PixelBox panel;
    };
    // Boxes read as x, y, width, height. The panel keeps 24 pixels from the right edge: 1920 - 512
    // - 24 = 1384 and 800 - 368 - 24 = 408. The label has the same 112 x 28 at 1280 x 720 and 800
    // x 600, and grows to 152 x 38 at 1920 x 1080.
    const Case cases[] = {{1920, 1080, {16, 16, 152, 38}, {1384, 24, 512, 256}},
                          {1280, 720, {16, 16, 112, 28}, {744, 24, 512, 256}},
                          {800, 600, {16, 16, 112, 28}, {408, 24, 368, 184}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(overlay_pixel_box(fps_overlay_quad(c.w, c.h), c.w, c.h), c.fps);
        EXPECT_EQ(overlay_pixel_box(settings_overlay_quad(c.w, c.h), c.w, c.h), c.panel);
    }
    // The height limits the scale: 1080 / 544 is about 1.985, so 960 becomes 1906 wide and (1920 -
    // 1906) / 2 leaves 7 on the left. With the first flag set, the image is stretched over the
    // whole window.
    EXPECT_EQ(present_image_rect(1920, 1080, 960, 544, false, false), (ViewportRect{7, 0, 1906, 1080}));
    EXPECT_EQ(present_image_rect(1920, 1080, 960, 544, true, false), (ViewportRect{0, 0, 1920, 1080}));
}

TEST_F(PresentTest, ThePresentPassDrawsTheImageAndTheOverlaysThatAreOn) {
    start(1920, 1080);
    SettingsOverlaySnapshot snapshot{};
    snapshot.show_fps = 1;
    snapshot.overlay_open = 1;
    api.clear_calls();
    std::string error;
    ASSERT_TRUE(record_present_pass(display_target(), snapshot, error)) << error;
    EXPECT_EQ(overlays.ticks, 1);
    EXPECT_EQ(overlays.fps_labels, 1);
    EXPECT_EQ(overlays.panels, 1);
    const auto draws = api.calls_named("DrawInstanced");
    // The image comes first, as a triangle of three vertices, so that the two quads of six
    // vertices land on top of it.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].detail, "3 first=0");
    EXPECT_EQ(draws[1].detail, "6 first=0");
    const auto clears = api.calls_named("ClearRenderTargetView");
    ASSERT_EQ(clears.size(), 1u);
    // One clear to opaque black colours the bars that the 1906 pixel wide image leaves at the
    // sides.
    EXPECT_NE(clears[0].detail.find("(0, 0, 0, 1)"), std::string::npos);
    EXPECT_EQ(api.calls_named("RSSetViewports")[0].detail, "7 0 1906 1080 0 1");
    // A scissor holds edges rather than a size, so its right value is 7 + 1906 = 1913, where the
    // viewport gives 1906.
    EXPECT_EQ(api.calls_named("RSSetScissorRects")[0].detail, "7 0 1913 1080");
    // rfind from position 0 is a prefix test, so the constants after the first are not compared.
    EXPECT_EQ(api.calls_named("SetGraphicsRoot32BitConstants")[0].detail.rfind("3 count=21 0x0", 0), 0u);
    const auto barriers = api.calls_named("ResourceBarrier");
    const std::string back_buffer = "#" + std::to_string(dx12_ge_state().back_buffers[0].get().value) + " ";
    ASSERT_GE(barriers.size(), 2u);
    // 0x0 is the present state and 0x4 the render target state. The back buffer must enter the
    // render target state once, and the last barrier must return it, as D3D12 needs it in the
    // present state when Present runs.
    EXPECT_EQ(std::count_if(barriers.begin(), barriers.end(),
                            [&](const FakeDx12Api::Call& c) { return c.detail == back_buffer + "0x0->0x4"; }),
              1);
    EXPECT_EQ(barriers.back().detail, back_buffer + "0x4->0x0");
    const Dx12FrameSlot& slot = dx12_ge_state().frame_slots[0];
    ASSERT_NE(slot.fps_overlay.upload_mapping, nullptr);
    EXPECT_EQ(static_cast<const std::uint8_t*>(slot.fps_overlay.upload_mapping)[0], 0xAB);
    const float* v = static_cast<const float*>(slot.fps_overlay.vertex_mapping);
    const OverlayQuad q = fps_overlay_quad(1920, 1080);
    EXPECT_EQ(v[0], q.left);
    EXPECT_EQ(v[1], q.top);
    // A vertex has four floats, so index 20 starts the sixth and last one, the bottom right
    // corner; index 0 is the top left corner.
    EXPECT_EQ(v[20], q.right);
    EXPECT_EQ(v[21], q.bottom);
    EXPECT_EQ(slot.fps_overlay.texture_state, dx12_state::pixel_shader_resource);

    // A second frame reuses the overlay resources; with the label off it is not drawn.
    snapshot.show_fps = 0;
    snapshot.overlay_open = 0;
    api.clear_calls();
    ASSERT_TRUE(record_present_pass(display_target(), snapshot, error));
    EXPECT_EQ(api.count("DrawInstanced"), 1u);
    EXPECT_EQ(api.count("CreateCommittedResource"), 0u);
    // An overlay that is switched off keeps its resources, so it can come back without being
    // created again.
    EXPECT_TRUE(slot.fps_overlay.texture);
}

TEST_F(PresentTest, AnOverlayThatCannotBeMadeIsSkippedWithItsText) {
    struct Case {
        const char* call;
        int nth;
        bool fps;
        std::string line;
    };
    const std::string tail = " failed (HRESULT=0x80004005): Unspecified error";
    // The numbers follow the creation order: texture, upload buffer, vertex buffer, then the
    // upload map before the vertex map. They hold only if a pass builds the overlay from its
    // texture on, so one that failed part way must not be picked up half made.
    const Case cases[] = {
        {"CreateCommittedResource", 1, true, "dx12 fps overlay: CreateCommittedResource(DX12 fps overlay)" + tail},
        {"CreateCommittedResource", 2, true, "dx12 fps overlay: CreateCommittedResource(DX12 fps upload)" + tail},
        {"CreateCommittedResource", 3, true, "dx12 fps overlay: CreateCommittedResource(DX12 fps vertices)" + tail},
        {"Map", 1, true, "dx12 fps overlay: Map(DX12 fps upload)" + tail},
        {"Map", 2, true, "dx12 fps overlay: Map(DX12 fps vertices)" + tail},
        {"CreateCommittedResource", 1, false,
         "dx12 settings overlay: CreateCommittedResource(DX12 settings overlay)" + tail},
        {"CreateCommittedResource", 2, false,
         "dx12 settings overlay: CreateCommittedResource(DX12 settings upload)" + tail},
        {"CreateCommittedResource", 3, false,
         "dx12 settings overlay: CreateCommittedResource(DX12 settings vertices)" + tail},
        {"Map", 1, false, "dx12 settings overlay: Map(DX12 settings upload)" + tail},
        {"Map", 2, false, "dx12 settings overlay: Map(DX12 settings vertices)" + tail},
    };
    start(1280, 720);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SettingsOverlaySnapshot snapshot{};
        snapshot.show_fps = c.fps ? 1 : 0;
        snapshot.overlay_open = c.fps ? 0 : 1;
        api.fail(c.call, hr_fail, c.nth);
        std::string error;
        ASSERT_TRUE(record_present_pass(display_target(), snapshot, error)) << error;
        EXPECT_EQ(log_lines().back(), c.line);
        // The last draw is the image's triangle, so the pass went on and succeeded without the
        // overlay.
        EXPECT_EQ(api.calls_named("DrawInstanced").back().detail, "3 first=0");
    }
    SettingsOverlaySnapshot snapshot{};
    snapshot.show_fps = 1;
    // Moves the next view index past the range to provoke the shortage without using up the views
    // one by one.
    dx12_ge_state().next_srv = 0x10000;
    std::string error;
    ASSERT_TRUE(record_present_pass(display_target(), snapshot, error));
    EXPECT_EQ(log_lines().back(), "dx12 fps overlay: DX12 fps overlay ran out of shader resource views");
    // With free views again, the same overlay is made and drawn, so an earlier failure does not
    // disable it for good.
    dx12_ge_state().next_srv = 100;
    api.clear_calls();
    ASSERT_TRUE(record_present_pass(display_target(), snapshot, error));
    EXPECT_EQ(api.calls_named("DrawInstanced").back().detail, "6 first=0");
}

TEST_F(PresentTest, ThePresentPassFailsWhenTheSwapChainCannotBeMade) {
    start(640, 480);
    dx12_bind_present_window(nullptr);
    std::string error;
    EXPECT_FALSE(record_present_pass(display_target(), SettingsOverlaySnapshot{}, error));
    EXPECT_EQ(error, "DX12 GE direct present has no active display window");
    // The pass gives up on the swap chain before it ticks the FPS meter, so a frame that was not
    // drawn is not counted.
    EXPECT_EQ(overlays.ticks, 0);
}

} // namespace
} // namespace mox::test
