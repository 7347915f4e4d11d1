/*
 * Turns plain test inputs into draws a Vulkan harness can run: SPIR-V is read from the build's
 * output directories, and constants and vertices are flattened to bytes. The two public draw
 * builders differ only in vertex entry, stride and attribute list; both go through one private
 * helper that fixes the pixel entry and fills both constant blocks. The pixel constants come from
 * the renderer's own packing function, so a test exercises that packing together with the shader.
 * The harness is created on the first request and then shared, and a caller has to check it for
 * null before drawing.
 */
#include "tests/dx12/shader_fixture.h"

#include "dx12/render_state.h"
#include "ge/draw_state_key.h"

#include <algorithm>

namespace mox::test {

std::array<std::uint32_t, 21> PixelState::words() const {
    GeDrawStateKey key;
    key.alpha_test_enabled = alpha_test;
    key.alpha_test_func = alpha_function;
    key.alpha_ref = alpha_reference;
    key.alpha_mask = alpha_mask;
    key.texture_function = texture_function;
    key.texture_alpha = texture_alpha;
    key.texture_double = color_doubling;
    key.texture_env_color = environment;
    key.fog_enabled = fog;
    key.fog_color = fog_color;
    key.framebuffer_format = format;
    // Whether a texture is bound is not part of the key here; it goes in as the second argument, 1
    // or 0.
    const std::array<std::uint32_t, 5> five = pixel_state_words(key, textured ? 1 : 0);
    // Zeroed first, because the copy below fills only words 0 to 4 and words 5 to 20 must still go
    // to the shader as zeros.
    std::array<std::uint32_t, 21> all{};
    std::copy(five.begin(), five.end(), all.begin());
    return all;
}

std::vector<std::uint32_t> shader_spirv(const std::string& stem, const std::string& entry) {
    // For example, "ge" and "VSMain" give ge.VSMain.spv in the SPIR-V directory.
    return read_spirv(std::string(MOX_DX12_SPIRV_DIR) + "/" + stem + "." + entry + ".spv");
}

std::vector<std::uint32_t> test_pair_spirv(const std::string& stem, const std::string& entry) {
    return read_spirv(std::string(MOX_DX12_TEST_SPIRV_DIR) + "/" + stem + "." + entry + ".spv");
}

VulkanHarness* shared_harness(std::string& reason) {
    // Static like the harness: creation runs once, so a later caller that gets null still needs
    // the text from that first attempt.
    static std::string why;
    // Kept for the life of the process: destroying the instance unloads the driver, after which LeakSanitizer can
    // no longer name the driver's own leaks to suppress them.
    static VulkanHarness* const harness = VulkanHarness::create(why).release();
    reason = why;
    return harness;
}

std::vector<GpuVertex36> quad(const GpuVertex36& base, float x0, float y0, float x1, float y1, float u0, float v0,
                              float u1, float v1) {
    // Starts from a copy of base, so z, w, colour, fog and q are the same at all four corners.
    const auto corner = [&](float x, float y, float u, float v) {
        GpuVertex36 c = base;
        c.x = x;
        c.y = y;
        c.u = u;
        c.v = v;
        return c;
    };
    const GpuVertex36 a = corner(x0, y0, u0, v0);
    const GpuVertex36 b = corner(x1, y0, u1, v0);
    const GpuVertex36 c = corner(x0, y1, u0, v1);
    const GpuVertex36 d = corner(x1, y1, u1, v1);
    // Both triangles share the edge b-c and wind the same way, so face culling keeps or drops them
    // together.
    return {a, b, c, c, b, d};
}

namespace {

// A draw of the GE shader text: vertex_entry with PSMain, the constant blocks and the vertices as bytes.
HarnessDraw ge_text_draw(const char* vertex_entry, std::uint32_t vertex_stride,
                         std::vector<HarnessAttribute> attributes, std::vector<std::uint8_t> vertices,
                         std::uint32_t vertex_count, const DrawTransformBlock& transform, const PixelState& pixel,
                         std::uint32_t width, std::uint32_t height) {
    HarnessDraw d;
    d.vertex_spirv = shader_spirv("ge", vertex_entry);
    d.vertex_entry = vertex_entry;
    d.fragment_spirv = shader_spirv("ge", "PSMain");
    d.fragment_entry = "PSMain";
    d.vertex_stride = vertex_stride;
    d.attributes = std::move(attributes);
    d.vertices = std::move(vertices);
    d.vertex_count = vertex_count;
    d.vertex_constants = bytes_of(transform);
    // The 21 words become 84 bytes.
    d.pixel_constants = bytes_of(pixel.words());
    d.width = width;
    d.height = height;
    return d;
}

} // namespace

// The offsets follow GpuVertex36, not the order of the locations: q is location 3 at byte 32,
// while fog is location 4 at byte 28. A change to the record must be repeated in this list.
HarnessDraw ge_draw(const DrawTransformBlock& transform, const PixelState& pixel,
                    const std::vector<GpuVertex36>& vertices, std::uint32_t width, std::uint32_t height) {
    // Locations in declaration order: position, colour, uv, q, fog.
    return ge_text_draw("VSMain", sizeof(GpuVertex36),
                        {{0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                         {1, VK_FORMAT_R8G8B8A8_UNORM, 16},
                         {2, VK_FORMAT_R32G32_SFLOAT, 20},
                         {3, VK_FORMAT_R32_SFLOAT, 32},
                         {4, VK_FORMAT_R32_SFLOAT, 28}},
                        bytes_of(vertices), static_cast<std::uint32_t>(vertices.size()), transform, pixel, width,
                        height);
}

// The integer formats hand the shader raw values without normalising them: an x of -32768 arrives
// as -32768, where an SNORM format would give -1.0.
HarnessDraw packed_draw(const DrawTransformBlock& transform, const PixelState& pixel,
                        const std::vector<PackedVertex10>& vertices, std::uint32_t width, std::uint32_t height) {
    // Locations in declaration order: uv (TEXCOORD2), colour (COLOR1), x (POSITION1), y (POSITION3), z (POSITION2).
    return ge_text_draw("VSMainPacked0115", sizeof(PackedVertex10),
                        {{0, VK_FORMAT_R8G8_UINT, 0},
                         {1, VK_FORMAT_R16_UINT, 2},
                         {2, VK_FORMAT_R16_SINT, 4},
                         {3, VK_FORMAT_R16_SINT, 6},
                         {4, VK_FORMAT_R16_SINT, 8}},
                        bytes_of(vertices), static_cast<std::uint32_t>(vertices.size()), transform, pixel, width,
                        height);
}

} // namespace mox::test
