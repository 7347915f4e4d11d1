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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mox::test {

namespace harness_detail {
class Cleanup;
}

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


// A frame of draws into one or more targets, as the renderer's replay issues them: one vertex stream of the
// ordinary 36-byte layout, one of packed 10-byte vertices and one of 32-bit indices, shared by every batch.
struct HarnessTarget {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint32_t clear_color = 0; // RGBA8, the colour before the first batch
    float clear_depth = 0.0f;      // a D32 depth buffer beside it
};

struct HarnessBatch {
    std::uint32_t target = 0; // index into the sequence's targets
    bool packed = false;      // VSMainPacked0115 on the packed stream, else VSMain on the ordinary one
    bool strip = false;       // triangle strip, else list
    bool indexed = false;
    std::uint32_t first = 0; // first vertex, or first index when indexed
    std::uint32_t count = 0; // vertices or indices
    std::int32_t base_vertex = 0;
    VkPipelineColorBlendAttachmentState blend{}; // its write mask included
    std::array<float, 4> blend_factor{};         // the constant colour of the blend
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_ALWAYS;
    bool cull_back = false;
    bool front_clockwise = false;
    std::array<std::uint32_t, 40> vertex_constants{}; // binding 0
    std::array<std::uint32_t, 21> pixel_constants{};  // binding 1
    VkRect2D scissor{};
    // What t0 holds: the texture, or, when sampled_target is set, a copy of that target's colour as it stands
    // before this batch (the batch's own target included). linear and clamp of the texture apply to both.
    HarnessTexture texture;
    int sampled_target = -1;
};

struct HarnessSequence {
    std::vector<std::uint32_t> vertex_spirv;        // entry VSMain
    std::vector<std::uint32_t> packed_vertex_spirv; // entry VSMainPacked0115
    std::vector<std::uint32_t> fragment_spirv;      // entry PSMain
    std::vector<HarnessTarget> targets;
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint8_t> packed_vertices;
    std::vector<std::uint32_t> indices;
    std::vector<HarnessBatch> batches;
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

    // Draws the batches in order, each target cleared first, and reads every target's colour back (RGBA8, row 0 at
    // the top), one vector per target. Throws std::runtime_error naming the Vulkan call that failed.
    std::vector<std::vector<std::uint32_t>> draw_sequence(const HarnessSequence& sequence);

    const std::string& device_name() const { return device_name_; }

private:
    VulkanHarness() = default;
    struct Buffer;
    struct Image;
    // Each object made is freed by the cleanup of the draw that made it.
    // A host-visible buffer of size bytes, zeroed, then the count bytes at bytes copied to its start.
    Buffer make_buffer(harness_detail::Cleanup& cleanup, VkDeviceSize size, VkBufferUsageFlags usage,
                       const void* bytes = nullptr, std::size_t count = 0);
    Image make_image(harness_detail::Cleanup& cleanup, std::uint32_t width, std::uint32_t height, VkFormat format,
                     VkImageUsageFlags usage, VkImageAspectFlags aspect);
    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const;
    VkShaderModule make_module(harness_detail::Cleanup& cleanup, const std::vector<std::uint32_t>& code);
    // A primary command buffer, begun for one submission.
    VkCommandBuffer begin_commands(harness_detail::Cleanup& cleanup);
    // Ends the commands with their transfers made visible to the host, submits them and waits for them.
    void finish(VkCommandBuffer commands);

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
