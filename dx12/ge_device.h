#pragma once

// The renderer's inner operations on Dx12GeState: set-up steps, descriptor handles, fence waits, target transitions,
// the swap chain and the present pass. All run on the thread that runs GE work, except set-up (the main thread,
// before the GE draws) and dx12_bind_present_window.

#include "dx12/ge_state.h"
#include "shell/settings_overlay.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace mox {

// The two HLSL sources and the profiles they are compiled for. The renderer's own set unless a test installed
// another (one that the compiler at hand accepts).
struct Dx12ShaderSet {
    std::string_view ge_source;
    const char* ge_source_name = "MoxNativeDX12GE";
    std::string_view present_source;
    const char* present_source_name = "MoxNativeDX12GEPresent";
    const char* vertex_profile = "vs_5_1";
    const char* pixel_profile = "ps_5_1";
};
const Dx12ShaderSet& dx12_shader_set();
// Null puts the renderer's own set back.
void set_dx12_shader_set(const Dx12ShaderSet* set);

inline constexpr std::uint32_t shader_compile_flags = 0x48000; // OPTIMIZATION_LEVEL3 | WARNINGS_ARE_ERRORS

// Set-up of shaders, root signature, descriptor heaps and the present pipelines; each leaves its message in error.
bool compile_ge_shaders(std::string& error);
bool create_root_signature(std::string& error);
bool create_descriptor_heaps(std::string& error);
bool create_present_pipelines(std::string& error);

// The vertex input layouts: the 36-byte GE vertex, the packed 0x0115 vertex and the overlay vertex.
std::span<const Dx12InputElement> ge_vertex_input_layout();
std::span<const Dx12InputElement> packed_0115_input_layout();
std::span<const Dx12InputElement> overlay_input_layout();

// Descriptor handles: heap start + slot * increment.
Dx12CpuDescriptor srv_cpu_handle(std::uint32_t slot);
Dx12CpuDescriptor rtv_cpu_handle(std::uint32_t slot);
Dx12CpuDescriptor dsv_cpu_handle(std::uint32_t slot);
Dx12GpuDescriptor srv_gpu_handle(std::uint32_t slot);
Dx12GpuDescriptor sampler_gpu_handle(std::uint32_t slot);

// Empties the frame's staging (vertices, packed bytes, indices, batches), keeping their storage.
void clear_frame_staging();

// Framebuffer targets.
FramebufferTarget* find_framebuffer_target(std::uint32_t address);
bool create_framebuffer_target(std::uint32_t address, std::string& error);

// Fence waits: true when the GPU has reached the value (0: at once), or finished everything submitted.
bool wait_frame_fence(std::uint64_t value, std::string& error);
bool wait_ge_fence(std::string& error);

// Target transitions on the frame's command list.
void transition_resource(Dx12CommandList list, Dx12Resource resource, std::uint32_t before, std::uint32_t after);
void prepare_target_for_sampling(FramebufferTarget& target);
void prepare_target_for_rendering(FramebufferTarget& target);
bool ensure_feedback_snapshot(FramebufferTarget& target, std::string& error);
std::uint32_t snapshot_target_for_feedback(FramebufferTarget& target);

// The swap chain of the bound window.
bool ensure_direct_swapchain(std::string& error);
bool acquire_swapchain_buffers(std::string& error);
// Presents the recorded frame (after the command list ran); true when the present succeeded.
bool present_direct_frame();
// A frame that ended without a present; the fifth in a row turns the direct present off.
void note_frame_without_present();

// The present pass into the current back buffer; true when it was recorded.
bool record_present_pass(FramebufferTarget& display, const SettingsOverlaySnapshot& overlays, std::string& error);

// Of the texture cache and the render-state caches: an SRV slot (0 when none is left), and the sampler-heap slot of
// a draw's filtering and wrap state.
std::uint32_t allocate_srv_slot();
std::uint32_t sampler_index_for_draw(const GeDrawStateKey& key);

// Of the texture pool: an empty pool on the device, and one heap added when it has none.
std::shared_ptr<Dx12TexturePool> make_texture_pool(Dx12Device device);
void prewarm_texture_pool(const std::shared_ptr<Dx12TexturePool>& pool);

} // namespace mox
