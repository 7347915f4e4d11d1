#pragma once

// What the harness's draw paths share: the result check, scoped clean-up, image barriers, the buffer and image
// records, and the steps of a draw (descriptors, pipeline, texture upload, readback). The steps are in
// vulkan_harness_steps.cpp.

#include "tests/dx12/vulkan_harness.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mox::test::harness_detail {

inline void check(VkResult result, const char* call) {
    if (result != VK_SUCCESS) {
        throw std::runtime_error(std::string(call) + " failed with VkResult " + std::to_string(result));
    }
}

// Runs its actions in reverse order when it goes out of scope, also when a check throws.
class Cleanup {
public:
    ~Cleanup() {
        for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
            (*it)();
        }
    }
    void add(std::function<void()> action) { actions_.push_back(std::move(action)); }

private:
    std::vector<std::function<void()>> actions_;
};

inline void barrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
             VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
             VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Throws when the texture's texels do not cover its size.
void check_texels(const HarnessTexture& texture);

// Set 0's layout (b0 and b1 uniform buffers, t0 and t1 sampled images, s0 a sampler), a pool of sets sets of it
// and the pipeline layout of that one set.
struct Bindings {
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
};
Bindings make_bindings(VkDevice dev, Cleanup& cleanup, std::uint32_t sets);

// A set from the pool: the two constant buffers, the texture at t0 and t1, and a sampler of the texture's filter and
// address mode at s0.
VkDescriptorSet make_set(VkDevice dev, Cleanup& cleanup, const Bindings& bindings, VkBuffer vertex_constants,
                         VkBuffer pixel_constants, VkImageView texture, const HarnessTexture& sampling);

// What a pipeline varies by; the rest is fixed: one RGBA8 colour target, one sample, filled polygons, depth clip on,
// and the viewport the whole target, flipped so that clip y points up and row 0 is the top.
struct PipelineState {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    const char* vertex_entry = nullptr;
    const char* fragment_entry = nullptr;
    std::uint32_t stride = 0; // 0: no vertex input
    std::vector<VkVertexInputAttributeDescription> attributes;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    std::uint32_t width = 0; // the target's
    std::uint32_t height = 0;
    VkRect2D scissor{};
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_CLOCKWISE;
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_ALWAYS;
    VkFormat depth_format = VK_FORMAT_UNDEFINED; // none
    VkPipelineColorBlendAttachmentState blend{};
    std::array<float, 4> blend_factor{};
};
VkPipeline make_pipeline(VkDevice dev, Cleanup& cleanup, VkPipelineLayout layout, const PipelineState& state);

// The staging buffer's texels copied into a fresh image, which is left for the fragment shader to read.
void upload_texture(VkCommandBuffer commands, VkImage image, VkBuffer staging, std::uint32_t width,
                    std::uint32_t height);

// An RGBA8 colour (red in the low byte) as the clear value of a UNORM target.
VkClearColorValue clear_color_of(std::uint32_t rgba);

// A render pass over the whole target; a null clear value loads the attachment, another clears it. No depth
// attachment when depth is null.
void begin_rendering(VkCommandBuffer commands, VkImageView color, VkImageView depth, std::uint32_t width,
                     std::uint32_t height, const VkClearColorValue* clear_color, const float* clear_depth);

// An attachment (colour, or depth when aspect says so) copied, after its writes, into a buffer for the host.
void read_back(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkBuffer buffer,
               std::uint32_t width, std::uint32_t height);

// count values from a mapped readback buffer.
template <class T>
std::vector<T> read_mapped(const void* mapped, std::size_t count) {
    std::vector<T> values(count);
    std::memcpy(values.data(), mapped, count * sizeof(T));
    return values;
}

} // namespace mox::test::harness_detail

namespace mox::test {

struct VulkanHarness::Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

struct VulkanHarness::Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

} // namespace mox::test
