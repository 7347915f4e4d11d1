// The steps both of the harness's draw paths take: descriptors, pipelines, texture upload, render passes, readback.
#include "tests/dx12/vulkan_harness_detail.h"

#include <algorithm>
#include <iterator>

namespace mox::test::harness_detail {

namespace {

// Each binding is visible to both stages, so one descriptor set serves the vertex and fragment
// shaders alike and make_pipeline needs only one layout.
constexpr VkShaderStageFlags kStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
// The order of this table is relied on elsewhere. make_set fills its writes by index (0 and 1
// buffers, 2 and 3 images, 4 the sampler), and make_bindings sizes its pool for two buffers, two
// images and one sampler a set. A new entry needs a change in both.
constexpr VkDescriptorSetLayoutBinding kBindings[] = {
    {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kStages, nullptr},
    {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kStages, nullptr},
    {10, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, kStages, nullptr},
    {11, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, kStages, nullptr},
    {20, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kStages, nullptr},
};
constexpr std::uint32_t kBindingCount = static_cast<std::uint32_t>(std::size(kBindings));
// make_pipeline builds this format into its pipelines, so the colour view given to begin_rendering
// must have the same format.
constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_UNORM;

// The sampler is owned by cleanup, so callers must not destroy it. Filtering is either linear or
// nearest for both magnification and minification.
VkSampler make_sampler(VkDevice dev, Cleanup& cleanup, const HarnessTexture& texture) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = texture.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = info.magFilter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    const VkSamplerAddressMode address =
        texture.clamp ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeU = address;
    info.addressModeV = address;
    // The clamp or repeat choice reaches U and V only; W is clamped in either case.
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // With the level of detail capped at 0 and nearest mip selection, only the view's base level
    // is read, which is the one level upload_texture fills.
    info.maxLod = 0.0f;
    VkSampler sampler = VK_NULL_HANDLE;
    check(vkCreateSampler(dev, &info, nullptr, &sampler), "vkCreateSampler");
    // The handles are captured by value, so the destroy call still works after this function's
    // locals are gone.
    cleanup.add([dev, sampler] { vkDestroySampler(dev, sampler, nullptr); });
    return sampler;
}

// An attachment that is stored at the end of the pass, and cleared to value at its start or else loaded.
VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, bool clear, VkClearValue value) {
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = view;
    info.imageLayout = layout;
    info.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    // Storing keeps the contents past the end of the pass, for a later pass that loads them or for
    // read_back.
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    info.clearValue = value;
    return info;
}

} // namespace

// Throws unless there is exactly one texel for each pixel: a 4 x 2 texture needs 8. The product is
// formed in size_t rather than in the type of the sizes.
void check_texels(const HarnessTexture& texture) {
    if (texture.texels.size() != std::size_t{texture.width} * texture.height) {
        throw std::runtime_error("texture texel count does not match its size");
    }
}

// Creates the set layout, a pool and a pipeline layout, each handed to cleanup as soon as it
// exists, so a later step that throws leaves the earlier ones registered. The pool serves up to
// sets calls of make_set, and sets must be above zero, as Vulkan rejects an empty pool.
Bindings make_bindings(VkDevice dev, Cleanup& cleanup, std::uint32_t sets) {
    Bindings out;
    VkDescriptorSetLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout_info.bindingCount = kBindingCount;
    layout_info.pBindings = kBindings;
    check(vkCreateDescriptorSetLayout(dev, &layout_info, nullptr, &out.set_layout), "vkCreateDescriptorSetLayout");
    // A local copy is needed because a lambda cannot capture a member of out by name, and a
    // reference to out would dangle after the return.
    const VkDescriptorSetLayout set_layout = out.set_layout;
    cleanup.add([dev, set_layout] { vkDestroyDescriptorSetLayout(dev, set_layout, nullptr); });

    // Counts follow kBindings: with sets = 3 the pool holds 6 uniform buffers, 6 sampled images
    // and 3 samplers. Too small a count would make a later allocation in make_set fail.
    const VkDescriptorPoolSize pool_sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * sets},
                                               {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2 * sets},
                                               {VK_DESCRIPTOR_TYPE_SAMPLER, sets}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = sets;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(std::size(pool_sizes));
    pool_info.pPoolSizes = pool_sizes;
    check(vkCreateDescriptorPool(dev, &pool_info, nullptr, &out.pool), "vkCreateDescriptorPool");
    const VkDescriptorPool pool = out.pool;
    cleanup.add([dev, pool] { vkDestroyDescriptorPool(dev, pool, nullptr); });

    VkPipelineLayoutCreateInfo pipeline_layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline_layout_info.setLayoutCount = 1;
    // The layout has a single set at index 0 and no push constants, so the shaders get their
    // constants through the two uniform buffers.
    pipeline_layout_info.pSetLayouts = &out.set_layout;
    check(vkCreatePipelineLayout(dev, &pipeline_layout_info, nullptr, &out.pipeline_layout),
          "vkCreatePipelineLayout");
    const VkPipelineLayout pipeline_layout = out.pipeline_layout;
    cleanup.add([dev, pipeline_layout] { vkDestroyPipelineLayout(dev, pipeline_layout, nullptr); });
    return out;
}

// Allocates one set from the pool and points its five bindings at the given buffers, view and a
// new sampler. The set only refers to these, so they must live until the commands that use it have
// finished.
VkDescriptorSet make_set(VkDevice dev, Cleanup& cleanup, const Bindings& bindings, VkBuffer vertex_constants,
                         VkBuffer pixel_constants, VkImageView texture, const HarnessTexture& sampling) {
    const VkSampler sampler = make_sampler(dev, cleanup, sampling);
    VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    set_info.descriptorPool = bindings.pool;
    set_info.descriptorSetCount = 1;
    set_info.pSetLayouts = &bindings.set_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // The set is not given to cleanup: the pool was made without the flag for freeing single sets,
    // and destroying the pool frees it.
    check(vkAllocateDescriptorSets(dev, &set_info, &set), "vkAllocateDescriptorSets");
    const VkDescriptorBufferInfo buffer_infos[] = {{vertex_constants, 0, VK_WHOLE_SIZE},
                                                   {pixel_constants, 0, VK_WHOLE_SIZE}};
    // This is the layout upload_texture leaves the image in; the two must agree when the draw
    // runs.
    const VkDescriptorImageInfo image_info{VK_NULL_HANDLE, texture, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo sampler_info{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    VkWriteDescriptorSet writes[kBindingCount];
    for (std::uint32_t i = 0; i < kBindingCount; ++i) {
        // The array starts uninitialised, so each element is first assigned a zeroed struct. That
        // leaves the pointers not set below null.
        writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        writes[i].dstBinding = kBindings[i].binding;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = kBindings[i].descriptorType;
    }
    // Index i here is the entry i of kBindings, not the binding number: writes[2] and writes[3]
    // are bindings 10 and 11, which both get the same view, and writes[4] is binding 20.
    writes[0].pBufferInfo = &buffer_infos[0];
    writes[1].pBufferInfo = &buffer_infos[1];
    writes[2].pImageInfo = &image_info;
    writes[3].pImageInfo = &image_info;
    writes[4].pImageInfo = &sampler_info;
    vkUpdateDescriptorSets(dev, kBindingCount, writes, 0, nullptr);
    return set;
}

// Builds a pipeline for dynamic rendering, with viewport and scissor fixed at creation. A target
// of another size therefore needs another pipeline. The shader modules in s stay the caller's.
VkPipeline make_pipeline(VkDevice dev, Cleanup& cleanup, VkPipelineLayout layout, const PipelineState& s) {
    VkPipelineShaderStageCreateInfo shader_stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    shader_stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    shader_stages[0].module = s.vertex;
    shader_stages[0].pName = s.vertex_entry;
    shader_stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    shader_stages[1].module = s.fragment;
    shader_stages[1].pName = s.fragment_entry;

    const VkVertexInputBindingDescription binding{0, s.stride, VK_VERTEX_INPUT_RATE_VERTEX};
    VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // A stride of 0 means no vertex buffer: the input state stays empty, the attributes are
    // ignored, and the vertex shader has to work from built-in values such as the vertex index.
    if (s.stride != 0) {
        vertex_input.vertexBindingDescriptionCount = 1;
        vertex_input.pVertexBindingDescriptions = &binding;
        vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(s.attributes.size());
        vertex_input.pVertexAttributeDescriptions = s.attributes.data();
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = s.topology;
    // Direct3D's orientation: clip y up, row 0 at the top.
    const VkViewport viewport{0.0f, static_cast<float>(s.height), static_cast<float>(s.width),
                              -static_cast<float>(s.height), 0.0f, 1.0f};
    // The negative height does the flip: for a 272-high target, clip y of +1 lands on row 0 and -1
    // on 272. Winding is judged after this flip, so s.front_face has to be chosen for the flipped
    // picture.
    VkPipelineViewportStateCreateInfo viewport_state{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport_state.viewportCount = 1;
    viewport_state.pViewports = &viewport;
    viewport_state.scissorCount = 1;
    viewport_state.pScissors = &s.scissor;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.depthClampEnable = VK_FALSE; // depth clip on
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = s.cull;
    raster.frontFace = s.front_face;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth_state{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth_state.depthTestEnable = s.depth_test ? VK_TRUE : VK_FALSE;
    // Vulkan writes no depth while the depth test is off, so a draw that should write without
    // rejecting anything needs the test on with an always-pass compare.
    depth_state.depthWriteEnable = s.depth_write ? VK_TRUE : VK_FALSE;
    depth_state.depthCompareOp = s.depth_compare;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &s.blend;
    // blendConstants holds four floats, so blend_factor must not be longer than that.
    std::copy(s.blend_factor.begin(), s.blend_factor.end(), blend.blendConstants);
    VkPipelineRenderingCreateInfo rendering_info{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering_info.colorAttachmentCount = 1;
    rendering_info.pColorAttachmentFormats = &kColorFormat;
    // This has to match the depth view given to begin_rendering, and be VK_FORMAT_UNDEFINED for a
    // pass without one.
    rendering_info.depthAttachmentFormat = s.depth_format;
    VkGraphicsPipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // The chained struct names the attachment formats in place of a render pass object, whose
    // handle stays null.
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
    pipeline_info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline),
          "vkCreateGraphicsPipelines");
    cleanup.add([dev, pipeline] { vkDestroyPipeline(dev, pipeline, nullptr); });
    return pipeline;
}

// Records the copy of level 0 and leaves the image ready for sampling. It must be recorded outside
// begin_rendering's pass, where copies are not allowed, and staging must stay alive until the
// commands have run.
void upload_texture(VkCommandBuffer commands, VkImage image, VkBuffer staging, std::uint32_t width,
                    std::uint32_t height) {
    // Starting from the undefined layout discards the old contents, which is harmless because the
    // copy overwrites the whole level.
    barrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Row length and image height stay 0, which means tightly packed: row y starts at texel y *
    // width of the staging buffer.
    VkBufferImageCopy upload{};
    upload.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    upload.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(commands, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &upload);
    // The fragment shader has to wait for the copy, and the image changes to the layout that
    // make_set names in its descriptor.
    barrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
}

// The lowest byte is red: 0xFF302010 gives 16/255, 32/255, 48/255 and 1.0 for red, green, blue and
// alpha.
VkClearColorValue clear_color_of(std::uint32_t rgba) {
    VkClearColorValue value{};
    for (int k = 0; k < 4; ++k) {
        value.float32[k] = static_cast<float>((rgba >> (8 * k)) & 0xFF) / 255.0f;
    }
    return value;
}

// A null clear_color or clear_depth loads what the attachment already holds. Dynamic rendering
// changes no layouts, so the images must already be in the attachment layouts named below, and the
// caller has to end the pass.
void begin_rendering(VkCommandBuffer commands, VkImageView color, VkImageView depth, std::uint32_t width,
                     std::uint32_t height, const VkClearColorValue* clear_color, const float* clear_depth) {
    VkClearValue color_clear{};
    if (clear_color) {
        color_clear.color = *clear_color;
    }
    VkClearValue depth_clear{};
    if (clear_depth) {
        depth_clear.depthStencil = {*clear_depth, 0};
    }
    const VkRenderingAttachmentInfo color_attachment =
        attachment(color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, clear_color != nullptr, color_clear);
    const VkRenderingAttachmentInfo depth_attachment =
        attachment(depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, clear_depth != nullptr, depth_clear);
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color_attachment;
    // The depth attachment struct is built even for a null view, but it is only passed on when
    // there is a depth image.
    rendering.pDepthAttachment = depth != VK_NULL_HANDLE ? &depth_attachment : nullptr;
    vkCmdBeginRendering(commands, &rendering);
}

// Call it after the pass has ended. The image stays in the transfer source layout, so rendering to
// it again needs another barrier.
void read_back(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkBuffer buffer,
               std::uint32_t width, std::uint32_t height) {
    // Any aspect other than depth takes the colour path. The source stage and access have to name
    // the writes the copy must wait for, and these differ for depth and colour.
    if (aspect == VK_IMAGE_ASPECT_DEPTH_BIT) {
        barrier(commands, image, aspect, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    } else {
        barrier(commands, image, aspect, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
    // Zero row length packs the rows without padding, so the buffer needs width * height texels of
    // room.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {aspect, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
}

} // namespace mox::test::harness_detail
