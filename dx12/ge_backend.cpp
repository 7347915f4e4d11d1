// The renderer's accessors for start-up, the present step and the software-raster switch.
#include "dx12/ge_backend.h"

#include "dx12/ge_state.h"

namespace mox {

Dx12GeStatus dx12_ge_status() { return dx12_ge_state().status; }

std::uint8_t dx12_ge_backend_mode() { return dx12_ge_state().backend_mode; }

// The flag alone is not enough: the DirectX 12 mode must be selected and a swap chain must exist.
bool dx12_direct_present_active() {
    const Dx12GeState& s = dx12_ge_state();
    return s.backend_mode == 1 && s.swap_chain && s.direct_present_active != 0;
}

// Gives 0 whenever direct present is not active, so a stale address is not reported.
std::uint32_t dx12_direct_presented_address() {
    const Dx12GeState& s = dx12_ge_state();
    return s.backend_mode == 1 && s.direct_present_active != 0 && s.swap_chain ? s.direct_presented_address : 0;
}

std::uint32_t dx12_display_address() { return dx12_ge_state().display_address; }

void dx12_mark_frame_shown() { dx12_ge_state().status.presented = 1; }

// The result is a view into the renderer's own image, not a copy; it must not be kept across a
// change to that image.
std::span<const std::uint8_t> dx12_readback_bytes() {
    const Dx12GeState& s = dx12_ge_state();
    if (s.readback_image.empty()) {
        return {};
    }
    return std::span<const std::uint8_t>(s.readback_image);
}

// Index 1 is the value that the DirectX 12 code compares backend_mode with, so the numbering must
// stay in step.
const char* ge_backend_name(std::uint8_t index) {
    switch (index) {
    case 0: return "software";
    case 1: return "directx12";
    case 2: return "vulkan";
    default: return "unknown";
    }
}

} // namespace mox
