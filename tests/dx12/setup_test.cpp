// Backend choice, device set-up, its failure path and release, against the recording fake.
#include "tests/dx12/dx12_fixture.h"

#include "dx12/ge_backend.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using Kind = FakeDx12Api::Kind;

// Runs set-up and release on the fake API, which counts calls and live objects and can be told to
// fail a given call. Settings and environment variables choose the backend, sample count, depth
// format, readback and upload ring, and the results are read from the shared GE state and the
// status record. After a failed set-up the status text has this prefix in front of the cause,
// while the error string carries the bare cause. Several tests call initialize repeatedly on one
// fixture, so each run must replace what the last one left.
const std::string failed_prefix = "Native DirectX 12 GE failed; using stable software GE with DX12 presentation: ";

TEST_F(Dx12Test, EachBackendSettingGivesItsStatusAndOnlyTheNativeChoiceMakesADevice) {
    struct Case {
        GeBackend backend;
        bool native_ge;
        // The requested backend keeps what the setting asked for, while the active one is 1 only
        // for the native path; Vulkan gives 2 and 0.
        std::uint8_t requested;
        std::uint8_t active;
        const char* text;
    };
    // A value outside the named backends, here 7, is treated as software. Native needs both the
    // DirectX12 setting and NativeGE; with NativeGE off the request is still recorded as 1.
    const Case cases[] = {
        {GeBackend::Software, true, 0, 0, "Software GE backend active"},
        {GeBackend::Vulkan, true, 2, 0, "Vulkan GE backend is not built into this Windows binary"},
        {GeBackend::DirectX12, false, 1, 0,
         "DirectX 12 presentation active; native DX12 GE path is available but DX12GEColor=false"},
        {static_cast<GeBackend>(7), true, 0, 0, "Software GE backend active"},
        {GeBackend::DirectX12, true, 1, 1,
         "DirectX 12 native GE path: packed/lit 0x0115 GPU decode + native strips/indexing + hardware culling + "
         "batch merge + PSP textures + widescreen HUD + direct swapchain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        api.clear_calls();
        rendering.Backend = c.backend;
        rendering.NativeGE = c.native_ge;
        std::string error = "old";
        EXPECT_TRUE(initialize(error));
        EXPECT_EQ(error, "");
        const Dx12GeStatus s = dx12_ge_status();
        EXPECT_EQ(s.requested_backend, c.requested);
        EXPECT_EQ(s.active_backend, c.active);
        EXPECT_EQ(s.status_text, c.text);
        EXPECT_EQ(dx12_ge_backend_mode(), c.active);
        // Factory creations equal the active number: 1 for the native path and 0 for the other
        // four cases, which must not touch the graphics API.
        EXPECT_EQ(api.count("CreateDXGIFactory2"), c.active);
    }
    EXPECT_EQ(ge_backend_name(0), std::string("software"));
    EXPECT_EQ(ge_backend_name(1), std::string("directx12"));
    EXPECT_EQ(ge_backend_name(2), std::string("vulkan"));
    EXPECT_EQ(ge_backend_name(3), std::string("unknown"));
}

TEST_F(Dx12Test, ASuccessfulSetUpHoldsTheDeviceFrameSlotsAndHeapsAndLogsItsLine) {
    rendering.MSAA = 4;
    rendering.DepthPrecision = 24;
    initialize_ok();
    const Dx12GeState& s = dx12_ge_state();
    const Dx12GeStatus status = dx12_ge_status();
    EXPECT_EQ(status.readback_width, 480u);
    EXPECT_EQ(status.readback_height, 272u);
    EXPECT_EQ(s.adapter_name, "Fake Direct3D 12 GPU");
    EXPECT_EQ(s.msaa_samples, 4u);
    EXPECT_EQ(s.depth_format, dxgi_format::d24_unorm_s8_uint);
    for (const Dx12FrameSlot& slot : s.frame_slots) {
        EXPECT_NE(slot.geometry_mapping, nullptr);
        EXPECT_NE(slot.arena_mapping, nullptr);
        EXPECT_EQ(slot.fence_value, 0u);
    }
    EXPECT_EQ(api.calls_named("CreateCommittedResource").size(), 5u); // 2 geometry, 2 arena, readback
    EXPECT_EQ(api.count("CreateDescriptorHeap"), 4u);
    EXPECT_EQ(api.count("D3DCompile"), 7u);
    // Only the present and settings pipelines are made during set-up; no pipeline for GE draws is
    // among the two.
    EXPECT_EQ(api.count("CreateGraphicsPipelineState"), 2u);
    // A Direct3D 12 command list is created open for recording, so the frame list and the texture
    // list are each closed once here, which a later reset requires.
    EXPECT_EQ(api.count("Close"), 2u);
    EXPECT_EQ(s.readback_image.size(), 480u * 272u * 4u);
    EXPECT_EQ(s.next_srv, 1u);
    EXPECT_EQ(s.next_sampler, 1u);
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "dx12 ge initialized adapter=Fake Direct3D 12 GPU target=480x272 msaa=4 depth=24");
}

TEST_F(Dx12Test, TheSampleCountIsThePowerOfTwoBothFormatsSupport) {
    struct Case {
        std::uint32_t setting;
        std::uint32_t color_max;
        std::uint32_t depth_max;
        std::uint32_t expected;
    };
    // The result is the largest count that the setting, the colour format and the depth format
    // allow together: 8 with a depth limit of 4 gives 4, and 32 with limits of 16 gives 16. A
    // setting that is not a power of two, like 6, turns multisampling off instead of being rounded
    // down to 4.
    const Case cases[] = {{8, 8, 4, 4}, {16, 1, 1, 1}, {6, 8, 8, 1}, {0, 8, 8, 1}, {1, 8, 8, 1},
                          {32, 16, 16, 16}, {2, 8, 8, 2}, {4, 2, 8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        rendering.MSAA = c.setting;
        api.max_color_samples = c.color_max;
        api.max_depth_samples = c.depth_max;
        initialize_ok();
        EXPECT_EQ(dx12_ge_state().msaa_samples, c.expected);
        EXPECT_EQ(dx12_ge_state().msaa_quality, 0u);
    }
}

TEST_F(Dx12Test, TheDepthFormatFollowsThePrecisionAndFallsBackToD32) {
    struct Case {
        std::uint32_t precision;
        bool d16_supported;
        std::uint32_t format;
        std::uint32_t bits;
    };
    // Precision 16 falls back to 32 bits, not 24, when D16 lacks depth support, and depth_bits
    // follows the format in use, not the setting.
    const Case cases[] = {{16, false, dxgi_format::d32_float, 32},
                          {16, true, dxgi_format::d16_unorm, 16},
                          {24, true, dxgi_format::d24_unorm_s8_uint, 24},
                          {32, true, dxgi_format::d32_float, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precision);
        rendering.DepthPrecision = c.precision;
        // The list lives in the fixture's fake, so a D16 entry from an earlier case would spoil
        // the next one.
        api.formats_without_depth_support.clear();
        if (!c.d16_supported) {
            api.formats_without_depth_support.push_back(dxgi_format::d16_unorm);
        }
        initialize_ok();
        EXPECT_EQ(dx12_ge_state().depth_format, c.format);
        EXPECT_EQ(dx12_ge_state().depth_bits, c.bits);
    }
}

TEST_F(Dx12Test, TheReadbackAndUploadRingSwitchesAreReadAtEverySetUp) {
    struct Case {
        const char* readback; // null: unset
        const char* ring;
        bool readback_on;
        bool ring_on;
    };
    // The two switches read their text differently. The readback goes off for 0, 07 and an empty
    // value and stays on for x and yes. The ring goes off for 0x and for false and off in all
    // small or all capital letters, but Off in mixed case, no and an empty value leave it on.
    std::vector<Case> cases = {{nullptr, nullptr, true, true}, {"0", "Off", false, true}, {"1", "0x", true, false},
                               {"x", "false", true, false},    {"07", "OFF", false, false}, {"yes", "off", true, false},
                               {nullptr, "FALSE", true, false}, {nullptr, "no", true, true}};
    if (orvix::test::empty_env_values_supported()) {
        cases.push_back({"", "", false, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.readback ? c.readback : "(unset)") + " / " + (c.ring ? c.ring : "(unset)"));
        const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        orvix::test::ScopedEnv readback("ORVIX_DX12_GE_READBACK", value(c.readback));
        orvix::test::ScopedEnv ring("ORVIX_DX12_TEXTURE_UPLOAD_RING", value(c.ring));
        // One test on the readback value is enough for both variables, as the single case with an
        // empty value has it in both.
        if (c.readback && *c.readback == '\0') {
            orvix::test::set_env_empty("ORVIX_DX12_GE_READBACK");
            orvix::test::set_env_empty("ORVIX_DX12_TEXTURE_UPLOAD_RING");
        }
        initialize_ok();
        const Dx12GeState& s = dx12_ge_state();
        EXPECT_EQ(s.readback_enabled, c.readback_on ? 1 : 0);
        EXPECT_EQ(s.upload_ring_enabled, c.ring_on ? 1 : 0);
        EXPECT_EQ(static_cast<bool>(s.readback_buffer), c.readback_on);
        EXPECT_EQ(dx12_readback_bytes().empty(), !c.readback_on);
        EXPECT_EQ(static_cast<bool>(s.frame_slots[1].texture_arena), c.ring_on);
    }
}

TEST_F(Dx12Test, ATinyInternalSizeStillHasAReadbackBufferOf256Bytes) {
    initialize_ok();
    Dx12GeState& s = dx12_ge_state();
    // Set after set-up, then the heap step is called again by hand, since set-up itself gives 480
    // x 272.
    s.internal_width = 1;
    s.internal_height = 1;
    std::string error;
    ASSERT_TRUE(create_descriptor_heaps(error)) << error;
    ASSERT_TRUE(s.readback_buffer);
    // One pixel needs 4 bytes, but Direct3D 12 copies texture rows to a buffer at a pitch that is
    // a multiple of 256; for a buffer, desc.width is its size in bytes. The CPU image below stays
    // tight at 1 x 1 x 4.
    EXPECT_EQ(api.object(s.readback_buffer.get().value)->desc.width, 256u);
    EXPECT_EQ(s.readback_image.size(), 4u);
}

TEST_F(Dx12Test, WithoutAHardwareAdapterTheRunGoesOnInSoftwareUnlessStrict) {
    // The first adapter would give a device but is a software one, and the second is hardware
    // whose device creation fails, so each is turned down for a different reason.
    api.adapters = {FakeDx12Api::FakeAdapter{"Basic Render Driver", true, hr_ok},
                    FakeDx12Api::FakeAdapter{"No Direct3D 12", false, hr_fail}};
    const std::string m = "No Direct3D 12-capable hardware adapter was found for the GE renderer";
    struct Case {
        const char* strict;
        bool result;
    };
    // Strict changes only the return value: unset and 0 go on in software, 1 and yes make
    // initialize return false. The error, the status text and the release of objects are the same
    // for both.
    for (const Case c : {Case{nullptr, true}, Case{"1", false}, Case{"0", true}, Case{"yes", false}}) {
        SCOPED_TRACE(c.strict ? c.strict : "(unset)");
        orvix::test::ScopedEnv strict("ORVIX_DX12_GE_STRICT",
                                      c.strict ? std::optional<std::string>(c.strict) : std::nullopt);
        std::string error;
        EXPECT_EQ(initialize(error), c.result);
        // The cause is handed out even when the call returns true, so true alone does not mean
        // that the native path runs.
        EXPECT_EQ(error, m);
        const Dx12GeStatus s = dx12_ge_status();
        EXPECT_EQ(s.status_text, failed_prefix + m);
        EXPECT_EQ(s.requested_backend, 1);
        EXPECT_EQ(s.active_backend, 0);
        EXPECT_EQ(dx12_ge_backend_mode(), 0);
        EXPECT_EQ(api.live_objects(), 0u);
    }
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "dx12 ge initialize: " + m);
}

TEST_F(Dx12Test, AnAdapterThatFailsToEnumerateIsSkipped) {
    api.adapters = {FakeDx12Api::FakeAdapter{"first", false, hr_ok}, FakeDx12Api::FakeAdapter{"second", false, hr_ok}};
    api.fail("EnumAdapterByGpuPreference", hr_fail);
    initialize_ok();
    EXPECT_EQ(dx12_ge_state().adapter_name, "second");
    // An empty adapter name is replaced by a fixed text, so the state still names an adapter.
    api.adapters = {FakeDx12Api::FakeAdapter{"", false, hr_ok}};
    initialize_ok();
    EXPECT_EQ(dx12_ge_state().adapter_name, "Direct3D 12 adapter");
}

TEST_F(Dx12Test, AnHresultMessageCarriesTheCodeAndTheSystemTextWithoutItsLineBreak) {
    std::string out;
    format_hresult_error(out, static_cast<HResult>(0x887A0002u), "EnumAdapters(test)");
    EXPECT_EQ(out, "EnumAdapters(test) failed (HRESULT=0x887A0002): The object was not found.");
    format_hresult_error(out, static_cast<HResult>(0x8000FFFFu), "Thing");
    EXPECT_EQ(out, "Thing failed (HRESULT=0x8000FFFF)");
    // A system text of nothing but a line break is empty once trimmed, so the colon is left out
    // too; the code is printed without leading zeros.
    api.system_messages[0x00000001u] = "\r\n";
    format_hresult_error(out, 1, "Small");
    EXPECT_EQ(out, "Small failed (HRESULT=0x1)");
}

TEST_F(Dx12Test, NoAddressCountsAsPresentedWithoutASwapChain) {
    initialize_ok();
    Dx12GeState& s = dx12_ge_state();
    // Both values are forced to look presented; the getters must still answer false and 0 because
    // no swap chain exists.
    s.direct_present_active = 1;
    s.direct_presented_address = 0x88000;
    EXPECT_FALSE(dx12_direct_present_active());
    EXPECT_EQ(dx12_direct_presented_address(), 0u);
}

// One failing step of set-up: the call that fails (its nth use, or the one whose detail names it) and the message.
struct StepFailure {
    const char* call;
    int nth;
    const char* detail;
    const char* errors; // the compiler's or serializer's text
    std::string message;
};

// Builds the message expected for hr_fail, 0x80004005, around the name of the step.
std::string hr_text(const char* what) { return std::string(what) + " failed (HRESULT=0x80004005): Unspecified error"; }

TEST_F(Dx12Test, EachFailingStepLeavesItsMessageAndNothingAlive) {
    // The use number counts only calls whose detail matches, so the first 33554432-byte upload
    // buffer is use 1 whatever other buffers are made. The first device creation only probes the
    // adapter, so its failure reads as no adapter found, and the second makes the device that is
    // kept. Where the compiler or serializer gives text, that text is the whole message in place
    // of the HRESULT line, even if it is only a warning.
    const StepFailure steps[] = {
        {"CreateDXGIFactory2", 1, "", "", hr_text("CreateDXGIFactory2(DX12 GE)")},
        {"D3D12CreateDevice", 1, "11_0", "", "No Direct3D 12-capable hardware adapter was found for the GE renderer"},
        {"D3D12CreateDevice", 2, "", "", hr_text("D3D12CreateDevice(DX12 GE)")},
        {"CreateCommandQueue", 1, "", "", hr_text("CreateCommandQueue(DX12 GE)")},
        {"CreateCommandAllocator", 1, "", "", hr_text("CreateCommandAllocator(DX12 GE frame)")},
        {"CreateCommandAllocator", 2, "", "", hr_text("CreateCommandAllocator(DX12 GE frame)")},
        {"CreateCommittedResource", 2, "upload buffer 67108864", "",
         hr_text("CreateCommittedResource(DX12 GE geometry upload)")},
        {"Map", 1, "upload buffer 67108864", "", hr_text("Map(DX12 GE geometry upload)")},
        {"CreateCommittedResource", 1, "upload buffer 33554432", "",
         hr_text("CreateCommittedResource(DX12 texture upload arena)")},
        {"Map", 2, "upload buffer 33554432", "", hr_text("Map(DX12 texture upload arena)")},
        {"CreateCommandList", 1, "", "", hr_text("CreateCommandList(DX12 GE)")},
        {"Close", 1, "", "", hr_text("CreateCommandList(DX12 GE)")},
        {"CreateCommandAllocator", 3, "", "", hr_text("CreateCommandAllocator(DX12 GE texture)")},
        {"CreateCommandList", 2, "", "", hr_text("CreateCommandList(DX12 GE texture)")},
        {"CreateFence", 1, "", "", hr_text("CreateFence(DX12 GE)")},
        {"CreateEventW", 1, "", "", "CreateEventW failed for DX12 GE fence"},
        {"D3DCompile", 1, "", "", hr_text("D3DCompile(DX12 GE VS)")},
        {"D3DCompile", 1, "", "ge(12,3): error X3000: syntax error\n", "ge(12,3): error X3000: syntax error\n"},
        {"D3DCompile", 1, "VSMain", "warning X3206: implicit truncation", "warning X3206: implicit truncation"},
        {"D3DCompile", 2, "", "", hr_text("D3DCompile(DX12 GE packed 0115 VS)")},
        {"D3DCompile", 3, "", "", hr_text("D3DCompile(DX12 GE PS)")},
        {"D3DCompile", 4, "", "", hr_text("D3DCompile(DX12 GE Present VS)")},
        {"D3DCompile", 5, "", "", hr_text("D3DCompile(DX12 GE Present PS)")},
        {"D3DCompile", 6, "", "", hr_text("D3DCompile(DX12 GE settings VS)")},
        {"D3DCompile", 7, "", "", hr_text("D3DCompile(DX12 GE settings PS)")},
        {"D3D12SerializeRootSignature", 1, "", "", hr_text("D3D12SerializeRootSignature(DX12 GE)")},
        {"D3D12SerializeRootSignature", 1, "", "root parameter 2: bad", "root parameter 2: bad"},
        {"CreateRootSignature", 1, "", "", hr_text("CreateRootSignature(DX12 GE)")},
        {"CreateDescriptorHeap", 1, "", "", hr_text("CreateDescriptorHeap(DX12 GE RTV)")},
        {"CreateDescriptorHeap", 2, "", "", hr_text("CreateDescriptorHeap(DX12 GE DSV)")},
        {"CreateDescriptorHeap", 3, "", "", hr_text("CreateDescriptorHeap(DX12 GE SRV)")},
        {"CreateDescriptorHeap", 4, "", "", hr_text("CreateDescriptorHeap(DX12 GE sampler)")},
        {"CreateCommittedResource", 1, "readback", "", hr_text("CreateCommittedResource(DX12 GE readback)")},
        {"CreateGraphicsPipelineState", 1, "", "", hr_text("CreateGraphicsPipelineState(DX12 GE present)")},
        {"CreateGraphicsPipelineState", 2, "", "", hr_text("CreateGraphicsPipelineState(DX12 GE settings)")},
    };
    for (const StepFailure& step : steps) {
        SCOPED_TRACE(std::string(step.call) + " #" + std::to_string(step.nth) + " " + step.detail);
        api.clear_failures();
        api.fail(step.call, hr_fail, step.nth, step.detail, step.errors);
        std::string error;
        // True although set-up failed, as strict mode is not set here and the run goes on in
        // software.
        EXPECT_TRUE(initialize(error));
        EXPECT_EQ(error, step.message);
        EXPECT_EQ(dx12_ge_status().status_text, failed_prefix + step.message);
        EXPECT_EQ(dx12_ge_backend_mode(), 0);
        EXPECT_EQ(api.live_objects(), 0u);
        const Dx12GeState& s = dx12_ge_state();
        EXPECT_TRUE(s.readback_image.empty());
        EXPECT_EQ(s.next_srv, 1u);
        EXPECT_EQ(s.depth_bits, 32u);
        EXPECT_EQ(s.msaa_samples, 1u);
        for (const Dx12FrameSlot& slot : s.frame_slots) {
            EXPECT_EQ(slot.geometry_mapping, nullptr);
            EXPECT_EQ(slot.arena_mapping, nullptr);
        }
    }
}

TEST_F(Dx12Test, SetUpCompilesSevenEntryPointsAndBuildsTheRootSignatureOfFourParameters) {
    initialize_ok();
    const std::vector<FakeDx12Api::Call> compiles = api.calls_named("D3DCompile");
    ASSERT_EQ(compiles.size(), 7u);
    const char* expected[] = {
        "MoxNativeDX12GE VSMain vs_5_1 flags=0x48000",        "MoxNativeDX12GE VSMainPacked0115 vs_5_1 flags=0x48000",
        "MoxNativeDX12GE PSMain ps_5_1 flags=0x48000",        "MoxNativeDX12GEPresent PresentVS vs_5_1 flags=0x48000",
        "MoxNativeDX12GEPresent PresentPS ps_5_1 flags=0x48000", "MoxNativeDX12GEPresent OverlayVS vs_5_1 flags=0x48000",
        "MoxNativeDX12GEPresent OverlayPS ps_5_1 flags=0x48000"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(compiles[i].detail.rfind(expected[i], 0), 0u) << compiles[i].detail;
    }
    ASSERT_EQ(api.count("D3D12SerializeRootSignature"), 1u);
    // Visibility 5 is the pixel stage and 1 the vertex stage. The 40 and 21 constants and the two
    // descriptor tables, one DWORD each, add up to 63 of the 64 DWORDs that Direct3D 12 allows a
    // root signature, so there is room for just one more.
    EXPECT_EQ(api.calls_named("D3D12SerializeRootSignature")[0].detail,
              "flags=0x1 srv:t0/vis5 sampler:s0/vis5 constants40:b0/vis1 constants21:b1/vis5");
    const std::vector<FakeDx12Api::Call> heaps = api.calls_named("CreateDescriptorHeap");
    ASSERT_EQ(heaps.size(), 4u);
    EXPECT_EQ(heaps[0].detail, "rtv 256");
    EXPECT_EQ(heaps[1].detail, "dsv 256");
    EXPECT_EQ(heaps[2].detail, "srv 65536 shader-visible");
    // 128 places match the sampler rules: slot 0 and the 127 distinct samplers that
    // sampler_slot_for hands out.
    EXPECT_EQ(heaps[3].detail, "sampler 128 shader-visible");
    const std::vector<FakeDx12Api::Call> views = api.calls_named("CreateShaderResourceView");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].detail.rfind("#0 format=28 levels=1", 0), 0u); // the null view in slot 0
    const std::vector<FakeDx12Api::Call> pipelines = api.calls_named("CreateGraphicsPipelineState");
    ASSERT_EQ(pipelines.size(), 2u);
    EXPECT_NE(pipelines[0].detail.find("inputs=0 blend=off depth=off rtv=28 dsv=0 samples=1"), std::string::npos);
    EXPECT_NE(pipelines[1].detail.find("inputs=2 blend=on depth=off rtv=28 dsv=0 samples=1"), std::string::npos);
}

TEST_F(Dx12Test, ReleaseWaitsForTheGpuAndResetsTheState) {
    initialize_ok();
    Dx12GeState& s = dx12_ge_state();
    s.next_rtv = 5;
    s.frame_stamp = 9;
    s.cached_texture_bytes = 100;
    s.frame_slot_index = 1;
    s.frame_slots[0].fence_value = 3;
    s.vertices.resize(4);
    api.clear_calls();
    release_dx12_objects();
    // One fence signal for the wait on the GPU, which must be over before objects it may still use
    // are released.
    EXPECT_EQ(api.count("Signal"), 1u);
    // Two geometry buffers and two texture arenas, one pair for each frame slot.
    EXPECT_EQ(api.count("Unmap"), 4u);
    EXPECT_EQ(api.count("CloseHandle"), 1u);
    EXPECT_EQ(api.live_objects(), 0u);
    EXPECT_EQ(s.backend_mode, 0);
    EXPECT_EQ(s.next_rtv, 0u);
    EXPECT_EQ(s.next_srv, 1u);
    EXPECT_EQ(s.frame_stamp, 1u);
    EXPECT_EQ(s.cached_texture_bytes, 0u);
    EXPECT_EQ(s.frame_slot_index, 0u);
    EXPECT_EQ(s.frame_slots[0].fence_value, 0u);
    EXPECT_TRUE(s.vertices.empty());
    EXPECT_EQ(s.depth_format, dxgi_format::d32_float);
    EXPECT_FALSE(s.fence_event);
    // A second set-up starts from scratch; the fence values only grow.
    const std::uint64_t next = s.next_fence_value;
    initialize_ok();
    // At least next: the fence counter is left out of the reset, so a value from before the
    // release cannot be taken for new work.
    EXPECT_GT(dx12_ge_state().next_fence_value, next - 1);
}

} // namespace
} // namespace mox::test
