// The harness's frame of batches: every target cleared, then each batch drawn with its own pipeline, constants,
// scissor and texture in one command buffer, a render pass per batch, and every target read back.
#include "tests/dx12/vulkan_harness.h"
#include "tests/dx12/vulkan_harness_detail.h"

#include <algorithm>
#include <cstring>

namespace mox::test {

using namespace harness_detail;

namespace {

constexpr VkFormat color_format = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;

void memory_barrier(VkCommandBuffer commands) {
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                      VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                      VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b,
                         0, nullptr, 0, nullptr);
}

} // namespace

std::vector<std::vector<std::uint32_t>> VulkanHarness::draw_sequence(const HarnessSequence& q) {
    Cleanup cleanup;
    VkDevice dev = device_;
    const auto keep_buffer = [&](const Buffer& b) {
        cleanup.add([dev, b] {
            vkDestroyBuffer(dev, b.buffer, nullptr);
            vkFreeMemory(dev, b.memory, nullptr);
        });
    };
    const auto keep_image = [&](const Image& i) {
        cleanup.add([dev, i] {
            vkDestroyImageView(dev, i.view, nullptr);
            vkDestroyImage(dev, i.image, nullptr);
            vkFreeMemory(dev, i.memory, nullptr);
        });
    };
    const auto buffer_of = [&](const void* bytes, std::size_t size, VkBufferUsageFlags usage) {
        const Buffer b = make_buffer(std::max<std::size_t>(size, 256), usage);
        keep_buffer(b);
        if (size != 0) {
            std::memcpy(b.mapped, bytes, size);
        }
        return b;
    };
    for (const HarnessBatch& b : q.batches) {
        if (b.target >= q.targets.size() ||
            (b.sampled_target >= 0 && static_cast<std::size_t>(b.sampled_target) >= q.targets.size())) {
            throw std::runtime_error("a batch names a target the sequence does not have");
        }
        if (b.sampled_target < 0 && b.texture.texels.size() != std::size_t{b.texture.width} * b.texture.height) {
            throw std::runtime_error("texture texel count does not match its size");
        }
    }

    struct Target {
        Image color;
        Image depth;
        Buffer readback;
    };
    std::vector<Target> targets;
    for (const HarnessTarget& t : q.targets) {
        Target out;
        out.color = make_image(t.width, t.height, color_format,
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT);
        keep_image(out.color);
        out.depth = make_image(t.width, t.height, depth_format,
                               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT);
        keep_image(out.depth);
        out.readback = make_buffer(std::uint64_t{t.width} * t.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        keep_buffer(out.readback);
        targets.push_back(out);
    }
    const Buffer vertices = buffer_of(q.vertices.data(), q.vertices.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const Buffer packed =
        buffer_of(q.packed_vertices.data(), q.packed_vertices.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const Buffer indices = buffer_of(q.indices.data(), q.indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);

    const VkShaderModule vs = make_module(q.vertex_spirv);
    cleanup.add([dev, vs] { vkDestroyShaderModule(dev, vs, nullptr); });
    const VkShaderModule packed_vs = make_module(q.packed_vertex_spirv);
    cleanup.add([dev, packed_vs] { vkDestroyShaderModule(dev, packed_vs, nullptr); });
    const VkShaderModule fs = make_module(q.fragment_spirv);
    cleanup.add([dev, fs] { vkDestroyShaderModule(dev, fs, nullptr); });

    // One descriptor set layout for every batch: b0, b1, t0, t1 and s0 at their bindings.
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    const VkDescriptorSetLayoutBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr},
        {10, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, stages, nullptr},
        {11, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, stages, nullptr},
        {20, VK_DESCRIPTOR_TYPE_SAMPLER, 1, stages, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout_info.bindingCount = 5;
    layout_info.pBindings = bindings;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    check(vkCreateDescriptorSetLayout(dev, &layout_info, nullptr, &set_layout), "vkCreateDescriptorSetLayout");
    cleanup.add([dev, set_layout] { vkDestroyDescriptorSetLayout(dev, set_layout, nullptr); });
    const std::uint32_t sets = static_cast<std::uint32_t>(std::max<std::size_t>(q.batches.size(), 1));
    const VkDescriptorPoolSize pool_sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * sets},
                                               {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2 * sets},
                                               {VK_DESCRIPTOR_TYPE_SAMPLER, sets}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = sets;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = pool_sizes;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    check(vkCreateDescriptorPool(dev, &pool_info, nullptr, &descriptor_pool), "vkCreateDescriptorPool");
    cleanup.add([dev, descriptor_pool] { vkDestroyDescriptorPool(dev, descriptor_pool, nullptr); });
    VkPipelineLayoutCreateInfo pipeline_layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline_layout_info.setLayoutCount = 1;
    pipeline_layout_info.pSetLayouts = &set_layout;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    check(vkCreatePipelineLayout(dev, &pipeline_layout_info, nullptr, &pipeline_layout), "vkCreatePipelineLayout");
    cleanup.add([dev, pipeline_layout] { vkDestroyPipelineLayout(dev, pipeline_layout, nullptr); });

    // Per batch: constants, texture (or the snapshot it samples), sampler, descriptor set and pipeline.
    struct Prepared {
        Image texture;
        Buffer staging; // the texels, when the batch has its own texture
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };
    std::vector<Prepared> prepared;
    for (const HarnessBatch& b : q.batches) {
        Prepared p;
        const Buffer vertex_constants =
            buffer_of(b.vertex_constants.data(), sizeof b.vertex_constants, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        const Buffer pixel_constants =
            buffer_of(b.pixel_constants.data(), sizeof b.pixel_constants, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        const std::uint32_t tw = b.sampled_target >= 0 ? q.targets[b.sampled_target].width : b.texture.width;
        const std::uint32_t th = b.sampled_target >= 0 ? q.targets[b.sampled_target].height : b.texture.height;
        p.texture = make_image(tw, th, color_format, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT);
        keep_image(p.texture);
        if (b.sampled_target < 0) {
            p.staging = buffer_of(b.texture.texels.data(), b.texture.texels.size() * 4,
                                  VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        }

        VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        sampler_info.magFilter = b.texture.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        sampler_info.minFilter = sampler_info.magFilter;
        sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        const VkSamplerAddressMode address =
            b.texture.clamp ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
        sampler_info.addressModeU = address;
        sampler_info.addressModeV = address;
        sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler_info.maxLod = 0.0f;
        VkSampler sampler = VK_NULL_HANDLE;
        check(vkCreateSampler(dev, &sampler_info, nullptr, &sampler), "vkCreateSampler");
        cleanup.add([dev, sampler] { vkDestroySampler(dev, sampler, nullptr); });

        VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        set_info.descriptorPool = descriptor_pool;
        set_info.descriptorSetCount = 1;
        set_info.pSetLayouts = &set_layout;
        check(vkAllocateDescriptorSets(dev, &set_info, &p.set), "vkAllocateDescriptorSets");
        const VkDescriptorBufferInfo buffer_infos[] = {{vertex_constants.buffer, 0, VK_WHOLE_SIZE},
                                                       {pixel_constants.buffer, 0, VK_WHOLE_SIZE}};
        const VkDescriptorImageInfo image_info{VK_NULL_HANDLE, p.texture.view,
                                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo sampler_desc{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        VkWriteDescriptorSet writes[5];
        for (int i = 0; i < 5; ++i) {
            writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[i].dstSet = p.set;
            writes[i].dstBinding = bindings[i].binding;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = bindings[i].descriptorType;
        }
        writes[0].pBufferInfo = &buffer_infos[0];
        writes[1].pBufferInfo = &buffer_infos[1];
        writes[2].pImageInfo = &image_info;
        writes[3].pImageInfo = &image_info;
        writes[4].pImageInfo = &sampler_desc;
        vkUpdateDescriptorSets(dev, 5, writes, 0, nullptr);

        VkPipelineShaderStageCreateInfo shader_stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                            {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
        shader_stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        shader_stages[0].module = b.packed ? packed_vs : vs;
        shader_stages[0].pName = b.packed ? "VSMainPacked0115" : "VSMain";
        shader_stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        shader_stages[1].module = fs;
        shader_stages[1].pName = "PSMain";
        // Locations in declaration order, as glslang assigns them.
        const VkVertexInputBindingDescription binding{0, b.packed ? 10u : 36u, VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription ordinary[] = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                              {1, 0, VK_FORMAT_R8G8B8A8_UNORM, 16},
                                                              {2, 0, VK_FORMAT_R32G32_SFLOAT, 20},
                                                              {3, 0, VK_FORMAT_R32_SFLOAT, 32},
                                                              {4, 0, VK_FORMAT_R32_SFLOAT, 28}};
        const VkVertexInputAttributeDescription packed_layout[] = {{0, 0, VK_FORMAT_R8G8_UINT, 0},
                                                                   {1, 0, VK_FORMAT_R16_UINT, 2},
                                                                   {2, 0, VK_FORMAT_R16_SINT, 4},
                                                                   {3, 0, VK_FORMAT_R16_SINT, 6},
                                                                   {4, 0, VK_FORMAT_R16_SINT, 8}};
        VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        vertex_input.vertexBindingDescriptionCount = 1;
        vertex_input.pVertexBindingDescriptions = &binding;
        vertex_input.vertexAttributeDescriptionCount = 5;
        vertex_input.pVertexAttributeDescriptions = b.packed ? packed_layout : ordinary;
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = b.strip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Direct3D's orientation: clip y up, row 0 at the top; the whole target is the viewport.
        const HarnessTarget& t = q.targets[b.target];
        const VkViewport viewport{0.0f, static_cast<float>(t.height), static_cast<float>(t.width),
                                  -static_cast<float>(t.height), 0.0f, 1.0f};
        VkPipelineViewportStateCreateInfo viewport_state{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        viewport_state.viewportCount = 1;
        viewport_state.pViewports = &viewport;
        viewport_state.scissorCount = 1;
        viewport_state.pScissors = &b.scissor;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        raster.depthClampEnable = VK_FALSE; // depth clip on
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = b.cull_back ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
        // The viewport flip keeps the picture as Direct3D draws it, so windings name the same faces.
        raster.frontFace = b.front_clockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        // As in Direct3D, depth is written only while the test is on.
        VkPipelineDepthStencilStateCreateInfo depth_state{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
        depth_state.depthTestEnable = b.depth_test ? VK_TRUE : VK_FALSE;
        depth_state.depthWriteEnable = b.depth_write ? VK_TRUE : VK_FALSE;
        depth_state.depthCompareOp = b.depth_compare;
        const VkPipelineColorBlendAttachmentState blend_attachment = b.blend;
        VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        blend.attachmentCount = 1;
        blend.pAttachments = &blend_attachment;
        std::copy(b.blend_factor.begin(), b.blend_factor.end(), blend.blendConstants);
        VkPipelineRenderingCreateInfo rendering_info{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
        rendering_info.colorAttachmentCount = 1;
        rendering_info.pColorAttachmentFormats = &color_format;
        rendering_info.depthAttachmentFormat = depth_format;
        VkGraphicsPipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        pipeline_info.pNext = &rendering_info;
        pipeline_info.stageCount = 2;
        pipeline_info.pStages = shader_stages;
        pipeline_info.pVertexInputState = &vertex_input;
        pipeline_info.pInputAssemblyState = &assembly;
        pipeline_info.pViewportState = &viewport_state;
        pipeline_info.pRasterizationState = &raster;
        pipeline_info.pMultisampleState = &multisample;
        pipeline_info.pDepthStencilState = &depth_state;
        pipeline_info.pColorBlendState = &blend;
        pipeline_info.layout = pipeline_layout;
        check(vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &p.pipeline),
              "vkCreateGraphicsPipelines");
        const VkPipeline pipeline = p.pipeline;
        cleanup.add([dev, pipeline] { vkDestroyPipeline(dev, pipeline, nullptr); });
        prepared.push_back(p);
    }

    VkCommandBufferAllocateInfo command_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    command_info.commandPool = pool_;
    command_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    command_info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(dev, &command_info, &commands), "vkAllocateCommandBuffers");
    const VkCommandPool pool = pool_;
    cleanup.add([dev, pool, commands] { vkFreeCommandBuffers(dev, pool, 1, &commands); });
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");

    // Textures uploaded, targets cleared.
    for (std::size_t i = 0; i < q.batches.size(); ++i) {
        const HarnessBatch& b = q.batches[i];
        if (b.sampled_target >= 0) {
            continue;
        }
        const Image& image = prepared[i].texture;
        barrier(commands, image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy upload{};
        upload.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        upload.imageExtent = {b.texture.width, b.texture.height, 1};
        vkCmdCopyBufferToImage(commands, prepared[i].staging.buffer, image.image,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &upload);
        barrier(commands, image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const HarnessTarget& t = q.targets[i];
        const VkImageSubresourceRange color_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        const VkImageSubresourceRange depth_range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        barrier(commands, targets[i].color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        barrier(commands, targets[i].depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkClearColorValue color{};
        for (int k = 0; k < 4; ++k) {
            color.float32[k] = static_cast<float>((t.clear_color >> (8 * k)) & 0xFF) / 255.0f;
        }
        vkCmdClearColorImage(commands, targets[i].color.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1,
                             &color_range);
        const VkClearDepthStencilValue depth{t.clear_depth, 0};
        vkCmdClearDepthStencilImage(commands, targets[i].depth.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &depth,
                                    1, &depth_range);
        barrier(commands, targets[i].color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        barrier(commands, targets[i].depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
    }

    for (std::size_t i = 0; i < q.batches.size(); ++i) {
        const HarnessBatch& b = q.batches[i];
        const Target& t = targets[b.target];
        if (b.sampled_target >= 0) {
            // The snapshot: the sampled target's colour copied as it stands now.
            const Image& source = targets[b.sampled_target].color;
            const Image& copy = prepared[i].texture;
            barrier(commands, source.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                    VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT);
            barrier(commands, copy.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            const HarnessTarget& st = q.targets[b.sampled_target];
            VkImageCopy region{};
            region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.extent = {st.width, st.height, 1};
            vkCmdCopyImage(commands, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy.image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            barrier(commands, copy.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            barrier(commands, source.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        }
        VkRenderingAttachmentInfo color_attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color_attachment.imageView = t.color.view;
        color_attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        color_attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        VkRenderingAttachmentInfo depth_attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depth_attachment.imageView = t.depth.view;
        depth_attachment.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        depth_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth_attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {q.targets[b.target].width, q.targets[b.target].height}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &color_attachment;
        rendering.pDepthAttachment = &depth_attachment;
        vkCmdBeginRendering(commands, &rendering);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, prepared[i].pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &prepared[i].set,
                                0, nullptr);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, b.packed ? &packed.buffer : &vertices.buffer, &offset);
        if (b.indexed) {
            vkCmdBindIndexBuffer(commands, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            vkCmdDrawIndexed(commands, b.count, 1, b.first, b.base_vertex, 0);
        } else {
            vkCmdDraw(commands, b.count, 1, b.first, 0);
        }
        vkCmdEndRendering(commands);
        memory_barrier(commands);
    }

    for (std::size_t i = 0; i < targets.size(); ++i) {
        barrier(commands, targets[i].color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {q.targets[i].width, q.targets[i].height, 1};
        vkCmdCopyImageToBuffer(commands, targets[i].color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               targets[i].readback.buffer, 1, &copy);
    }
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                         nullptr, 0, nullptr);
    check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    submit_and_wait(commands);

    std::vector<std::vector<std::uint32_t>> out;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::vector<std::uint32_t> pixels(std::size_t{q.targets[i].width} * q.targets[i].height);
        std::memcpy(pixels.data(), targets[i].readback.mapped, pixels.size() * 4);
        out.push_back(std::move(pixels));
    }
    return out;
}

} // namespace mox::test
