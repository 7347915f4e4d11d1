#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mox {

// The renderer's status record, a copy of which dx12_ge_status returns.
struct Dx12GeStatus {
    std::uint8_t requested_backend = 0; // 0 software, 1 directx12, 2 vulkan
    std::uint8_t active_backend = 0;
    std::uint64_t rejected_draws = 0;
    std::uint32_t readback_width = 0;
    std::uint32_t readback_height = 0;
    std::uint64_t frames = 0;
    std::uint64_t draws = 0;
    std::uint64_t triangles = 0;
    std::uint64_t vertices = 0;
    std::uint64_t hw_transform_draws = 0;
    std::uint64_t no_texture_draws = 0;
    std::uint64_t vertex_overflows = 0;
    std::uint64_t texture_hits = 0;
    std::uint64_t texture_uploads = 0;
    std::uint64_t no_display_target = 0;
    std::uint8_t presented = 0;
    std::string status_text;
};

// Chooses the GE backend. True when the chosen backend runs (software and the Vulkan choice, which runs as
// software, included). A Direct3D 12 set-up that fails falls back to the software GE and returns true unless
// ORVIX_DX12_GE_STRICT asks for false; error then holds the reason.
bool initialize_ge_backend(std::string& error);

Dx12GeStatus dx12_ge_status();

// 1 while the native Direct3D 12 GE path is active.
std::uint8_t dx12_ge_backend_mode();

// "software", "directx12", "vulkan", else "unknown".
const char* ge_backend_name(std::uint8_t index);

// The present side, called on the thread that runs the present step (dx12_bind_present_window: the main thread).

// What dx12_bind_present_window runs first when the window changes: the wait until the GE has no job running, so that
// no present uses the swap chain being released. Start-up installs it.
void set_present_rebind_wait(void (*wait)());

// The window the swap chain presents into (a native window handle); a new handle drops the old swap chain.
void dx12_bind_present_window(void* window);

// The native GE is active, its swap chain exists and presents directly.
bool dx12_direct_present_active();

// The guest address the direct present showed last: 0 unless the native GE is active, presents directly and has a
// swap chain.
std::uint32_t dx12_direct_presented_address();

// The guest address of the buffer on display (masked with 0x1FFFF0), 0 when none.
std::uint32_t dx12_display_address();

// The guest buffer on display (address masked with 0x1FFFF0; a width or height of 0 means 480 or 272).
void dx12_set_display_framebuffer(std::uint32_t address, std::uint32_t width, std::uint32_t height);

// Ends the renderer's frame; true when a GPU frame was shown.
bool dx12_ge_end_frame(std::uint64_t vblank);

void dx12_mark_frame_shown();

// The last GPU readback: RGBA8 rows at the status record's readback size; empty when there is none.
std::span<const std::uint8_t> dx12_readback_bytes();

} // namespace mox
