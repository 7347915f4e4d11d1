/*
 * Picks the GE backend and records the choice, with a text for the user, in the status of the
 * shared DX12 state. Set-up first drops the old objects and status, so it can run again after a
 * settings change. A native device is tried only when DirectX 12 is chosen and NativeGE is on.
 */
#include "base/env_switch.h"
#include "dx12/ge_device.h"
#include "shell/config.h"
#include "shell/log_file.h"

namespace mox {

bool build_native_device(std::string& error);

namespace {

// ORVIX_GE_BACKEND when set (the environment wins over the settings file), else Rendering.Backend.
std::uint8_t chosen_backend() {
    if (const auto value = orvix::env_value("ORVIX_GE_BACKEND")) {
        if (*value == "directx12") {
            return 1;
        }
        if (*value == "vulkan") {
            return 2;
        }
        // A variable that is set to some other value gives 0, software, and the settings file is
        // not consulted.
        return 0;
    }
    return static_cast<std::uint8_t>(get_config().Rendering.Backend);
}

} // namespace

bool initialize_ge_backend(std::string& error) {
    Dx12GeState& s = dx12_ge_state();
    release_dx12_objects();
    s.status = Dx12GeStatus{};
    s.display_address = 0;
    const std::uint8_t backend = chosen_backend();
    // Vulkan's 2 counts as 0 here; its own branch below writes 2.
    s.status.requested_backend = backend == 1 ? 1 : 0;
    s.status.active_backend = 0;
    if (backend == 1 && get_config().Rendering.NativeGE) {
        if (build_native_device(error)) {
            error.clear();
            return true;
        }
        const std::string m = error;
        log_message("dx12 ge initialize", m);
        release_dx12_objects();
        s.status.requested_backend = 1;
        s.status.active_backend = 0;
        s.status.status_text = "Native DirectX 12 GE failed; using stable software GE with DX12 presentation: " + m;
        error = m;
        // Without the strict switch a failed native build still returns true, so the caller
        // carries on in software. The error text stays filled in either way, so test the result,
        // not the string.
        return !orvix::env_on_unless_empty_or_zero("ORVIX_DX12_GE_STRICT");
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

} // namespace mox
