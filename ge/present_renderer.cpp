/*
 * Hands the present step either a thin adapter over the Direct3D 12 backend's functions or the
 * renderer installed by set_present_renderer. The adapter holds no state, and the atomic pointer
 * is read anew on each lookup.
 */
#include "ge/present_renderer.h"

#include "dx12/ge_backend.h"

#include <atomic>

namespace mox {
namespace {

class Dx12Renderer final : public PresentRenderer {
public:
    void set_display_framebuffer(std::uint32_t address, std::uint32_t width, std::uint32_t height) override {
        dx12_set_display_framebuffer(address, width, height);
    }
    bool end_frame(std::uint64_t vblank) override { return dx12_ge_end_frame(vblank); }
    bool direct_present_active() override { return dx12_direct_present_active(); }
    void mark_frame_shown() override { dx12_mark_frame_shown(); }
    bool native_backend() override { return dx12_ge_backend_mode() != 0; }
    Readback readback() override {
        const Dx12GeStatus status = dx12_ge_status();
        // The result holds a span, which does not own the bytes it points at.
        return Readback{dx12_readback_bytes(), status.readback_width, status.readback_height};
    }
};

std::atomic<PresentRenderer*>& installed_renderer() {
    static std::atomic<PresentRenderer*> r{nullptr};
    return r;
}

} // namespace

PresentRenderer& present_renderer() {
    static Dx12Renderer dx12;
    // The installed object is not owned here, so it must outlive its installation and the
    // references handed out.
    PresentRenderer* r = installed_renderer().load();
    return r != nullptr ? *r : dx12;
}

void set_present_renderer(PresentRenderer* renderer) { installed_renderer().store(renderer); }

} // namespace mox
