// Framebuffer targets, fence waits, target transitions and feedback snapshots, against the recording fake.
#include "tests/dx12/dx12_fixture.h"

#include "dx12/ge_renderer.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

// scissor_y2 is the last row drawn, not a count: 271 stands for 272 rows, as the size checks below
// show.
GeDrawStateKey draw_into(std::uint32_t address, std::uint32_t fbw, std::uint32_t scissor_x2, std::uint32_t scissor_y2) {
    GeDrawStateKey key{};
    key.framebuffer_address = address;
    key.framebuffer_width = fbw;
    key.scissor_x2 = scissor_x2;
    key.scissor_y2 = scissor_y2;
    return key;
}

// r must refer to an object the fake still holds, because the lookup result is dereferenced
// directly.
const FakeDx12Api::Object& object_of(FakeDx12Api& api, const Dx12ResourceRef& r) { return *api.object(r.get().value); }

// All three draw addresses reduce to 0x088000, the form the target stores. Lookups reduce their
// argument the same way, so 0x04088008 finds the same target.
TEST_F(Dx12Test, AddressesThatDifferOnlyInTheirLowBitsOrTheirMirrorShareOneTarget) {
    initialize_ok();
    dx12_ensure_framebuffer_target(draw_into(0x04088000, 512, 511, 271));
    dx12_ensure_framebuffer_target(draw_into(0x0408800C, 512, 511, 271));
    dx12_ensure_framebuffer_target(draw_into(0x44088000, 512, 511, 271));
    EXPECT_EQ(dx12_ge_state().framebuffer_targets.size(), 1u);
    const FramebufferTarget* t = find_framebuffer_target(0x088000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->address, 0x088000u);
    EXPECT_EQ(find_framebuffer_target(0x04088008), t);
}

TEST_F(Dx12Test, ATargetKeepsTheLargestGuestSizeDrawnAndTakesTheSizeItIsSampledAt) {
    initialize_ok();
    dx12_set_display_framebuffer(0x04088000, 480, 272);
    dx12_ensure_framebuffer_target(draw_into(0x04044000, 0, 479, 271)); // not the display: nothing
    EXPECT_EQ(dx12_ge_state().framebuffer_targets.size(), 1u); // the display's

    dx12_ensure_framebuffer_target(draw_into(0x04044000, 512, 511, 271));
    // This pointer is read again after later calls, one of which adds another target, so the
    // container must not move its elements when it grows.
    FramebufferTarget* t = find_framebuffer_target(0x04044000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 512u);
    EXPECT_EQ(t->height, 272u);
    // A smaller draw, 480 wide and 101 rows high, must not shrink the target.
    dx12_ensure_framebuffer_target(draw_into(0x04044000, 480, 479, 100));
    EXPECT_EQ(t->width, 512u);
    EXPECT_EQ(t->height, 272u);

    // One call affects two targets here: it creates the one drawn into at 0x04100000 and raises
    // the sampled one from 272 to 512 rows.
    GeDrawStateKey sample = draw_into(0x04100000, 256, 255, 0);
    sample.texture_enabled = true;
    sample.texture_address = 0x04044000;
    sample.texture_width = 512;
    sample.texture_height = 512;
    dx12_ensure_framebuffer_target(sample);
    EXPECT_EQ(t->width, 512u);
    EXPECT_EQ(t->height, 512u);
    EXPECT_EQ(find_framebuffer_target(0x04100000)->height, 1u); // scissor bottom 0 gives 1

    // Becoming the display replaces the size even when that shrinks it, here from 512x512 to
    // 480x272. The 301-row draw that follows may not enlarge it again.
    dx12_set_display_framebuffer(0x04044000, 480, 272);
    EXPECT_EQ(t->width, 480u);
    EXPECT_EQ(t->height, 272u);
    dx12_ensure_framebuffer_target(draw_into(0x04044000, 512, 511, 300));
    EXPECT_EQ(t->width, 480u); // the display's size wins
}

TEST_F(Dx12Test, WithMsaaTheColourIsResolvedIntoAndTheViewPointsAtTheMultisampledTexture) {
    for (const std::uint32_t samples : {4u, 1u}) {
        SCOPED_TRACE(samples);
        rendering.MSAA = samples;
        initialize_ok();
        // Drops the calls made during initialisation, so the view counts below belong to this one
        // target.
        api.clear_calls();
        std::string error;
        ASSERT_TRUE(create_framebuffer_target(0x04000000, error)) << error;
        const FramebufferTarget& t = *find_framebuffer_target(0x04000000);
        const FakeDx12Api::Object& color = object_of(api, t.color);
        EXPECT_EQ(color.desc.sample_count, 1u);
        EXPECT_EQ(color.initial_state, dx12_state::pixel_shader_resource);
        EXPECT_EQ(static_cast<bool>(t.msaa_color), samples == 4);
        // The texture that draws go to: the multisampled one if there is one, otherwise the colour
        // texture itself.
        const Dx12Resource rendered = samples == 4 ? t.msaa_color.get() : t.color.get();
        const auto rtvs = api.calls_named("CreateRenderTargetView");
        ASSERT_EQ(rtvs.size(), 1u);
        // rfind from position 0 is a prefix test. The space after the number keeps #1 from
        // matching #12.
        EXPECT_EQ(rtvs[0].detail.rfind("#" + std::to_string(rendered.value) + " ", 0), 0u);
        if (samples == 4) {
            // With MSAA this texture only receives the resolve, so it lacks the render-target
            // flag, and D3D12 accepts an optimised clear value only on render targets and depth
            // buffers.
            EXPECT_EQ(color.desc.flags, 0u);
            EXPECT_FALSE(color.has_clear);
            EXPECT_EQ(object_of(api, t.msaa_color).desc.sample_count, 4u);
            EXPECT_EQ(object_of(api, t.msaa_color).initial_state, dx12_state::render_target);
        } else {
            EXPECT_EQ(color.desc.flags, dx12_resource_flag_render_target);
            EXPECT_TRUE(color.has_clear);
            EXPECT_EQ(color.clear.color[3], 1.0f);
        }
        const FakeDx12Api::Object& depth = object_of(api, t.depth);
        EXPECT_EQ(depth.clear.depth, 0.0f);
        EXPECT_EQ(depth.desc.sample_count, samples);
        EXPECT_EQ(depth.initial_state, dx12_state::depth_write);
        const auto dsvs = api.calls_named("CreateDepthStencilView");
        ASSERT_EQ(dsvs.size(), 1u);
        // The spaces around texture2d keep the single-sample case from matching texture2dms.
        EXPECT_NE(dsvs[0].detail.find(samples == 4 ? "texture2dms" : " texture2d "), std::string::npos);
        const std::vector<std::string> lines = log_lines();
        // The address is logged in its reduced form, so 0x04000000 appears as 0x0. No draw
        // supplied a size, which leaves 480x272.
        EXPECT_EQ(lines.back(), "dx12 framebuffer target created address=0x0 size=480x272 msaa=" +
                                    std::to_string(samples) + " depth=24 srv=1");
    }
}

TEST_F(Dx12Test, AFailedTargetLeavesNothingBehindAndTheNextTryTakesNewSlots) {
    rendering.MSAA = 4;
    initialize_ok();
    struct Case {
        int nth;
        const char* message;
    };
    // The textures are created in the order colour, MSAA colour, depth, so the nth failure picks
    // which one is refused.
    const Case cases[] = {{1, "CreateCommittedResource(DX12 framebuffer color) failed (HRESULT=0x8007000E)"},
                          {2, "CreateCommittedResource(DX12 framebuffer MSAA color) failed (HRESULT=0x8007000E)"},
                          {3, "CreateCommittedResource(DX12 framebuffer depth) failed (HRESULT=0x8007000E)"}};
    const std::size_t alive = api.live_objects();
    std::uint32_t next_rtv = dx12_ge_state().next_rtv;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        api.fail("CreateCommittedResource", hr_out_of_memory, c.nth);
        std::string error;
        EXPECT_FALSE(create_framebuffer_target(0x04000000, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(find_framebuffer_target(0x04000000), nullptr);
        // In the depth case two textures already exist when creation fails; both must be released
        // to get back to this count.
        EXPECT_EQ(api.live_objects(), alive);
        // Resources are given back but the descriptor slot is not: each failed try uses up one.
        // After three failures the successful target therefore gets index 3.
        EXPECT_EQ(dx12_ge_state().next_rtv, ++next_rtv);
    }
    dx12_ensure_framebuffer_target(draw_into(0x04000000, 480, 479, 271));
    EXPECT_NE(find_framebuffer_target(0x04000000), nullptr);
    EXPECT_EQ(find_framebuffer_target(0x04000000)->rtv_index, 3u);
}

TEST_F(Dx12Test, TargetsStopWhenADescriptorHeapIsFull) {
    initialize_ok();
    // Marks the depth heap as used up without creating 256 targets.
    dx12_ge_state().next_dsv = 256;
    std::string error;
    EXPECT_FALSE(create_framebuffer_target(0x04000000, error));
    EXPECT_EQ(error, "DX12 framebuffer target/descriptor capacity exhausted");
    // This call has no error parameter, so the same failure shows up in the log with a prefix.
    dx12_ensure_framebuffer_target(draw_into(0x04000000, 480, 479, 271));
    EXPECT_EQ(log_lines().back(), "dx12 framebuffer target: DX12 framebuffer target/descriptor capacity exhausted");
}

// initialize_ok is deliberately absent: without it the call must leave both the target list and
// the API untouched.
TEST_F(Dx12Test, NothingIsRecordedOffTheNativePath) {
    dx12_ensure_framebuffer_target(draw_into(0x04000000, 480, 479, 271));
    EXPECT_TRUE(dx12_ge_state().framebuffer_targets.empty());
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(Dx12Test, AFenceValueOfZeroIsReachedWithoutAskingTheFence) {
    initialize_ok();
    api.clear_calls();
    std::string error;
    EXPECT_TRUE(wait_frame_fence(0, error));
    EXPECT_TRUE(api.calls.empty());
    // The fence now reports its value as not reached, so the wait has to go through the event
    // exactly once.
    api.fences_complete = false;
    EXPECT_TRUE(wait_ge_fence(error)) << error;
    EXPECT_EQ(api.count("WaitForSingleObject"), 1u);
}

TEST_F(Dx12Test, ATimedOutWaitReportsTheWaitResultAndTheRemovedReason) {
    initialize_ok();
    api.fences_complete = false;
    api.wait_result = 258;
    std::string error;
    EXPECT_FALSE(wait_ge_fence(error));
    EXPECT_EQ(error, "DirectX 12 GE fence wait failed/timed out (wait=258)");
    api.removed_reason = dxgi_error_device_removed;
    // One below the next value to be issued. It must not be zero, because a wait for zero succeeds
    // at once and would never reach the failure.
    EXPECT_FALSE(wait_frame_fence(dx12_ge_state().next_fence_value - 1, error));
    EXPECT_EQ(error, "DirectX 12 frame fence wait failed/timed out (wait=258); device removed reason=0x887a0005");
    // A failing call is reported with its own HRESULT, without the removed reason, although one is
    // still set.
    api.fail("SetEventOnCompletion", hr_fail);
    EXPECT_FALSE(wait_frame_fence(dx12_ge_state().next_fence_value - 1, error));
    EXPECT_EQ(error, "ID3D12Fence::SetEventOnCompletion(GE frame) failed (HRESULT=0x80004005): Unspecified error");
    // wait_ge_fence signals the queue itself before it waits, so it has a failure that
    // wait_frame_fence, which is given a value, does not.
    api.fail("Signal", hr_fail);
    EXPECT_FALSE(wait_ge_fence(error));
    EXPECT_EQ(error, "ID3D12CommandQueue::Signal(GE) failed (HRESULT=0x80004005): Unspecified error");
    api.fail("SetEventOnCompletion", hr_fail);
    EXPECT_FALSE(wait_ge_fence(error));
    EXPECT_EQ(error, "ID3D12Fence::SetEventOnCompletion(GE) failed (HRESULT=0x80004005): Unspecified error");
    // Lets waits succeed again for anything that still uses the fake after the test body.
    api.wait_result = 0;
}

TEST_F(Dx12Test, ATargetWithoutMsaaIsTransitionedOnceAndAnMsaaTargetIsResolvedEveryTime) {
    for (const std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        rendering.MSAA = samples;
        initialize_ok();
        std::string error;
        ASSERT_TRUE(create_framebuffer_target(0x04000000, error));
        FramebufferTarget& t = *find_framebuffer_target(0x04000000);
        // Puts the target into its rendering state first, so the calls counted below come from the
        // switch to sampling alone.
        prepare_target_for_rendering(t);
        api.clear_calls();
        prepare_target_for_sampling(t);
        prepare_target_for_sampling(t);
        if (samples == 1) {
            // The first call moves the colour texture from render target to shader resource; the
            // second finds it there and records nothing.
            ASSERT_EQ(api.count("ResourceBarrier"), 1u);
            EXPECT_EQ(api.calls_named("ResourceBarrier")[0].detail,
                      "#" + std::to_string(t.color.get().value) + " 0x4->0x80");
            EXPECT_EQ(api.count("ResolveSubresource"), 0u);
        } else {
            // The second call resolves again even though nothing was drawn in between.
            EXPECT_EQ(api.count("ResolveSubresource"), 2u);
            EXPECT_EQ(t.msaa_color_state, dx12_state::resolve_source);
        }
        EXPECT_EQ(t.color_state, dx12_state::pixel_shader_resource);
    }
}

TEST_F(Dx12Test, EachSelfSamplingDrawTakesItsOwnSnapshotCopy) {
    rendering.MSAA = 1;
    initialize_ok();
    std::string error;
    ASSERT_TRUE(create_framebuffer_target(0x04000000, error));
    FramebufferTarget& t = *find_framebuffer_target(0x04000000);
    prepare_target_for_rendering(t);
    api.clear_calls();
    const std::uint32_t first = snapshot_target_for_feedback(t);
    const std::uint32_t second = snapshot_target_for_feedback(t);
    EXPECT_EQ(first, 2u);
    // The snapshot texture and its descriptor are created once and reused, while the copy is
    // repeated, so the second draw samples what the first one left.
    EXPECT_EQ(second, first);
    EXPECT_EQ(api.count("CopyResource"), 2u);
    EXPECT_EQ(api.count("CreateCommittedResource"), 1u);
    // The copy interrupts rendering, so each snapshot binds the render target again and leaves the
    // colour texture ready for the draw.
    EXPECT_EQ(api.count("OMSetRenderTargets"), 2u);
    EXPECT_EQ(t.snapshot_state, dx12_state::pixel_shader_resource);
    EXPECT_EQ(t.color_state, dx12_state::render_target);

    // A fresh target is needed here: t already holds a snapshot descriptor, while this one must
    // ask the full heap for its first. The result 0 means no snapshot.
    FramebufferTarget other;
    dx12_ge_state().next_srv = 0x10000;
    EXPECT_EQ(snapshot_target_for_feedback(other), 0u);
    EXPECT_EQ(log_lines().back(), "dx12 self-feedback: DX12 feedback SRV descriptor capacity exhausted");
}

} // namespace
} // namespace mox::test
