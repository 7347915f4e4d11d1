/*
 * Gives the renderer its way into the shell and the GE worker: ShellOverlays forwards the overlay
 * calls to free functions, and install_renderer_hooks registers that object together with
 * wait_ge_idle.
 */
#include "app/renderer_hooks.h"

#include "dx12/ge_backend.h"
#include "dx12/overlay_host.h"
#include "ge/ge_worker.h"
#include "shell/overlay_bitmaps.h"
#include "shell/settings_overlay.h"

namespace mox {

namespace {

class ShellOverlays final : public Dx12OverlayHost {
public:
    void snapshot(SettingsOverlaySnapshot& out, std::uint8_t swapchain_ready) override {
        settings_overlay_snapshot(out, swapchain_ready);
    }
    void draw_fps_label(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) override {
        // Without the qualifier the name would find this member, which would then call itself.
        mox::draw_fps_label(pixels, width, height);
    }
    void draw_settings_panel(const SettingsOverlayRows& rows, std::uint8_t* pixels, std::uint32_t width,
                             std::uint32_t height) override {
        mox::draw_settings_panel(rows, pixels, width, height);
    }
    void fps_meter_tick() override { mox::fps_meter_tick(); }
};

} // namespace

void install_renderer_hooks() {
    // Static, so that the registered pointer stays valid after this function returns.
    static ShellOverlays overlays;
    set_dx12_overlay_host(&overlays);
    set_present_rebind_wait(wait_ge_idle);
}

} // namespace mox
