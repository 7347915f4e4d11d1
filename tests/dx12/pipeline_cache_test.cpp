// The pipeline cache and the sampler cache against the recording device: one pipeline per key, the shaders and
// input layout a key picks, a failed creation logged and tried again, and sampler slots up to the heap's end.
#include "dx12/ge_device.h"
#include "dx12/pipeline_cache.h"
#include "dx12/render_state.h"
#include "shell/config.h"
#include "tests/dx12/texture_state_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace mox::test {
namespace {

// Checks the pipeline and sampler lookups by the calls they make on the recording device. A test
// sets up the shared dx12_ge_state(), asks for a key, then reads the recorded calls, their detail
// text and the caches in that state. A first lookup creates the object and stores it, so the
// number of recorded creations tells a hit from a miss.
class PipelineCache : public TextureStateFixture {};

// The fake writes an object as # and its handle value, so this builds the text that stands for a
// shader in a pipeline's detail.
std::string shader(const Dx12BlobRef& blob) { return "#" + std::to_string(blob.get().value); }

TEST_F(PipelineCache, OnePipelinePerKey) {
    Dx12GeState& s = dx12_ge_state();
    s.depth_format = dxgi_format::d24_unorm_s8_uint;
    s.msaa_samples = 4;
    GeDrawStateKey k;
    k.depth_test_enabled = true;
    // Shared by the four lookups below, so their keys differ in the three flags alone.
    const std::uint64_t bits = pipeline_state_bits(k);
    const Dx12Pipeline unculled = dx12_pipeline_for_key(pipeline_key(bits, false, false, false));
    const Dx12Pipeline culled = dx12_pipeline_for_key(pipeline_key(bits, false, true, false));
    const Dx12Pipeline packed = dx12_pipeline_for_key(pipeline_key(bits, true, false, false));
    EXPECT_TRUE(unculled);
    EXPECT_NE(unculled, culled);
    EXPECT_EQ(dx12_pipeline_for_key(pipeline_key(bits, false, false, true)), unculled); // front only with cull
    const auto created = fake.calls_named("CreateGraphicsPipelineState");
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0].detail, "vs=" + shader(s.ge_vertex_shader) + " ps=" + shader(s.ge_pixel_shader) +
                                     " inputs=5 blend=off depth=on rtv=28 dsv=45 samples=4");
    // Creations are recorded in lookup order, so index 2 is the packed key. Cutting at " ps="
    // compares the vertex shader alone.
    EXPECT_EQ(created[2].detail.substr(0, created[2].detail.find(" ps=")), "vs=" + shader(s.ge_packed_vertex_shader));
    EXPECT_TRUE(packed);
    EXPECT_EQ(s.pipelines.size(), 3u);
}

TEST_F(PipelineCache, FailedCreationIsLoggedAndTriedAgain) {
    fake.fail("CreateGraphicsPipelineState", hr_fail);
    EXPECT_FALSE(dx12_pipeline_for_key(0x20));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"dx12 ge pipeline: CreateGraphicsPipelineState(DX12 GE) failed "
                                                     "(HRESULT=0x80004005): Unspecified error"}));
    // A stored failure would be handed back by the next lookup. The planted failure hits one call,
    // so the second lookup creates the pipeline.
    EXPECT_TRUE(dx12_ge_state().pipelines.empty());
    EXPECT_TRUE(dx12_pipeline_for_key(0x20));
    EXPECT_EQ(fake.count("CreateGraphicsPipelineState"), 2u);
}

TEST_F(PipelineCache, SamplerSlotsUpToTheHeapsEnd) {
    Dx12GeState& s = dx12_ge_state();
    GeDrawStateKey k;
    k.min_linear = true;
    k.clamp_u = true;
    const std::uint32_t first = sampler_index_for_draw(k);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(sampler_index_for_draw(k), 1u);
    const auto created = fake.calls_named("CreateSampler");
    ASSERT_EQ(created.size(), 1u);
    // Slot 1 lies one descriptor increment past the start of the heap.
    const std::uintptr_t at = fake.descriptor_heap_cpu_start(s.sampler_heap.get()).ptr + s.sampler_increment;
    char expected[64];
    std::snprintf(expected, sizeof expected, "filter=0x10 address=3,1,3 at=0x%llX", static_cast<unsigned long long>(at));
    EXPECT_EQ(created[0].detail, expected);
    // Bias 0 already holds slot 1, so bias 1 gets slot 2 and bias 126 gets slot 127.
    for (std::uint32_t bias = 1; bias < 127; ++bias) {
        k.level_bias = static_cast<std::int32_t>(bias);
        ASSERT_EQ(sampler_index_for_draw(k), bias + 1);
    }
    k.level_bias = -1; // the 128th distinct sampler
    // With slots 1 to 127 taken, a new sampler falls back to slot 0 and nothing is created, which
    // keeps the count below at 127.
    EXPECT_EQ(sampler_index_for_draw(k), 0u);
    EXPECT_EQ(fake.count("CreateSampler"), 127u);
    // Anisotropic filtering for mipmapped draws when the setting asks for it.
    get_config().Rendering.AnisotropicFiltering = 8;
    k.level_bias = 5;
    k.mipmapped = true;
    // The heap is full here, so the map and the next free slot are both reset; otherwise the
    // lookup would give slot 0 again.
    s.samplers.clear();
    s.next_sampler = 1;
    fake.clear_calls();
    EXPECT_EQ(sampler_index_for_draw(k), 1u);
    EXPECT_EQ(fake.calls_named("CreateSampler")[0].detail.substr(0, 11), "filter=0x55");
    get_config().Rendering.AnisotropicFiltering = 1;
}

} // namespace
} // namespace mox::test
