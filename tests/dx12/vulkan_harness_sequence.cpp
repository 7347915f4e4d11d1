// The harness's frame of batches: every target cleared, then each batch drawn with its own pipeline, constants,
// scissor and texture in one command buffer, a render pass per batch, and every target read back.
#include "tests/dx12/vulkan_harness.h"
#include "tests/dx12/vulkan_harness_detail.h"

#include <algorithm>

namespace mox::test {

using namespace harness_detail;

namespace {

// Renders a whole sequence in one submission. The batch indices are checked first, then every
// target, shared stream, constant buffer, texture, descriptor set and pipeline is built before a
// command is recorded. Recording uploads the textures and clears the targets, then runs the
// batches in order, so each one sees what the earlier ones left in colour and depth. Between
// passes the targets rest in their attachment layouts, and any step that moves a colour image out
// for a copy must put it back before the next pass. The results are read from mapped memory only
// after finish has waited for the device.
constexpr VkFormat color_format = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;

// A global barrier that makes colour, depth and transfer writes visible to whatever the next batch
// does: loading or blending the attachments, testing depth, copying a snapshot or sampling. It
// names no image and so changes no layout. Each batch has its own render pass, and without this a
// later pass could load the target before the earlier writes were visible.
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
    // Declared first so that it is destroyed last, on return as well as on a throw. The structs
    // below hold plain handles and free nothing themselves.
    Cleanup cleanup;
    const VkDevice dev = device_;
    // The floor of 256 bytes keeps an unused stream valid, because Vulkan does not allow a buffer
    // of size zero. Only size bytes are copied: the 21 pixel constants fill 84 bytes of a 256-byte
    // buffer and the rest stays zero.
    const auto buffer_of = [&](const void* bytes, std::size_t size, VkBufferUsageFlags usage) {
        return make_buffer(cleanup, std::max<std::size_t>(size, 256), usage, bytes, size);
    };
    // Runs before any Vulkan object is made, since both indices are used unchecked from here on.
    for (const HarnessBatch& b : q.batches) {
        // A negative sampled_target means the batch brings its own texture. The sign is tested
        // before the cast, as -1 turned into size_t would be a huge index and fail the range
        // check.
        if (b.target >= q.targets.size() ||
            (b.sampled_target >= 0 && static_cast<std::size_t>(b.sampled_target) >= q.targets.size())) {
            throw std::runtime_error("a batch names a target the sequence does not have");
        }
        // The texels are ignored when a target is sampled, so they are checked only when they will
        // be uploaded.
        if (b.sampled_target < 0) {
            check_texels(b.texture);
        }
    }

    struct Target {
        Image color;
        Image depth;
        Buffer readback;
    };
    std::vector<Target> targets;
    // Built in the order of q.targets, so one index serves both lists.
    for (const HarnessTarget& t : q.targets) {
        Target out;
        // The transfer uses are needed beside the attachment use: the clear writes the image as a
        // transfer destination, while snapshots and the final readback copy from it.
        out.color = make_image(cleanup, t.width, t.height, color_format,
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT);
        out.depth = make_image(cleanup, t.width, t.height, depth_format,
                               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT);
        // Four bytes per RGBA8 pixel, widened to 64 bits before multiplying so that the product
        // does not wrap at 32. An 8 x 8 target needs 256 bytes.
        out.readback = make_buffer(cleanup, std::uint64_t{t.width} * t.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        targets.push_back(out);
    }
    const Buffer vertices = buffer_of(q.vertices.data(), q.vertices.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const Buffer packed =
        buffer_of(q.packed_vertices.data(), q.packed_vertices.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const Buffer indices = buffer_of(q.indices.data(), q.indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);

    const VkShaderModule vs = make_module(cleanup, q.vertex_spirv);
    const VkShaderModule packed_vs = make_module(cleanup, q.packed_vertex_spirv);
    const VkShaderModule fs = make_module(cleanup, q.fragment_spirv);
    // One descriptor set layout for every batch, a set each.
    const Bindings bindings =
        make_bindings(dev, cleanup, static_cast<std::uint32_t>(std::max<std::size_t>(q.batches.size(), 1)));

    // Locations in declaration order, as glslang assigns them.
    const std::vector<VkVertexInputAttributeDescription> ordinary = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                                     {1, 0, VK_FORMAT_R8G8B8A8_UNORM, 16},
                                                                     {2, 0, VK_FORMAT_R32G32_SFLOAT, 20},
                                                                     {3, 0, VK_FORMAT_R32_SFLOAT, 32},
                                                                     {4, 0, VK_FORMAT_R32_SFLOAT, 28}};
    // Five two-byte fields fill the 10-byte stride: two unsigned bytes, one unsigned 16-bit value
    // and three signed ones. The UINT and SINT formats hand the shader raw integers, with no
    // scaling to 0..1.
    const std::vector<VkVertexInputAttributeDescription> packed_layout = {{0, 0, VK_FORMAT_R8G8_UINT, 0},
                                                                          {1, 0, VK_FORMAT_R16_UINT, 2},
                                                                          {2, 0, VK_FORMAT_R16_SINT, 4},
                                                                          {3, 0, VK_FORMAT_R16_SINT, 6},
                                                                          {4, 0, VK_FORMAT_R16_SINT, 8}};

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
        // A snapshot takes the sampled target's size because the copy is texel for texel, without
        // scaling; the size in b.texture is then unused.
        const std::uint32_t tw = b.sampled_target >= 0 ? q.targets[b.sampled_target].width : b.texture.width;
        const std::uint32_t th = b.sampled_target >= 0 ? q.targets[b.sampled_target].height : b.texture.height;
        p.texture = make_image(cleanup, tw, th, color_format,
                               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        // Staging stays null for a snapshot batch. The upload loop tests the same condition, so
        // the null handle is never used.
        if (b.sampled_target < 0) {
            p.staging = buffer_of(b.texture.texels.data(), b.texture.texels.size() * 4,
                                  VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        }
        // The set refers to the image before it has contents; the upload or snapshot recorded
        // later fills it ahead of the draw. b.texture is passed for its filter and address mode,
        // which apply to a snapshot too.
        p.set = make_set(dev, cleanup, bindings, vertex_constants.buffer, pixel_constants.buffer, p.texture.view,
                         b.texture);

        PipelineState state;
        state.vertex = b.packed ? packed_vs : vs;
        state.vertex_entry = b.packed ? "VSMainPacked0115" : "VSMain";
        state.fragment = fs;
        state.fragment_entry = "PSMain";
        // Must agree with the attribute offsets above: the ordinary layout's furthest field starts
        // at byte 32 and takes 4, giving 36.
        state.stride = b.packed ? 10u : 36u;
        state.attributes = b.packed ? packed_layout : ordinary;
        state.topology = b.strip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // The viewport and scissor are part of the pipeline, as nothing sets them while recording,
        // so batches on targets of different sizes need different pipelines.
        state.width = q.targets[b.target].width;
        state.height = q.targets[b.target].height;
        state.scissor = b.scissor;
        state.cull = b.cull_back ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
        // The viewport flip keeps the picture as Direct3D draws it, so windings name the same faces.
        state.front_face = b.front_clockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
        state.depth_test = b.depth_test;
        state.depth_write = b.depth_write;
        state.depth_compare = b.depth_compare;
        // Set even for a batch that neither tests nor writes depth, because every pass binds the
        // target's depth view and the pipeline's format has to match it.
        state.depth_format = depth_format;
        state.blend = b.blend;
        state.blend_factor = b.blend_factor;
        p.pipeline = make_pipeline(dev, cleanup, bindings.pipeline_layout, state);
        prepared.push_back(p);
    }

    const VkCommandBuffer commands = begin_commands(cleanup);

    // Textures uploaded, targets cleared.
    for (std::size_t i = 0; i < q.batches.size(); ++i) {
        const HarnessBatch& b = q.batches[i];
        // Uploads are recorded ahead of all passes, since transfer copies are not allowed inside
        // one.
        if (b.sampled_target < 0) {
            upload_texture(commands, prepared[i].texture.image, prepared[i].staging.buffer, b.texture.width,
                           b.texture.height);
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const HarnessTarget& t = q.targets[i];
        const VkImageSubresourceRange color_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        const VkImageSubresourceRange depth_range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        // Starting from UNDEFINED discards the old contents, which is fine because the clear
        // overwrites the whole image.
        barrier(commands, targets[i].color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        barrier(commands, targets[i].depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkClearColorValue color = clear_color_of(t.clear_color);
        vkCmdClearColorImage(commands, targets[i].color.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1,
                             &color_range);
        // The second value is for stencil, which D32 does not have.
        const VkClearDepthStencilValue depth{t.clear_depth, 0};
        vkCmdClearDepthStencilImage(commands, targets[i].depth.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &depth,
                                    1, &depth_range);
        // Read access is included because the passes load the cleared colour, and blending reads
        // it as well.
        barrier(commands, targets[i].color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        // Depth may be tested and written before or after the fragment shader, so both test stages
        // must wait for the clear.
        barrier(commands, targets[i].depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
    }

    for (std::size_t i = 0; i < q.batches.size(); ++i) {
        const HarnessBatch& b = q.batches[i];
        const Target& t = targets[b.target];
        // Sampling a copy lets a batch read its own target without reading an attachment it is
        // writing. The copy has to be recorded before the pass begins.
        if (b.sampled_target >= 0) {
            // The snapshot: the sampled target's colour copied as it stands now.
            const Image& source = targets[b.sampled_target].color;
            const Image& copy = prepared[i].texture;
            barrier(commands, source.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                    VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT);
            // This image belongs to this batch alone and has not been written yet, so there is
            // nothing to keep or wait for.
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
            // Returns the source to the layout that later passes load it in; it may be the very
            // target this batch draws to next.
            barrier(commands, source.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        }
        // Null clear values load both attachments. Clearing here would erase the earlier batches
        // on the same target.
        begin_rendering(commands, t.color.view, t.depth.view, q.targets[b.target].width, q.targets[b.target].height,
                        nullptr, nullptr);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, prepared[i].pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, bindings.pipeline_layout, 0, 1,
                                &prepared[i].set, 0, nullptr);
        const VkDeviceSize offset = 0;
        // Both streams are bound from byte 0, so first and base_vertex count whole vertices of the
        // chosen stride.
        vkCmdBindVertexBuffers(commands, 0, 1, b.packed ? &packed.buffer : &vertices.buffer, &offset);
        if (b.indexed) {
            vkCmdBindIndexBuffer(commands, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            // base_vertex is added to each index after it is fetched: index 2 with base_vertex 100
            // reads vertex 102, at byte 3672 of the ordinary stream or 1020 of the packed one.
            vkCmdDrawIndexed(commands, b.count, 1, b.first, b.base_vertex, 0);
        } else {
            vkCmdDraw(commands, b.count, 1, b.first, 0);
        }
        vkCmdEndRendering(commands);
        memory_barrier(commands);
    }

    // Recorded after the last batch, so each target is returned in its final state; snapshots
    // taken on the way are not returned.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        read_back(commands, targets[i].color.image, VK_IMAGE_ASPECT_COLOR_BIT, targets[i].readback.buffer,
                  q.targets[i].width, q.targets[i].height);
    }
    // The mapped memory holds the pixels only once this wait is over, and the cleanup may then
    // free objects the device no longer uses.
    finish(commands);

    std::vector<std::vector<std::uint32_t>> out;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // The count is in pixels, not bytes: 64 values for an 8 x 8 target.
        out.push_back(read_mapped<std::uint32_t>(targets[i].readback.mapped,
                                                 std::size_t{q.targets[i].width} * q.targets[i].height));
    }
    return out;
}

} // namespace mox::test
