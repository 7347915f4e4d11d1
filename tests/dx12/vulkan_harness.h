#pragma once

// A test-only Vulkan harness that runs the renderer's shaders (glslang's SPIR-V of the HLSL sources) on whatever
// Vulkan device the loader offers, Mesa's software driver (lavapipe) here, and reads the target back. It is not a
// renderer: each draw builds and frees its own pipeline and resources.
//
// The root signature's registers map to descriptor bindings of set 0 as the build's glslang check assigns them:
// b0 (DrawTransform) binding 0, b1 (DrawPixelState) binding 1, t0 and t1 bindings 10 and 11, s0 binding 20; the
// root constants become uniform buffers. The viewport is flipped so that clip y points up and pixel row 0 is the top,
// as in Direct3D; depth clipping is on and the depth range is 0 to 1.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mox::test {

struct HarnessAttribute {
    std::uint32_t location = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t offset = 0;
};

// An RGBA8 texture (red in the low byte), bound to t0 and t1 with one sampler at s0.
struct HarnessTexture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::uint32_t> texels{0}; // width x height, row 0 first
    bool linear = false;                  // bilinear, else nearest
    bool clamp = true;                    // clamp to edge, else repeat
};

struct HarnessDraw {
    std::vector<std::uint32_t> vertex_spirv;
    std::vector<std::uint32_t> fragment_spirv;
    std::string vertex_entry;   // the HLSL entry point names, which glslang keeps
    std::string fragment_entry;
    std::uint32_t vertex_stride = 0; // 0: no vertex buffer
    std::vector<HarnessAttribute> attributes;
    std::vector<std::uint8_t> vertices;
    std::uint32_t vertex_count = 0;
    std::vector<std::uint8_t> vertex_constants; // binding 0; at least 16 bytes are bound
    std::vector<std::uint8_t> pixel_constants;  // binding 1
    HarnessTexture texture;
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint32_t clear_color = 0;
    float clear_depth = 0.5f;
    bool depth = false; // a D32 target, cleared to clear_depth, written by every fragment (compare ALWAYS)
};

struct HarnessResult {
    std::vector<std::uint32_t> color; // RGBA8, width x height, row 0 at the top
    std::vector<float> depth;         // width x height when the draw had depth
};

class VulkanHarness {
public:
    // The harness on the first CPU device (else the first device); null with the reason when Vulkan has no device.
    static std::unique_ptr<VulkanHarness> create(std::string& reason);
    ~VulkanHarness();
    VulkanHarness(const VulkanHarness&) = delete;
    VulkanHarness& operator=(const VulkanHarness&) = delete;

    // Draws a triangle list of draw.vertex_count vertices into a cleared target and reads it back. Throws
    // std::runtime_error naming the Vulkan call that failed.
    HarnessResult draw(const HarnessDraw& draw);

    const std::string& device_name() const { return device_name_; }

private:
    VulkanHarness() = default;
    struct Buffer;
    struct Image;
    Buffer make_buffer(VkDeviceSize size, VkBufferUsageFlags usage);
    Image make_image(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                     VkImageAspectFlags aspect);
    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const;
    VkShaderModule make_module(const std::vector<std::uint32_t>& code);
    void submit_and_wait(VkCommandBuffer commands);

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_{};
    std::string device_name_;
};

// The 32-bit words of a SPIR-V file; throws std::runtime_error when it cannot be read.
std::vector<std::uint32_t> read_spirv(const std::string& path);

} // namespace mox::test
