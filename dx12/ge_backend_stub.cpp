// Backend choice while this program has no Direct3D 12 renderer: the software and Vulkan choices answer as the
// renderer does; the Direct3D 12 choice takes the set-up failure path, so the run goes on with the software GE. The
// present side has no GPU frame, no direct present and no readback.
#include "dx12/ge_backend.h"
#include "dx12/ge_renderer.h"

#include "base/env_switch.h"
#include "shell/config.h"

namespace mox {

namespace {

struct Dx12GeState {
    Dx12GeStatus status;
    std::uint8_t backend_mode = 0;
};

Dx12GeState& state() {
    static Dx12GeState s;
    return s;
}

// ORVIX_GE_BACKEND when set (the environment wins over the settings file), else Rendering.Backend.
std::uint8_t chosen_backend() {
    if (const auto value = orvix::env_value("ORVIX_GE_BACKEND")) {
        if (*value == "directx12")
            return 1;
        if (*value == "vulkan")
            return 2;
        return 0;
    }
    return static_cast<std::uint8_t>(get_config().Rendering.Backend);
}

bool strict_dx12() { return orvix::env_on_unless_empty_or_zero("ORVIX_DX12_GE_STRICT"); }

} // namespace

bool initialize_ge_backend(std::string& error) {
    Dx12GeState& s = state();
    s.status = Dx12GeStatus{};
    s.backend_mode = 0;
    const std::uint8_t backend = chosen_backend();
    s.status.requested_backend = backend == 1 ? 1 : 0;
    s.status.active_backend = 0;
    if (backend == 1 && get_config().Rendering.NativeGE) {
        const std::string m = "the Direct3D 12 renderer is not built into this program";
        s.status.status_text = "Native DirectX 12 GE failed; using stable software GE with DX12 presentation: " + m;
        error = m;
        return !strict_dx12();
    }
    error.clear();
    if (backend == 1) {
        s.status.status_text = "DirectX 12 presentation active; native DX12 GE path is available but DX12GEColor=false";
    } else if (backend == 2) {
        s.status.requested_backend = 2;
        s.status.status_text = "Vulkan GE backend is not built into this Windows binary";
    } else {
        s.status.status_text = "Software GE backend active";
    }
    return true;
}

Dx12GeStatus dx12_ge_status() { return state().status; }

std::uint8_t dx12_ge_backend_mode() { return state().backend_mode; }

void dx12_bind_present_window(void*) {}

bool dx12_direct_present_active() { return false; }

std::uint32_t dx12_direct_presented_address() { return 0; }

std::uint32_t dx12_display_address() { return 0; }

void dx12_set_display_framebuffer(std::uint32_t, std::uint32_t, std::uint32_t) {}

void dx12_ensure_framebuffer_target(const GeDrawStateKey&) {}

void dx12_display_size(std::uint32_t& width, std::uint32_t& height) {
    width = 480;
    height = 272;
}

bool dx12_ge_end_frame(std::uint64_t) { return false; }

void dx12_mark_frame_shown() {}

std::span<const std::uint8_t> dx12_readback_bytes() { return {}; }

const char* ge_backend_name(std::uint8_t index) {
    switch (index) {
    case 0: return "software";
    case 1: return "directx12";
    case 2: return "vulkan";
    default: return "unknown";
    }
}

} // namespace mox
