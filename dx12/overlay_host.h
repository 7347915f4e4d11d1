#pragma once

// What the present pass takes from the host shell: the overlay snapshot, the two overlay bitmaps and the fps meter.
// Start-up installs the shell's; until then the overlays are closed and nothing is counted.

#include "shell/settings_overlay.h"

#include <cstdint>

namespace mox {

class Dx12OverlayHost {
public:
    virtual ~Dx12OverlayHost() = default;
    virtual void snapshot(SettingsOverlaySnapshot& out, std::uint8_t swapchain_ready) = 0;
    // RGBA8 pixels (red in the lowest byte), width * 4 bytes per row, zeroed by the caller.
    virtual void draw_fps_label(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) = 0;
    virtual void draw_settings_panel(const SettingsOverlayRows& rows, std::uint8_t* pixels, std::uint32_t width,
                                     std::uint32_t height) = 0;
    virtual void fps_meter_tick() = 0;
};

Dx12OverlayHost& dx12_overlay_host();
// Null puts back the host that shows no overlay.
void set_dx12_overlay_host(Dx12OverlayHost* host);

} // namespace mox
