#pragma once

// What the shader tests share: the GPU-side constant blocks and vertex records, the harness of the test process, and
// helpers that build draws of the renderer's own shaders.

#include "tests/dx12/vulkan_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mox::test {

// cbuffer DrawTransform (b0): 40 values.
struct DrawTransformBlock {
    std::array<std::array<float, 4>, 4> rows{}; // TransformRow0..3
    std::array<float, 4> model_to_view_z{};
    std::array<float, 4> uv_scale_offset{};
    std::array<float, 4> fog_parameters{};
    std::array<std::uint32_t, 4> transform_control{};
    std::array<float, 4> color_mul{1, 1, 1, 1};
    std::array<float, 4> color_add{};
};
static_assert(sizeof(DrawTransformBlock) == 40 * 4);

// The pixel state of a draw, by the fields the pixel shader reads (cbuffer DrawPixelState, b1).
struct PixelState {
    bool alpha_test = false;
    std::uint32_t alpha_function = 0;
    std::uint32_t alpha_reference = 0;
    std::uint32_t alpha_mask = 0xFF;
    std::uint32_t texture_function = 0;
    bool texture_alpha = false;
    bool color_doubling = false;
    bool textured = false;
    std::uint32_t environment = 0; // 0xBBGGRR
    std::uint32_t fog_color = 0;   // 0xBBGGRR
    bool fog = false;
    std::uint32_t format = 3;

    // The 21 root constants: the renderer's pixel_state_words of a draw-state key with these fields, then the
    // reserved values.
    std::array<std::uint32_t, 21> words() const;
};

// The 36-byte GPU vertex of the ordinary input layout.
struct GpuVertex36 {
    float x = 0, y = 0, z = 0, w = 1; // POSITION0, offset 0
    std::uint32_t color = 0xFFFFFFFF; // COLOR0 (R8G8B8A8_UNORM), offset 16
    float u = 0, v = 0;               // TEXCOORD0, offset 20
    float fog = 1;                    // FOG0, offset 28
    float q = 1;                      // TEXCOORD1, offset 32
};
static_assert(sizeof(GpuVertex36) == 36);

// The game's packed 10-byte vertex (type 0x000115).
#pragma pack(push, 1)
struct PackedVertex10 {
    std::uint8_t u = 0, v = 0;
    std::uint16_t color = 0;
    std::int16_t x = 0, y = 0, z = 0;
};
#pragma pack(pop)
static_assert(sizeof(PackedVertex10) == 10);

// The SPIR-V of entry point ENTRY of source STEM ("ge" or "present") as the build's check wrote it.
std::vector<std::uint32_t> shader_spirv(const std::string& stem, const std::string& entry);

// The same for the test-only pair (STEM "ge_wine_test" or "present_wine_test").
std::vector<std::uint32_t> test_pair_spirv(const std::string& stem, const std::string& entry);

// The harness of this test process; null when Vulkan has no device (reason says why).
VulkanHarness* shared_harness(std::string& reason);

// Two triangles covering the rectangle (x0, y0)-(x1, y1) with texture coordinates (u0, v0)-(u1, v1) at the same
// corners; every other field from the template vertex.
std::vector<GpuVertex36> quad(const GpuVertex36& base, float x0, float y0, float x1, float y1, float u0 = 0,
                              float v0 = 0, float u1 = 1, float v1 = 1);

template <typename T> std::vector<std::uint8_t> bytes_of(const T& value) {
    std::vector<std::uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

template <typename T> std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    if (!values.empty()) {
        std::memcpy(out.data(), values.data(), out.size());
    }
    return out;
}

// A draw of VSMain and PSMain with the ordinary vertex layout.
HarnessDraw ge_draw(const DrawTransformBlock& transform, const PixelState& pixel,
                    const std::vector<GpuVertex36>& vertices, std::uint32_t width, std::uint32_t height);

// A draw of VSMainPacked0115 and PSMain with the packed vertex layout.
HarnessDraw packed_draw(const DrawTransformBlock& transform, const PixelState& pixel,
                        const std::vector<PackedVertex10>& vertices, std::uint32_t width, std::uint32_t height);

inline std::uint32_t channel(std::uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }

// Every channel of a and b within tolerance.
inline bool near_color(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int k = 0; k < 4; ++k) {
        if (std::abs(static_cast<int>(channel(a, k)) - static_cast<int>(channel(b, k))) > tolerance) {
            return false;
        }
    }
    return true;
}

// The fixture of every shader test: skips when there is no Vulkan device.
class ShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        harness_ = shared_harness(reason);
        if (harness_ == nullptr) {
            GTEST_SKIP() << "no Vulkan device to run the shaders on: " << reason;
        }
    }
    HarnessResult run(const HarnessDraw& draw) { return harness_->draw(draw); }

    VulkanHarness* harness_ = nullptr;
};

} // namespace mox::test
