#pragma once

// A native renderer state on the recording device, built as far as the texture cache, the pool, the uploads and
// the pipeline and sampler caches need it: device, SRV and sampler heaps, fence, frame command list, two frame
// slots with mapped upload arenas, the three GE shaders, and one prewarmed pool heap. The log is
// captured to a temporary file. Tear-down releases the state and checks that nothing is left alive.

#include "dx12/fake/fake_device_api.h"
#include "dx12/ge_state.h"
#include "dx12/texture_pool.h"
#include "ge/draw_state_key.h"
#include "shell/log_file.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mox::test {

// The key of an 8888 texture at address, apart from the framebuffer at 0x04000000.
inline GeDrawStateKey rgba_texture_key(std::uint32_t address, std::uint32_t width = 4, std::uint32_t height = 4) {
    GeDrawStateKey k;
    k.texture_enabled = true;
    k.texture_format = 3;
    k.texture_address = address;
    k.texture_buffer_width = width;
    k.texture_width = width;
    k.texture_height = height;
    k.framebuffer_address = 0x04000000;
    return k;
}

class TextureStateFixture : public ::testing::Test {
protected:
    FakeDx12Api fake;
    std::filesystem::path log_path;
    // The switches a set-up reads, unset.
    orvix::test::ScopedEnv backend_{"ORVIX_GE_BACKEND", std::nullopt};
    orvix::test::ScopedEnv strict_{"ORVIX_DX12_GE_STRICT", std::nullopt};
    orvix::test::ScopedEnv readback_{"ORVIX_DX12_GE_READBACK", std::nullopt};
    orvix::test::ScopedEnv ring_{"ORVIX_DX12_TEXTURE_UPLOAD_RING", std::nullopt};

    void SetUp() override {
        set_dx12_device_api(&fake);
        Dx12GeState& s = dx12_ge_state();
        ASSERT_EQ(s.backend_mode, 0);
        s.status = Dx12GeStatus{}; // the counters of an earlier test's state
        Dx12Factory factory;
        ASSERT_EQ(fake.create_factory(factory), hr_ok);
        s.factory = Dx12FactoryRef::adopt(fake, factory);
        Dx12Adapter adapter;
        ASSERT_EQ(fake.enum_adapter_by_gpu_preference(factory, 0, adapter), hr_ok);
        s.adapter = Dx12AdapterRef::adopt(fake, adapter);
        Dx12Device device;
        ASSERT_EQ(fake.create_device(adapter, device), hr_ok);
        s.device = Dx12DeviceRef::adopt(fake, device);
        s.srv_heap = make_heap(Dx12DescriptorKind::CbvSrvUav, srv_heap_size);
        s.srv_increment = fake.descriptor_increment(device, Dx12DescriptorKind::CbvSrvUav);
        s.sampler_heap = make_heap(Dx12DescriptorKind::Sampler, sampler_heap_size);
        s.sampler_increment = fake.descriptor_increment(device, Dx12DescriptorKind::Sampler);
        Dx12Fence fence;
        ASSERT_EQ(fake.create_fence(device, 0, fence), hr_ok);
        s.fence = Dx12FenceRef::adopt(fake, fence);
        for (Dx12FrameSlot& slot : s.frame_slots) {
            Dx12Allocator allocator;
            ASSERT_EQ(fake.create_command_allocator(device, allocator), hr_ok);
            slot.allocator = Dx12AllocatorRef::adopt(fake, allocator);
            Dx12Resource arena;
            ASSERT_EQ(fake.create_committed_resource(device, Dx12HeapType::Upload,
                                                     dx12_buffer_desc(texture_arena_bytes),
                                                     dx12_state::generic_read, nullptr, arena),
                      hr_ok);
            slot.texture_arena = Dx12ResourceRef::adopt(fake, arena);
            ASSERT_EQ(fake.map(arena, slot.arena_mapping), hr_ok);
        }
        Dx12CommandList list;
        ASSERT_EQ(fake.create_command_list(device, s.frame_slots[0].allocator.get(), list), hr_ok);
        s.command_list = Dx12CommandListRef::adopt(fake, list);
        s.ge_vertex_shader = compile("VSMain", "vs_5_1");
        s.ge_packed_vertex_shader = compile("VSMainPacked0115", "vs_5_1");
        s.ge_pixel_shader = compile("PSMain", "ps_5_1");
        s.texture_pool = make_texture_pool(device);
        prewarm_texture_pool(s.texture_pool);
        s.backend_mode = 1;
        s.upload_ring_enabled = 1;

        log_path = std::filesystem::temp_directory_path() /
                   ("mox-dx12-textures-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log");
        logger().file.open(log_path);
        logger().enabled = true;
    }

    void TearDown() override {
        logger().enabled = false;
        logger().file.close();
        std::filesystem::remove(log_path);
        release_dx12_objects();
        EXPECT_EQ(fake.live_objects(), 0u) << "objects left alive";
        set_dx12_device_api(nullptr);
    }

    // The messages logged since set-up, without their time stamps.
    std::vector<std::string> log_lines() {
        logger().file.flush();
        std::ifstream in(log_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            const std::size_t end = line.find("] ");
            lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
        }
        return lines;
    }

    void set_fence_completed(std::uint64_t value) {
        fake.object(dx12_ge_state().fence.get().value)->fence_completed = value;
    }

    // A framebuffer target with a colour texture at the address, width wide.
    void add_target(std::uint32_t address, std::uint32_t width) {
        Dx12Resource color;
        ASSERT_EQ(fake.create_committed_resource(dx12_ge_state().device.get(), Dx12HeapType::Default,
                                                 dx12_texture2d_desc(width, 272, 1, dxgi_format::r8g8b8a8_unorm),
                                                 dx12_state::pixel_shader_resource, nullptr, color),
                  hr_ok);
        FramebufferTarget t;
        t.address = address & 0x1FFFF0;
        t.width = width;
        t.height = 272;
        t.color = Dx12ResourceRef::adopt(fake, color);
        dx12_ge_state().framebuffer_targets.insert_or_assign(t.address, std::move(t));
    }

private:
    Dx12BlobRef compile(const char* entry, const char* profile) {
        Dx12Blob blob;
        std::string errors;
        EXPECT_EQ(fake.compile_shader("float4 main() : SV_Target { return 0; }", "test", entry, profile, 0, 0, blob,
                                      errors),
                  hr_ok);
        return Dx12BlobRef::adopt(fake, blob);
    }

    Dx12DescriptorHeapRef make_heap(Dx12DescriptorKind kind, std::uint32_t count) {
        Dx12DescriptorHeap heap;
        EXPECT_EQ(fake.create_descriptor_heap(dx12_ge_state().device.get(), kind, count, true, heap), hr_ok);
        return Dx12DescriptorHeapRef::adopt(fake, heap);
    }
};

} // namespace mox::test
