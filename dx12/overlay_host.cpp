/*
 * Keeps one process-wide pointer to the overlay host and falls back to a built-in host that draws
 * nothing. The pointer is atomic and read anew on each lookup, so a replacement takes effect at
 * the next one. The installed host is not owned here and must outlive its use.
 */
#include "dx12/overlay_host.h"

#include <atomic>

namespace mox {

namespace {

class ClosedOverlays final : public Dx12OverlayHost {
public:
    void snapshot(SettingsOverlaySnapshot& out, std::uint8_t swapchain_ready) override {
        out = SettingsOverlaySnapshot{};
        out.swapchain_ready = swapchain_ready;
        // Flips the lowest bit, so ready 1 gives 0 and ready 0 gives 1.
        out.swapchain_not_ready = swapchain_ready ^ 1;
    }
    void draw_fps_label(std::uint8_t*, std::uint32_t, std::uint32_t) override {}
    void draw_settings_panel(const SettingsOverlayRows&, std::uint8_t*, std::uint32_t, std::uint32_t) override {}
    void fps_meter_tick() override {}
};

std::atomic<Dx12OverlayHost*>& installed_host() {
    static std::atomic<Dx12OverlayHost*> host{nullptr};
    return host;
}

} // namespace

Dx12OverlayHost& dx12_overlay_host() {
    static ClosedOverlays closed;
    Dx12OverlayHost* h = installed_host().load();
    return h ? *h : closed;
}

void set_dx12_overlay_host(Dx12OverlayHost* host) { installed_host().store(host); }

} // namespace mox
