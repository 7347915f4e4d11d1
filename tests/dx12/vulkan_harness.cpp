/*
 * Renders one off-screen draw with given SPIR-V shaders through Vulkan and returns its pixels.
 * Creation picks a device and makes the queue and command pool that later draws share, or returns
 * null with a reason. A draw builds its own images, buffers, descriptor set and pipeline,
 * registers them with a local Cleanup, and records texture upload, drawing and copy-out into one
 * command buffer. It then submits and blocks until the GPU is done, and only after that reads the
 * mapped readback buffers. SPIR-V files are loaded separately into the word vectors a draw takes.
 */
#include "tests/dx12/vulkan_harness.h"
#include "tests/dx12/vulkan_harness_detail.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mox::test {

using namespace harness_detail;

// A missing driver, device or graphics queue is reported through reason and a null result, so a
// caller can tell it from a failed test. Later failures go through check instead. The harness
// object exists from the start, so an early return destroys what has been made so far.
std::unique_ptr<VulkanHarness> VulkanHarness::create(std::string& reason) {
    std::unique_ptr<VulkanHarness> h(new VulkanHarness);
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "mox shader tests";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    VkResult r = vkCreateInstance(&instance_info, nullptr, &h->instance_);
    if (r != VK_SUCCESS) {
        // The destructor tests this handle, and a failed create call need not leave a usable value
        // in it.
        h->instance_ = VK_NULL_HANDLE;
        reason = "vkCreateInstance failed with VkResult " + std::to_string(r) + " (no Vulkan driver installed)";
        return nullptr;
    }
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(h->instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count > 0) {
        vkEnumeratePhysicalDevices(h->instance_, &count, devices.data());
    }
    VkPhysicalDeviceProperties chosen_properties{};
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        // Version 1.3 is required because dynamic rendering is core there and is switched on below
        // without naming an extension.
        if (p.apiVersion < VK_API_VERSION_1_3) {
            continue;
        }
        const bool first = h->physical_ == VK_NULL_HANDLE;
        // A CPU device replaces a chosen device of another type, but never an earlier CPU device.
        // With a discrete GPU followed by two CPU devices the first CPU device wins; without one,
        // the first 1.3 device stays.
        const bool better = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
                            chosen_properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU;
        if (first || better) {
            h->physical_ = d;
            chosen_properties = p;
        }
    }
    if (h->physical_ == VK_NULL_HANDLE) {
        reason = "no Vulkan 1.3 device (" + std::to_string(count) + " devices found; install mesa-vulkan-drivers)";
        return nullptr;
    }
    h->device_name_ = chosen_properties.deviceName;
    vkGetPhysicalDeviceMemoryProperties(h->physical_, &h->memory_);

    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(h->physical_, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(h->physical_, &family_count, families.data());
    bool found = false;
    for (std::uint32_t i = 0; i < family_count && !found; ++i) {
        // In Vulkan a graphics queue can also run transfer commands, so this one family serves the
        // texture upload, the draw and the copies out.
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            h->queue_family_ = i;
            found = true;
        }
    }
    if (!found) {
        reason = "the Vulkan device " + h->device_name_ + " has no graphics queue";
        return nullptr;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = h->queue_family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // vkCmdBeginRendering is valid only with this feature enabled. The struct reaches the driver
    // through pNext and must stay alive until vkCreateDevice returns.
    features13.dynamicRendering = VK_TRUE;
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pNext = &features13;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    check(vkCreateDevice(h->physical_, &device_info, nullptr, &h->device_), "vkCreateDevice");
    vkGetDeviceQueue(h->device_, h->queue_family_, 0, &h->queue_);
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.queueFamilyIndex = h->queue_family_;
    check(vkCreateCommandPool(h->device_, &pool_info, nullptr, &h->pool_), "vkCreateCommandPool");
    return h;
}

// Copes with a harness that creation left half built, hence the null checks. The order is fixed:
// the queue must be idle before the pool goes, the pool before its device, and the device before
// the instance.
VulkanHarness::~VulkanHarness() {
    if (device_ != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device_);
        if (pool_ != VK_NULL_HANDLE) {
            vkDestroyCommandPool(device_, pool_, nullptr);
        }
        vkDestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) {
        vkDestroyInstance(instance_, nullptr);
    }
}

// Returns the lowest memory type that the resource allows in bits and that has all the wanted
// flags. With bits 0b110 and flags 0x6, type 0 is ruled out by bits, type 1 with properties 0x2
// fails since 0x2 & 0x6 is not 0x6, and type 2 with 0x6 is returned.
std::uint32_t VulkanHarness::memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
        if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & flags) == flags) {
            return i;
        }
    }
    throw std::runtime_error("no Vulkan memory type with flags " + std::to_string(flags));
}

// Makes a host-visible buffer that stays mapped, zeroes it and copies count bytes to its start.
// The caller keeps size above zero, as Vulkan demands, and count no larger than size. Readback
// buffers leave out bytes and count and start as zeros.
VulkanHarness::Buffer VulkanHarness::make_buffer(Cleanup& cleanup, VkDeviceSize size, VkBufferUsageFlags usage,
                                                 const void* bytes, std::size_t count) {
    const VkDevice dev = device_;
    Buffer b;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    check(vkCreateBuffer(dev, &info, nullptr, &b.buffer), "vkCreateBuffer");
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev, b.buffer, &req);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex =
        memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (vkAllocateMemory(dev, &alloc, nullptr, &b.memory) != VK_SUCCESS) {
        // The buffer is not yet registered with cleanup here, so it has to be destroyed by hand.
        vkDestroyBuffer(dev, b.buffer, nullptr);
        throw std::runtime_error("vkAllocateMemory (buffer) failed");
    }
    // Registered before binding and mapping, so a failure in either still frees both handles. The
    // copy of b is taken before mapping, which does no harm: only the handles are used, and
    // vkFreeMemory also ends the mapping.
    cleanup.add([dev, b] {
        vkDestroyBuffer(dev, b.buffer, nullptr);
        vkFreeMemory(dev, b.memory, nullptr);
    });
    check(vkBindBufferMemory(dev, b.buffer, b.memory, 0), "vkBindBufferMemory");
    check(vkMapMemory(dev, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped), "vkMapMemory");
    std::memset(b.mapped, 0, static_cast<std::size_t>(size));
    if (count != 0) {
        std::memcpy(b.mapped, bytes, count);
    }
    return b;
}

// Makes a single-level 2D image in device-local memory with a view of the given aspect. Its
// optimal tiling has no layout the host could read or write directly, so texels go in and pixels
// come out through buffers, and usage must name those transfers.
VulkanHarness::Image VulkanHarness::make_image(Cleanup& cleanup, std::uint32_t width, std::uint32_t height,
                                               VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    const VkDevice dev = device_;
    Image image;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(vkCreateImage(dev, &info, nullptr, &image.image), "vkCreateImage");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(dev, image.image, &req);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (vkAllocateMemory(dev, &alloc, nullptr, &image.memory) != VK_SUCCESS) {
        vkDestroyImage(dev, image.image, nullptr);
        throw std::runtime_error("vkAllocateMemory (image) failed");
    }
    const VkImage handle = image.image;
    const VkDeviceMemory memory = image.memory;
    cleanup.add([dev, handle, memory] {
        vkDestroyImage(dev, handle, nullptr);
        vkFreeMemory(dev, memory, nullptr);
    });
    check(vkBindImageMemory(dev, image.image, image.memory, 0), "vkBindImageMemory");
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {aspect, 0, 1, 0, 1};
    check(vkCreateImageView(dev, &view, nullptr, &image.view), "vkCreateImageView");
    const VkImageView image_view = image.view;
    cleanup.add([dev, image_view] { vkDestroyImageView(dev, image_view, nullptr); });
    return image;
}

VkShaderModule VulkanHarness::make_module(Cleanup& cleanup, const std::vector<std::uint32_t>& code) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes, while the vector counts 32-bit words.
    info.codeSize = code.size() * 4;
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device_, &info, nullptr, &module), "vkCreateShaderModule");
    const VkDevice dev = device_;
    cleanup.add([dev, module] { vkDestroyShaderModule(dev, module, nullptr); });
    return module;
}

// Allocates and opens a new command buffer for each call. The pool was created without the flag
// for resetting single buffers, so a used one is freed, not recorded again, which also suits the
// one-time flag.
VkCommandBuffer VulkanHarness::begin_commands(Cleanup& cleanup) {
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(device_, &info, &commands), "vkAllocateCommandBuffers");
    const VkDevice dev = device_;
    const VkCommandPool pool = pool_;
    // The handles are copied into locals first, so the callback does not depend on the harness
    // object.
    cleanup.add([dev, pool, commands] { vkFreeCommandBuffers(dev, pool, 1, &commands); });
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    return commands;
}

void VulkanHarness::finish(VkCommandBuffer commands) {
    // Makes the copies into the readback buffers visible to the host. Coherent memory saves the
    // explicit invalidate, but it does not replace this barrier.
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                         nullptr, 0, nullptr);
    check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    check(vkCreateFence(device_, &fence_info, nullptr, &fence), "vkCreateFence");
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkResult r = vkQueueSubmit(queue_, 1, &submit, fence);
    // Waits only after a successful submit: nothing would ever signal the fence otherwise, and the
    // timeout is endless.
    if (r == VK_SUCCESS) {
        r = vkWaitForFences(device_, 1, &fence, VK_TRUE, UINT64_MAX);
    }
    // Destroyed before r is checked, so a failure does not leave the fence behind.
    vkDestroyFence(device_, fence, nullptr);
    check(r, "vkQueueSubmit/vkWaitForFences");
}

HarnessResult VulkanHarness::draw(const HarnessDraw& d) {
    // Declared first, so it is destroyed after the other locals. The normal path has waited in
    // finish by then, and the GPU no longer uses the registered objects.
    Cleanup cleanup;
    const VkDevice dev = device_;
    // Widened before the multiplication, so a large target does not overflow 32 bits.
    const std::uint64_t pixels = static_cast<std::uint64_t>(d.width) * d.height;
    check_texels(d.texture);

    // Targets, texture and buffers.
    const Image color = make_image(cleanup, d.width, d.height, VK_FORMAT_R8G8B8A8_UNORM,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
    Image depth;
    if (d.depth) {
        depth = make_image(cleanup, d.width, d.height, VK_FORMAT_D32_SFLOAT,
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                           VK_IMAGE_ASPECT_DEPTH_BIT);
    }
    const HarnessTexture& tex = d.texture;
    const Image texture = make_image(cleanup, tex.width, tex.height, VK_FORMAT_R8G8B8A8_UNORM,
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                     VK_IMAGE_ASPECT_COLOR_BIT);
    const Buffer staging = make_buffer(cleanup, tex.texels.size() * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                       tex.texels.data(), tex.texels.size() * 4);
    // At least 256 bytes are allocated, so empty constants still give a valid buffer to bind, and
    // the bytes past a shorter block read as zero.
    const auto constants = [&](const std::vector<std::uint8_t>& bytes) {
        return make_buffer(cleanup, std::max<std::size_t>(bytes.size(), 256), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                           bytes.data(), bytes.size());
    };
    const Buffer vertex_constants = constants(d.vertex_constants);
    const Buffer pixel_constants = constants(d.pixel_constants);
    Buffer vertices;
    // A stride of 0 means a draw without vertex input: no buffer is made here and none is bound
    // later, so the shader has to work from the vertex index.
    if (d.vertex_stride != 0) {
        vertices = make_buffer(cleanup, std::max<std::size_t>(d.vertices.size(), 16),
                               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, d.vertices.data(), d.vertices.size());
    }
    // Four bytes per pixel suit both targets, RGBA8 colour and 32-bit float depth.
    const Buffer color_readback = make_buffer(cleanup, pixels * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    Buffer depth_readback;
    if (d.depth) {
        depth_readback = make_buffer(cleanup, pixels * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    }

    const Bindings bindings = make_bindings(dev, cleanup, 1);
    const VkDescriptorSet set =
        make_set(dev, cleanup, bindings, vertex_constants.buffer, pixel_constants.buffer, texture.view, tex);

    PipelineState state;
    state.vertex = make_module(cleanup, d.vertex_spirv);
    state.fragment = make_module(cleanup, d.fragment_spirv);
    state.vertex_entry = d.vertex_entry.c_str();
    state.fragment_entry = d.fragment_entry.c_str();
    state.stride = d.vertex_stride;
    for (const HarnessAttribute& a : d.attributes) {
        state.attributes.push_back({a.location, 0, a.format, a.offset});
    }
    state.width = d.width;
    state.height = d.height;
    state.scissor = {{0, 0}, {d.width, d.height}};
    state.depth_test = d.depth;
    state.depth_write = d.depth;
    // The pipeline's depth format has to agree with the attachments given when rendering begins,
    // so it is undefined for a draw without depth.
    state.depth_format = d.depth ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_UNDEFINED;
    state.blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    const VkPipeline pipeline = make_pipeline(dev, cleanup, bindings.pipeline_layout, state);

    // Commands: upload the texture, draw, copy the targets out.
    const VkCommandBuffer commands = begin_commands(cleanup);
    upload_texture(commands, texture.image, staging.buffer, tex.width, tex.height);
    // Leaving the undefined layout discards the old contents, which is fine for a new image that
    // gets a clear colour. For the same reason there is no earlier access to wait for.
    barrier(commands, color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    if (d.depth) {
        // Depth may be tested and written before or after the fragment shader, so both stages have
        // to wait for the layout change.
        barrier(commands, depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
    }

    const VkClearColorValue clear_color = clear_color_of(d.clear_color);
    begin_rendering(commands, color.view, depth.view, d.width, d.height, &clear_color, &d.clear_depth);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, bindings.pipeline_layout, 0, 1, &set, 0,
                            nullptr);
    if (d.vertex_stride != 0) {
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &vertices.buffer, &offset);
    }
    vkCmdDraw(commands, d.vertex_count, 1, 0, 0);
    // Copies are not allowed while rendering is active, so it must end before the targets are read
    // back.
    vkCmdEndRendering(commands);

    read_back(commands, color.image, VK_IMAGE_ASPECT_COLOR_BIT, color_readback.buffer, d.width, d.height);
    if (d.depth) {
        read_back(commands, depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, depth_readback.buffer, d.width, d.height);
    }
    finish(commands);

    HarnessResult result;
    // Valid only after finish has returned. Red is the first byte of a pixel, so on a
    // little-endian host opaque green reads as 0xFF00FF00.
    result.color = read_mapped<std::uint32_t>(color_readback.mapped, pixels);
    if (d.depth) {
        result.depth = read_mapped<float>(depth_readback.mapped, pixels);
    }
    return result;
}

std::vector<std::uint32_t> read_spirv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open SPIR-V file " + path);
    }
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // SPIR-V is a stream of 32-bit words, so an empty file or one of 10 bytes is refused here and
    // not handed to the driver cut short.
    if (bytes.empty() || bytes.size() % 4 != 0) {
        throw std::runtime_error("SPIR-V file " + path + " holds " + std::to_string(bytes.size()) +
                                 " bytes, not a whole number of words");
    }
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // Copied and not cast, because a char buffer may not be read through a pointer to 32-bit
    // words.
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

} // namespace mox::test
