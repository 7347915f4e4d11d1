// The end of the frame against the recording fake: idle frames, the upload-only frame, first-use clears, the scissor
// at the internal size, the vertex constants, redundant state left out, the feedback snapshot, the readback and the
// failures that keep the frame stamp and the slot.
#include "tests/dx12/dx12_fixture.h"

#include "dx12/draw_transform_rows.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_renderer.h"
#include "dx12/overlay_host.h"
#include "ge/draw_path_switches.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace mox::test {
namespace {

// The two addresses lie 0x88000 bytes apart, which is 512 x 272 pixels of four bytes, so buffers
// of that size at both touch without overlapping.
constexpr std::uint32_t display_address = 0x04000000;
constexpr std::uint32_t other_address = 0x04088000;

class EndOfFrame : public Dx12Test {
protected:
    // Runs before the base destructor, so the overlay host is already unset when the renderer's
    // objects are released and counted.
    ~EndOfFrame() override { set_dx12_overlay_host(nullptr); }

    // Set-up with the display target; a bound window of 640 x 360 when windowed.
    void start(bool windowed) {
        initialize_ok();
        if (windowed) {
            // The fake is told the client size before the window is bound, so the size is there
            // whenever the renderer asks for it.
            api.client_sizes[window] = {640, 360};
            dx12_bind_present_window(window);
        }
        dx12_set_display_framebuffer(display_address, 480, 272);
        ASSERT_NE(find_framebuffer_target(display_address), nullptr);
    }

    // Scissor corners are inclusive: 479 and 271 cover the whole 480 x 272 picture. The buffer
    // width of 512 is larger than the part that is shown.
    static GeDrawStateKey key_for(std::uint32_t framebuffer) {
        GeDrawStateKey k;
        k.framebuffer_address = framebuffer;
        k.framebuffer_width = 512;
        k.scissor_x2 = 479;
        k.scissor_y2 = 271;
        return k;
    }

    // A pre-transformed batch of count new vertices into the framebuffer.
    Dx12DrawBatch& add_batch(std::uint32_t framebuffer, std::uint32_t count = 3) {
        // The batch starts where the shared vertex array ends: after batches of 3 and 6 vertices
        // the next one starts at 9. The new vertices are zero until a test fills them. The
        // returned reference points into the batch list, so finish changing a batch before adding
        // the next one, which may move the list's storage.
        Dx12GeState& s = dx12_ge_state();
        Dx12DrawBatch b;
        b.key = key_for(framebuffer);
        b.vertex_start = static_cast<std::uint32_t>(s.vertices.size());
        b.vertex_count = count;
        b.draw_count = 1;
        b.constants.texture_scale = {1, 1};
        s.vertices.resize(s.vertices.size() + count);
        s.batches.push_back(b);
        return s.batches.back();
    }

    // The calls named name whose detail starts with prefix.
    std::size_t count_with(const std::string& name, const std::string& prefix) const {
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a starts-with test.
        std::size_t n = 0;
        for (const FakeDx12Api::Call& c : api.calls_named(name)) {
            n += c.detail.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // The index of the first call named name from index from on; npos when none.
    std::size_t find_call(const std::string& name, std::size_t from = 0) const {
        // Calls are recorded in order, so comparing two indices tells which call came first.
        for (std::size_t i = from; i < api.calls.size(); ++i) {
            if (api.calls[i].name == name) {
                return i;
            }
        }
        return std::string::npos;
    }

    Dx12Window window = fake_window(0x2000);
};

// Upper-case digits without leading zeros, the form in which the fake writes handles and constants
// into a call's detail. The longest result is 18 characters and a terminator.
std::string hex_handle(std::uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
    return buffer;
}

TEST_F(EndOfFrame, FiveCallsWithoutDrawsTurnTheDirectPresentOffAndAPresentedFrameInBetweenResetsTheCount) {
    start(true);
    Dx12GeState& s = dx12_ge_state();
    add_batch(display_address);
    ASSERT_TRUE(dx12_ge_end_frame(1));
    ASSERT_TRUE(dx12_direct_present_active());

    // Four idle calls stay one short of the limit. Each returns false but still moves the frame
    // stamp on, so the stamp counts calls and not presented frames.
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t stamp = s.frame_stamp;
        EXPECT_FALSE(dx12_ge_end_frame(2 + i));
        EXPECT_EQ(s.frame_stamp, stamp + 1);
    }
    EXPECT_TRUE(dx12_direct_present_active());
    // A presented frame sets the count back to zero. Without that, the first idle call of the next
    // loop would be the fifth and would end the direct present too early.
    add_batch(display_address);
    ASSERT_TRUE(dx12_ge_end_frame(6));
    EXPECT_EQ(s.idle_frames, 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(dx12_ge_end_frame(7 + i));
    }
    EXPECT_TRUE(dx12_direct_present_active()) << "four idle frames since the last present";
    s.batches.push_back(Dx12DrawBatch{}); // a batch without vertices is idle too
    EXPECT_FALSE(dx12_ge_end_frame(11));
    EXPECT_TRUE(s.batches.empty());
    // The fifth idle call in a row ends the direct present and clears the presented address. The
    // frame count stays at 2, one for each of the two frames with draws.
    EXPECT_FALSE(dx12_direct_present_active());
    EXPECT_EQ(dx12_direct_presented_address(), 0u);
    EXPECT_EQ(dx12_ge_status().frames, 2u);
}

TEST_F(EndOfFrame, FramesWithDrawsButNoDisplayTargetCountTowardsTheFive) {
    start(true);
    Dx12GeState& s = dx12_ge_state();
    add_batch(display_address);
    ASSERT_TRUE(dx12_ge_end_frame(1));
    std::string error;
    // The other buffer gets a target, so its batches can be drawn. What these frames lack is a
    // draw into the display buffer, and that alone makes them count as idle for the direct
    // present.
    ASSERT_TRUE(create_framebuffer_target(other_address, error)) << error;
    for (int i = 0; i < 5; ++i) {
        add_batch(other_address);
        EXPECT_FALSE(dx12_ge_end_frame(2 + i));
    }
    EXPECT_EQ(dx12_ge_status().no_display_target, 5u);
    EXPECT_EQ(s.idle_frames, 5u);
    EXPECT_FALSE(dx12_direct_present_active());
    EXPECT_EQ(api.count("Present"), 1u);
}

TEST_F(EndOfFrame, BatchesWithoutATargetSubmitAnUploadOnlyListAndFlipTheSlot) {
    start(false);
    Dx12GeState& s = dx12_ge_state();
    // No target exists at either address, so both batches are dropped from drawing, yet the frame
    // still has vertices to upload and is therefore not idle.
    add_batch(0x04100000);
    add_batch(0x04110000);
    const std::uint64_t stamp = s.frame_stamp;
    // Read before the call, because the frame signals this value and then stores it in the slot it
    // used.
    const std::uint64_t fence = s.next_fence_value;
    api.clear_calls();
    EXPECT_FALSE(dx12_ge_end_frame(1));
    EXPECT_EQ(api.count("DrawInstanced"), 0u);
    EXPECT_EQ(api.count("OMSetRenderTargets"), 0u);
    EXPECT_EQ(api.count("Close"), 1u);
    EXPECT_EQ(api.count("ExecuteCommandLists"), 1u);
    ASSERT_EQ(api.calls_named("Signal").size(), 1u);
    EXPECT_EQ(api.calls_named("Signal")[0].detail, std::to_string(fence));
    // The first frame uses slot 0. Its fence value has to be recorded even though nothing was
    // drawn, since the submitted list still uses that slot's memory until the fence is reached.
    EXPECT_EQ(s.frame_slots[0].fence_value, fence);
    EXPECT_EQ(s.frame_slot_index, 1u);
    EXPECT_EQ(s.frame_stamp, stamp + 1);
    EXPECT_TRUE(s.vertices.empty() && s.batches.empty());
    EXPECT_EQ(dx12_ge_status().frames, 0u);
    EXPECT_EQ(api.count("CopyTextureRegion"), 0u) << "no readback";
}

TEST_F(EndOfFrame, TheFirstBatchIntoATargetClearsItsDepthAndItsColourOnlyOnFirstUseOrOnDisplay) {
    start(false);
    std::string error;
    ASSERT_TRUE(create_framebuffer_target(other_address, error)) << error;
    // Both references are taken after the second target was made, so they hold even if making a
    // target moves the existing ones.
    const FramebufferTarget& display = *find_framebuffer_target(display_address);
    const FramebufferTarget& other = *find_framebuffer_target(other_address);
    const std::string display_rtv = "rtv=" + hex_handle(rtv_cpu_handle(display.rtv_index).ptr);
    const std::string other_rtv = "rtv=" + hex_handle(rtv_cpu_handle(other.rtv_index).ptr);
    const std::string display_dsv = "dsv=" + hex_handle(dsv_cpu_handle(display.dsv_index).ptr);
    const std::string other_dsv = "dsv=" + hex_handle(dsv_cpu_handle(other.dsv_index).ptr);

    // The first pass is the first use of both targets, so both colours are cleared. In the second
    // pass only the display's colour is cleared, and the other target keeps its picture from the
    // frame before. Depth is cleared once per target in both passes.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        add_batch(other_address);
        add_batch(display_address);
        add_batch(other_address); // bound again in the same frame: no second clear
        api.clear_calls();
        dx12_ge_end_frame(1);
        // The order other, display, other changes the target each time, so three batches give
        // three binds. The third bind must not clear, or it would wipe what the first batch drew.
        EXPECT_EQ(api.count("OMSetRenderTargets"), 3u);
        EXPECT_EQ(count_with("ClearRenderTargetView", display_rtv + " (0, 0, 0, 1)"), 1u);
        EXPECT_EQ(count_with("ClearRenderTargetView", other_rtv + " (0, 0, 0, 1)"), frame == 0 ? 1u : 0u);
        EXPECT_EQ(count_with("ClearDepthStencilView", display_dsv + " depth=0 only"), 1u);
        EXPECT_EQ(count_with("ClearDepthStencilView", other_dsv + " depth=0 only"), 1u);
        EXPECT_EQ(api.count("DrawInstanced"), 3u);
    }
}

TEST_F(EndOfFrame, TheScissorIsScaledToTheInternalSizeAndAnEmptyOneSkipsTheBatch) {
    // The resolution has to be set before start, because the internal size is worked out during
    // set-up: 480 x 272 times 2 gives 960 x 544.
    rendering.InternalResolution.mode = ResolutionMode::Scale;
    rendering.InternalResolution.scale = 2;
    start(false);
    ASSERT_EQ(dx12_ge_state().internal_width, 960u);
    struct Case {
        std::uint32_t x1, y1, x2, y2;
        const char* rect; // empty: not drawn
    };
    // The right and bottom edges are inclusive, so one is added before scaling: x 10 to 29 becomes
    // 10 * 2 = 20 to (29 + 1) * 2 = 60. Values are read as signed and clamped afterwards: -80
    // gives -160 and then 0, and 558 gives 1118 and then 960. For -80 to -10 both edges clamp to
    // 0, and for 30 to 29 both become 60, so nothing is left to draw.
    const Case cases[] = {
        {0, 0, 479, 271, "0 0 960 544"},
        {10, 20, 29, 39, "20 40 60 80"},
        {400, 0, 1023, 1023, "800 0 960 544"}, // clamped to the target
        // Spread past the target's edges by the widescreen HUD handling (the key holds them in two's complement).
        {static_cast<std::uint32_t>(-80), 0, 558, 271, "0 0 960 544"},
        {static_cast<std::uint32_t>(-80), 0, static_cast<std::uint32_t>(-10), 271, ""},
        {30, 0, 29, 271, ""},                  // right below left
        {0, 50, 479, 49, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect);
        Dx12DrawBatch& b = add_batch(display_address);
        b.key.scissor_x1 = c.x1;
        b.key.scissor_y1 = c.y1;
        b.key.scissor_x2 = c.x2;
        b.key.scissor_y2 = c.y2;
        api.clear_calls();
        dx12_ge_end_frame(1);
        const auto scissors = api.calls_named("RSSetScissorRects");
        if (*c.rect == 0) {
            EXPECT_TRUE(scissors.empty());
            EXPECT_EQ(api.count("DrawInstanced"), 0u);
        } else {
            ASSERT_EQ(scissors.size(), 1u);
            EXPECT_EQ(scissors[0].detail, c.rect);
            EXPECT_EQ(api.count("DrawInstanced"), 1u);
        }
        // The viewport belongs to binding the target and not to the batch, so it is set even when
        // the scissor leaves nothing to draw. It covers the whole target whatever the scissor is.
        ASSERT_EQ(api.calls_named("RSSetViewports").size(), 1u);
        EXPECT_EQ(api.calls_named("RSSetViewports")[0].detail, "0 0 960 544 0 1");
    }
}

// A target's guest size scales both its scissor and its vertex constants: 256 x 128 guest pixels fill the whole
// 480 x 272 target.
TEST_F(EndOfFrame, TheTargetsGuestSizeScalesTheScissorAndTheConstants) {
    start(false);
    std::string error;
    ASSERT_TRUE(create_framebuffer_target(other_address, error)) << error;
    FramebufferTarget& other = *find_framebuffer_target(other_address);
    // The guest size is changed on the existing target, while its texture stays 480 x 272. The
    // scale becomes 480 / 256 = 1.875 across and 272 / 128 = 2.125 down, so the inclusive corner
    // 255, 127 reaches 256 * 1.875 = 480 and 128 * 2.125 = 272.
    other.width = 256;
    other.height = 128;
    Dx12DrawBatch& b = add_batch(other_address);
    b.key.scissor_x2 = 255;
    b.key.scissor_y2 = 127;
    // Worked out before the frame ends, because ending it empties the batch list that b refers
    // into.
    const DrawTransformValues values = draw_transform_values(b, 256, 128);
    api.clear_calls();
    dx12_ge_end_frame(1);
    ASSERT_EQ(api.calls_named("RSSetScissorRects").size(), 1u);
    EXPECT_EQ(api.calls_named("RSSetScissorRects")[0].detail, "0 0 480 272");
    // All 40 values are compared as raw 32-bit words in hex, so a float that differs in a single
    // bit fails the match.
    std::string sent = "2 count=40";
    for (const std::uint32_t v : values) {
        sent += " " + hex_handle(v);
    }
    EXPECT_EQ(count_with("SetGraphicsRoot32BitConstants", sent), 1u);
    EXPECT_EQ(draw_transform_float(values, 20), 2.0f / 256);
}

// The constants of a pre-transformed batch put screen pixel (0, 0) at the target's top-left corner, (W, H) at its
// bottom-right, and depth 0..65535 onto 0..1, for any w.
TEST(DrawTransformRows, PreTransformedVerticesMapScreenPixelsOntoTheTarget) {
    Dx12DrawBatch b;
    // A size of 0 x 0 stands for 480 x 272, as the cases below show: position 480, 272 lands on
    // the bottom-right corner.
    const DrawTransformValues v = draw_transform_values(b, 0, 0);
    // Value 28 tells the two kinds of batch apart: 2 for pre-transformed vertices, 1 for hardware
    // transform. The matrix rows in values 0 to 15 go unused here and stay zero.
    EXPECT_EQ(v[28], 2u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(v[i], 0u) << i;
    }
    // Values 32 to 35 multiply the colour and 36 to 39 are added to it, so a default of 1 leaves
    // the colour as it is.
    EXPECT_EQ(draw_transform_float(v, 32), 1.0f);
    struct Case {
        std::array<float, 4> position;
        std::array<float, 4> clip;
    };
    // Each result is multiplied by w, so the later division by w gives the same pixel for any w.
    // In the last case x is (240 * 2 / 480 - 1) * 0.5 = 0, y is (1 - 68 * 2 / 272) * 0.5 = 0.25
    // and depth is 65535 / 65535 * 0.5 = 0.5.
    const Case cases[] = {
        {{0, 0, 0, 2}, {-2, 2, 0, 2}},
        {{0, 0, 0, 1}, {-1, 1, 0, 1}},
        {{480, 272, 65535, 1}, {1, -1, 1, 1}},
        {{240, 68, 65535, 0.5f}, {0, 0.25f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        const std::array<float, 4> clip = draw_transform_clip_position(v, c.position);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(clip[i], c.clip[i], 1e-6f) << c.position[0] << "," << c.position[1] << " component " << i;
        }
    }
    const DrawTransformValues wide = draw_transform_values(b, 960, 544);
    // Values 20 and 21 hold the pixel-to-clip scale, 2 / width and 2 / height, for pre-transformed
    // batches. With hardware transform the same two places carry the texture scale.
    EXPECT_EQ(draw_transform_float(wide, 20), 2.0f / 960);
    EXPECT_EQ(draw_transform_float(wide, 21), 2.0f / 544);
}

// A hardware-transform batch: the rows take a model position through the combined transform, the viewport and the
// screen offset to GE pixels, then onto the target; the other values are the constants' own.
TEST(DrawTransformRows, HardwareTransformRowsMapThroughTheViewportOntoTheTarget) {
    Dx12DrawBatch b;
    b.hardware_transform = true;
    GeDrawConstants& c = b.constants;
    // Clip = M p, by columns: x' = 2x + 1, y' = -y + 0.5z, z' = 0.25z, w = 0.5 + 0.5 x.
    c.transform = {2, 0, 0, 0.5f, 0, -1, 0, 0, 0, 0.5f, 0.25f, 0, 1, 0, 0, 0.5f};
    // The centre less the screen offset is 2048 - 1808 = 240 across and 2048 - 1912 = 136 down,
    // the middle of the target. The negative y scale turns upward clip coordinates into downward
    // screen rows.
    c.viewport_scale = {240, -136, 16384};
    c.viewport_center = {2048, 2048, 32768};
    c.screen_offset = {2048 - 240, 2048 - 136};
    c.eye_depth_row = {1, 2, 3, 4};
    c.texture_scale = {0.5f, 0.25f};
    c.texture_offset = {3, 4};
    c.fog = {100, 0.125f};
    c.clip_enabled = true;
    c.lighting_folded = true;
    c.color_scale = {0.5f, 0.5f, 1, 1};
    c.color_add = {0.25f, 0, 0, 0};
    const std::uint32_t target_w = 480, target_h = 272;
    const DrawTransformValues v = draw_transform_values(b, target_w, target_h);
    EXPECT_EQ(v[28], 1u);
    EXPECT_EQ(v[29], 1u);
    EXPECT_EQ(v[30], 1u);
    EXPECT_EQ(v[31], 0u);
    // Values 16 to 27 in order: the eye depth row, texture scale, texture offset, fog, and two
    // zeros. They are passed on without arithmetic, so exact comparison is right here.
    const float rest[] = {1, 2, 3, 4, 0.5f, 0.25f, 3, 4, 100, 0.125f, 0, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(draw_transform_float(v, 16 + i), rest[i]) << 16 + i;
    }
    EXPECT_EQ(draw_transform_float(v, 32), 0.5f);
    EXPECT_EQ(draw_transform_float(v, 36), 0.25f);

    // The points keep w above zero (0.5, 1, 0.25 and 0.875), so the divisions below are defined.
    // For {1, 2, 3} clip is (3, -0.5, 0.75, 1), which gives pixel 960, 204 and depth 45056. On the
    // target that is x 960 * 2 / 480 - 1 = 3, y 1 - 204 * 2 / 272 = -0.5 and depth of about
    // 0.6875. A point off the target is mapped like any other and not clamped.
    const std::array<float, 3> points[] = {{0, 0, 0}, {1, 2, 3}, {-0.5f, 1, -2}, {0.75f, -1, 1}};
    for (const auto& p : points) {
        const float cx = 2 * p[0] + 1, cy = -p[1] + 0.5f * p[2], cz = 0.25f * p[2], cw = 0.5f + 0.5f * p[0];
        // GE pixels of the target and depth, as the software path computes them.
        const float px = 240 * (cx / cw) + 2048 - (2048 - 240);
        const float py = -136 * (cy / cw) + 2048 - (2048 - 136);
        const float pz = 16384 * (cz / cw) + 32768;
        const std::array<float, 4> clip = draw_transform_clip_position(v, {p[0], p[1], p[2], 1});
        // w is compared by itself because the ratios below would still agree if all four
        // components were scaled by the same factor.
        EXPECT_NEAR(clip[3], cw, 1e-6f);
        EXPECT_NEAR(clip[0] / clip[3], px * 2 / target_w - 1, 1e-5f);
        EXPECT_NEAR(clip[1] / clip[3], 1 - py * 2 / target_h, 1e-5f);
        EXPECT_NEAR(clip[2] / clip[3], pz / 65535, 1e-5f);
    }
}

TEST_F(EndOfFrame, RedundantStateIsSetOnceAndEachChangeIsSetAgain) {
    start(false);
    Dx12GeState& s = dx12_ge_state();
    add_batch(display_address);
    add_batch(display_address, 6);
    // The strip differs from its neighbours in topology and vertex constants only, so it shows
    // that just those two are set again around it.
    Dx12DrawBatch& strip = add_batch(display_address, 4);
    strip.hardware_transform = true;
    strip.constants.prim_type = 4;
    strip.constants.transform[0] = 1;
    Dx12DrawBatch& indexed = add_batch(display_address, 4);
    indexed.indexed = true;
    indexed.index_start = 0;
    indexed.index_count = 6;
    // Indices count from the batch's own first vertex. The draw adds the start, 3 + 6 + 4 = 13, so
    // index 3 reads vertex 16 of the shared array.
    s.indices = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 2; ++i) {
        Dx12DrawBatch& blended = add_batch(display_address);
        blended.key.blend_enabled = true;
        blended.key.blend_src = 10;
        blended.key.blend_dst = 10;
        blended.key.blend_fixed_a = 0xFF402010;
        // The second fixed colour is the first one inverted byte by byte: 0x10 and 0xEF, 0x20 and
        // 0xDF, 0x40 and 0xBF each add up to 0xFF. Direct3D 12 has a single blend factor, and such
        // a pair fits it as the factor and its inverse.
        blended.key.blend_fixed_b = 0x00BFDFEF;
        blended.key.alpha_test_enabled = true;
    }
    api.clear_calls();
    dx12_ge_end_frame(1);

    EXPECT_EQ(api.count("DrawInstanced"), 5u);
    const auto indexed_draws = api.calls_named("DrawIndexedInstanced");
    ASSERT_EQ(indexed_draws.size(), 1u);
    EXPECT_EQ(indexed_draws[0].detail, "6 first=0 base=13");
    // Topology: the frame's list, the strip, the list again.
    const auto topologies = api.calls_named("IASetPrimitiveTopology");
    ASSERT_EQ(topologies.size(), 3u);
    EXPECT_EQ(topologies[0].detail, "4");
    EXPECT_EQ(topologies[1].detail, "5");
    EXPECT_EQ(topologies[2].detail, "4");
    // All batches read the same vertex buffer and differ only in their start vertex, so one
    // binding serves the whole frame.
    EXPECT_EQ(api.count("IASetVertexBuffers"), 1u);
    EXPECT_EQ(api.count("RSSetScissorRects"), 1u);
    // Opaque and blend-factor pipelines; the strip's key equals the list's (no cull).
    EXPECT_EQ(api.count("SetPipelineState"), 2u);
    EXPECT_EQ(api.count("CreateGraphicsPipelineState"), 2u);
    EXPECT_EQ(count_with("SetGraphicsRootDescriptorTable", "0 "), 1u);
    EXPECT_EQ(count_with("SetGraphicsRootDescriptorTable", "1 "), 1u);
    // Vertex constants: pre-transformed, the strip's rows, pre-transformed again.
    EXPECT_EQ(count_with("SetGraphicsRoot32BitConstants", "2 count=40"), 3u);
    // The five pixel words are sent once for the opaque batches and once when the alpha test comes
    // on. The second blended batch repeats them and sends nothing.
    EXPECT_EQ(count_with("SetGraphicsRoot32BitConstants", "3 count=5"), 2u);
    const auto factors = api.calls_named("OMSetBlendFactor");
    ASSERT_EQ(factors.size(), 1u);
    // Red is the lowest byte of 0xFF402010: 16 / 255 = 0.0627451, then 32 / 255 for green, 64 /
    // 255 for blue and 255 / 255 for alpha.
    EXPECT_EQ(factors[0].detail, "0.0627451 0.12549 0.25098 1");
}

TEST_F(EndOfFrame, TheGeometryLandsInTheSlotsUploadBufferWithAlignedIndices) {
    start(false);
    Dx12GeState& s = dx12_ge_state();
    add_batch(display_address, 3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        s.vertices[i].position[0] = static_cast<float>(i + 1);
        s.vertices[i].color = 0x11223300 | i;
    }
    // Built by hand because a packed batch takes its vertices from the packed byte array, and
    // add_batch would append to the ordinary vertex array instead.
    Dx12DrawBatch packed;
    packed.key = key_for(display_address);
    packed.packed = true;
    packed.hardware_transform = true;
    packed.indexed = true;
    packed.vertex_count = 3;
    packed.index_count = 3;
    packed.draw_count = 1;
    // Thirty bytes for three vertices make the stride of 10 that is expected below. The rising
    // values show whether the first and last byte arrive in place.
    for (std::uint32_t i = 0; i < 30; ++i) {
        s.packed_bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    s.indices = {2, 1, 0};
    s.batches.push_back(packed);
    api.clear_calls();
    dx12_ge_end_frame(1);

    // The frame has already moved on to slot 1, but slot 0's buffer stays mapped and still holds
    // what was written.
    const Dx12FrameSlot& slot = s.frame_slots[0];
    const auto* memory = static_cast<const std::uint8_t*>(slot.geometry_mapping);
    ASSERT_NE(memory, nullptr);
    Dx12Vertex v;
    std::memcpy(&v, memory + 2 * sizeof(Dx12Vertex), sizeof v);
    EXPECT_EQ(v.position[0], 3.0f);
    EXPECT_EQ(v.color, 0x11223302u);
    // The packed bytes follow the three ordinary vertices directly: 3 * 36 = 108, and the last of
    // them is at 108 + 29 = 137.
    EXPECT_EQ(memory[108], 0xA0);
    EXPECT_EQ(memory[137], 0xA0 + 29);
    std::uint32_t index = 0;
    std::memcpy(&index, memory + 140, 4); // 108 + 30 rounded up to 140
    EXPECT_EQ(index, 2u);
    const std::uint64_t base = api.resource_gpu_address(slot.geometry_upload.get());
    const auto views = api.calls_named("IASetVertexBuffers");
    // The strides of 36 and 10 need two views of one buffer. The second view begins at the packed
    // bytes, which is why the packed draw has a base vertex of 0.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].detail, hex_handle(base) + " 108 stride=36");
    EXPECT_EQ(views[1].detail, hex_handle(base + 108) + " 30 stride=10");
    ASSERT_EQ(api.calls_named("IASetIndexBuffer").size(), 1u);
    // The view covers three 32-bit indices, 12 bytes, and 42 is DXGI's number for that index
    // format. The address has to be a multiple of four, hence the two bytes of padding after the
    // packed data.
    EXPECT_EQ(api.calls_named("IASetIndexBuffer")[0].detail, hex_handle(base + 140) + " 12 format=42");
    EXPECT_EQ(api.calls_named("DrawIndexedInstanced").at(0).detail, "3 first=0 base=0");
    // The packed batch's pipeline takes the packed vertex shader.
    EXPECT_EQ(api.count("CreateGraphicsPipelineState"), 2u);
}

TEST_F(EndOfFrame, ABatchSamplingItsOwnTargetDrawsFromASnapshotMadeJustBeforeIt) {
    start(false);
    Dx12GeState& s = dx12_ge_state();
    add_batch(display_address);
    Dx12DrawBatch& self = add_batch(display_address);
    self.hardware_transform = true;
    self.key.texture_enabled = true;
    self.key.texture_address = display_address;
    self.samples_target = true;
    // The sampled target is named by its masked address: 0x04000000 becomes 0, and in the next
    // test 0x04088000 becomes 0x88000. The renderer still has to find the target that was
    // registered under the full address.
    self.sampled_target_address = display_address & 0x1FFFF0;
    api.clear_calls();
    dx12_ge_end_frame(1);

    const FramebufferTarget& t = *find_framebuffer_target(display_address);
    ASSERT_TRUE(t.snapshot);
    // A texture cannot be render target and shader input at once, so the draw reads a copy. The
    // copy must come after the first draw, or the second batch would sample a picture that lacks
    // it.
    const std::size_t first_draw = find_call("DrawInstanced");
    const std::size_t copy = find_call("CopyResource");
    const std::size_t second_draw = find_call("DrawInstanced", first_draw + 1);
    ASSERT_NE(copy, std::string::npos);
    EXPECT_LT(first_draw, copy);
    EXPECT_LT(copy, second_draw);
    EXPECT_EQ(api.calls[copy].detail,
              "#" + std::to_string(t.snapshot.get().value) + " <- #" + std::to_string(t.color.get().value));
    // The snapshot's view is bound for the draw, and the pixel words carry the texture flag.
    const std::string snapshot_table = "0 " + hex_handle(srv_gpu_handle(t.snapshot_srv).ptr);
    bool bound = false;
    // Only calls between the copy and the second draw count, since a table bound earlier in the
    // frame would prove nothing about this draw.
    for (std::size_t i = copy; i < second_draw; ++i) {
        bound = bound || (api.calls[i].name == "SetGraphicsRootDescriptorTable" && api.calls[i].detail == snapshot_table);
    }
    EXPECT_TRUE(bound);
    EXPECT_EQ(s.batches.size(), 0u);
}

TEST_F(EndOfFrame, ABatchSamplingAnotherTargetPreparesItForSampling) {
    start(false);
    std::string error;
    ASSERT_TRUE(create_framebuffer_target(other_address, error)) << error;
    // Drawing into the other target first leaves it in use as a render target, so it has to change
    // state before the display batch can sample it. It is not bound at that moment, so no snapshot
    // is needed.
    add_batch(other_address);
    Dx12DrawBatch& b = add_batch(display_address);
    b.key.texture_enabled = true;
    b.key.texture_address = other_address;
    b.samples_target = true;
    b.sampled_target_address = other_address & 0x1FFFF0;
    api.clear_calls();
    dx12_ge_end_frame(1);
    const FramebufferTarget& other = *find_framebuffer_target(other_address);
    EXPECT_FALSE(other.snapshot);
    EXPECT_EQ(other.color_state, dx12_state::pixel_shader_resource);
    EXPECT_EQ(count_with("SetGraphicsRootDescriptorTable", "0 " + hex_handle(srv_gpu_handle(other.srv_index).ptr)),
              1u);
}

TEST_F(EndOfFrame, WithoutASwapChainTheDisplayIsReadBackAndTheFrameCounts) {
    start(false);
    Dx12GeState& s = dx12_ge_state();
    ASSERT_TRUE(s.readback_buffer);
    // A picture in the readback buffer, as the copy would leave it.
    void* p = nullptr;
    ASSERT_EQ(api.map(s.readback_buffer.get(), p), hr_ok);
    auto* bytes = static_cast<std::uint8_t*>(p);
    for (std::uint64_t i = 0; i < s.readback_total_bytes; ++i) {
        // The row term keeps rows apart. Direct3D 12 row pitches are multiples of 256, so i * 7
        // alone would repeat the same bytes at the start of every row, and a row read from the
        // wrong place would go unnoticed.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 1920);
    }
    api.unmap(s.readback_buffer.get());

    add_batch(display_address);
    api.clear_calls();
    EXPECT_TRUE(dx12_ge_end_frame(1));
    EXPECT_EQ(api.count("Present"), 0u);
    const FramebufferTarget& t = *find_framebuffer_target(display_address);
    const std::string copy = "#" + std::to_string(s.readback_buffer.get().value) + "+" +
                             std::to_string(s.readback_footprint.offset) + " 480x272 pitch=" +
                             std::to_string(s.readback_footprint.row_pitch) + " <- #" +
                             std::to_string(t.color.get().value) + ":0";
    EXPECT_EQ(count_with("CopyTextureRegion", copy), 1u);
    const auto maps = api.calls_named("Map");
    ASSERT_EQ(maps.size(), 1u);
    // The mapping announces the whole buffer as its read range, which makes the data the GPU wrote
    // visible to the CPU.
    EXPECT_NE(maps[0].detail.find(" read=0-" + std::to_string(s.readback_total_bytes)), std::string::npos);
    ASSERT_EQ(s.readback_image.size(), std::size_t{480} * 272 * 4);
    // The image is packed at 480 * 4 = 1920 bytes a row, while the buffer's rows are a pitch
    // apart. Row 0 checks the offset, row 1 is the first where the pitch matters, and row 271 is
    // the last.
    for (const std::uint32_t y : {0u, 1u, 271u}) {
        const std::uint64_t from = s.readback_footprint.offset + std::uint64_t{y} * s.readback_footprint.row_pitch;
        EXPECT_EQ(std::memcmp(s.readback_image.data() + std::size_t{y} * 1920, bytes + from, 1920), 0) << y;
    }
    EXPECT_EQ(dx12_ge_status().frames, 1u);
    EXPECT_EQ(t.color_state, dx12_state::pixel_shader_resource);
}

TEST_F(EndOfFrame, AWindowWhoseSwapChainCannotBeMadeGetsTheReadbackInstead) {
    // Arranged before start and for every attempt, so it makes no difference whether the swap
    // chain is first tried when the window is bound or when the frame ends.
    api.fail_always("CreateSwapChainForHwnd", hr_fail);
    start(true);
    add_batch(display_address);
    api.clear_calls();
    EXPECT_TRUE(dx12_ge_end_frame(1));
    EXPECT_EQ(api.count("Present"), 0u);
    EXPECT_EQ(api.count("Map"), 1u);
    const std::vector<std::string> lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "dx12 ge swapchain: CreateSwapChainForHwnd(DX12 GE) failed (HRESULT=0x80004005): "
                        "Unspecified error"),
              lines.end());
}

TEST_F(EndOfFrame, WithoutASwapChainOrReadbackTheFrameIsDrawnButNotShown) {
    // Overrides the unset variable of the fixture and has to come before start, where the readback
    // buffer is made.
    orvix::test::ScopedEnv readback("ORVIX_DX12_GE_READBACK", "0");
    start(false);
    add_batch(display_address);
    api.clear_calls();
    // False means that nothing was shown, not that the frame failed: it is drawn and counted, and
    // the slot moves on.
    EXPECT_FALSE(dx12_ge_end_frame(1));
    EXPECT_EQ(api.count("DrawInstanced"), 1u);
    EXPECT_EQ(api.count("Map"), 0u);
    EXPECT_EQ(dx12_ge_status().frames, 1u);
    EXPECT_EQ(dx12_ge_state().frame_slot_index, 1u);
}

TEST_F(EndOfFrame, WithASwapChainTheDisplayIsPresentedAndNotReadBack) {
    start(true);
    add_batch(display_address);
    api.clear_calls();
    EXPECT_TRUE(dx12_ge_end_frame(1));
    EXPECT_EQ(api.count("Present"), 1u);
    EXPECT_EQ(api.count("Map"), 0u);
    EXPECT_EQ(dx12_ge_state().status.presented, 1);
    // The present comes after the list ran and before the frame's signal.
    EXPECT_LT(find_call("ExecuteCommandLists"), find_call("Present"));
    // Signalling after the present lets a later wait on the slot's fence cover the work queued by
    // the present as well.
    EXPECT_LT(find_call("Present"), find_call("Signal"));
}

// With the skip-everything setting off (it is on by default with the native GE configured), once a frame of the GPU
// path was presented, a draw into that buffer leaves out its software rasterisation; a draw into another buffer keeps
// it, and so does every draw before the first present. (The switches are read once per process.)
TEST_F(EndOfFrame, ADrawIntoTheBufferTheGpuPresentedSkipsTheSoftwareRasteriser) {
    const orvix::test::ScopedEnv all("ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER", "0");
    const orvix::test::ScopedEnv owned("ORVIX_GE_GPU_SKIP_OWNED_RASTER", std::nullopt);
    const orvix::test::ScopedEnv displayed("ORVIX_GE_GPU_SKIP_DISPLAYED_RASTER", std::nullopt);
    // The set-up is spelled out instead of calling start, because here the display is the other
    // address.
    initialize_ok();
    api.client_sizes[window] = {640, 360};
    dx12_bind_present_window(window);
    dx12_set_display_framebuffer(other_address, 480, 272);
    GeRegisterFile shown;
    // The register holds the low 24 bits of the address with the last four cleared: 0x04088000
    // becomes 0x88000.
    shown.words[0x9C] = other_address & 0xFFFFF0;
    GeRegisterFile elsewhere;
    elsewhere.words[0x9C] = 0x44000;
    EXPECT_FALSE(skip_software_raster_for_draw(shown));
    add_batch(other_address);
    ASSERT_TRUE(dx12_ge_end_frame(1));
    EXPECT_TRUE(skip_software_raster_for_draw(shown));
    EXPECT_FALSE(skip_software_raster_for_draw(elsewhere));
}

// Each failure that ends the frame drops its draws, logs its text and leaves the frame stamp and the slot.
TEST_F(EndOfFrame, FailuresThatEndTheFrameKeepTheStampAndTheSlot) {
    struct Case {
        const char* name;
        void (*arrange)(FakeDx12Api& api, Dx12GeState& s);
        const char* line;
    };
    // The cases follow the frame's course, from the wait for the slot to the final signal. In the
    // signal case the list has already been submitted, and stamp and slot still stay.
    const Case cases[] = {
        {"slot wait",
         [](FakeDx12Api& api, Dx12GeState& s) {
             // A fence value beyond the next one to be signalled cannot have been reached, so the
             // frame has to wait. The result 258 is the Win32 code for a timeout.
             s.frame_slots[s.frame_slot_index].fence_value = s.next_fence_value + 5;
             api.wait_result = 258;
         },
         "dx12 ge frame wait: DirectX 12 frame fence wait failed/timed out (wait=258)"},
        {"unmapped", [](FakeDx12Api&, Dx12GeState& s) { s.frame_slots[s.frame_slot_index].arena_mapping = nullptr; },
         "dx12 ge: frame upload arena is not mapped"},
        {"allocator reset",
         [](FakeDx12Api& api, Dx12GeState&) { api.fail("ID3D12CommandAllocator::Reset", hr_fail); },
         "dx12 ge: CommandAllocator::Reset failed (HRESULT=0x80004005): Unspecified error"},
        {"list reset",
         [](FakeDx12Api& api, Dx12GeState&) { api.fail("ID3D12GraphicsCommandList::Reset", hr_fail); },
         "dx12 ge: CommandList::Reset failed (HRESULT=0x80004005): Unspecified error"},
        {"close", [](FakeDx12Api& api, Dx12GeState&) { api.fail("Close", hr_fail); },
         "dx12 ge: CommandList::Close failed (HRESULT=0x80004005): Unspecified error"},
        {"signal", [](FakeDx12Api& api, Dx12GeState&) { api.fail("Signal", hr_fail); },
         "dx12 ge: ID3D12CommandQueue::Signal(frame) failed (HRESULT=0x80004005): Unspecified error"},
    };
    start(false);
    Dx12GeState& s = dx12_ge_state();
    add_batch(display_address);
    // One good frame moves on to slot 1. Each case then fails on the current slot and recovers on
    // it, which flips the slot, so the cases alternate between both slots.
    ASSERT_TRUE(dx12_ge_end_frame(1)); // slot 1 next
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept because the "unmapped" case sets the pointer to null, and the recovery below needs
        // it again.
        void* const arena = s.frame_slots[s.frame_slot_index].arena_mapping;
        add_batch(display_address);
        c.arrange(api, s);
        const std::uint64_t stamp = s.frame_stamp;
        const std::uint32_t slot = s.frame_slot_index;
        const std::uint64_t frames = dx12_ge_status().frames;
        EXPECT_FALSE(dx12_ge_end_frame(2));
        EXPECT_EQ(s.frame_stamp, stamp);
        EXPECT_EQ(s.frame_slot_index, slot);
        EXPECT_EQ(dx12_ge_status().frames, frames);
        EXPECT_TRUE(s.vertices.empty() && s.batches.empty());
        EXPECT_EQ(log_lines().back(), c.line);
        // Put things right: the next frame is drawn.
        api.clear_failures();
        // The first case's fence value is not put back. A wait result of 0 means success, so the
        // next frame gets past the wait anyway.
        api.wait_result = 0;
        s.frame_slots[slot].arena_mapping = arena;
        add_batch(display_address);
        EXPECT_TRUE(dx12_ge_end_frame(3));
        // With two slots, XOR with 1 gives the other one.
        EXPECT_EQ(s.frame_slot_index, slot ^ 1);
    }
}

TEST_F(EndOfFrame, FramesOffTheNativePathOrTooLargeAreDroppedWithTheStampAdvanced) {
    start(false);
    Dx12GeState& s = dx12_ge_state();
    // One vertex more than the upload buffer can hold. The batch itself claims no vertices, so the
    // overflow is found from the array's size.
    s.vertices.resize(geometry_upload_bytes / sizeof(Dx12Vertex) + 1);
    s.batches.push_back(Dx12DrawBatch{});
    std::uint64_t stamp = s.frame_stamp;
    api.clear_calls();
    EXPECT_FALSE(dx12_ge_end_frame(1));
    EXPECT_EQ(dx12_ge_status().vertex_overflows, 1u);
    // Unlike the failures above, a frame dropped for its size or its backend mode still advances
    // the stamp. It is turned away before any command list is submitted.
    EXPECT_EQ(s.frame_stamp, stamp + 1);
    EXPECT_TRUE(s.vertices.empty());
    EXPECT_EQ(api.count("ExecuteCommandLists"), 0u);

    s.backend_mode = 0;
    add_batch(display_address);
    stamp = s.frame_stamp;
    EXPECT_FALSE(dx12_ge_end_frame(2));
    EXPECT_EQ(s.frame_stamp, stamp + 1);
    EXPECT_TRUE(s.batches.empty());
    EXPECT_EQ(api.count("ExecuteCommandLists"), 0u);
    // The state outlives the test and the fixture's clean-up does not set this field directly, so
    // the mode is put back here.
    s.backend_mode = 1;
}

} // namespace
} // namespace mox::test
