#pragma once

#include <cstdint>
#include <span>

namespace mox {

// What the present step and the list job's frame split ask of the GPU renderer; the Direct3D 12 renderer's calls
// unless a test installed others.
class PresentRenderer {
public:
    struct Readback {
        std::span<const std::uint8_t> bytes; // RGBA8 rows; empty when there is none
        std::uint32_t width = 0;             // the internal render size
        std::uint32_t height = 0;
    };

    virtual ~PresentRenderer() = default;
    virtual void set_display_framebuffer(std::uint32_t address, std::uint32_t width, std::uint32_t height) = 0;
    virtual bool end_frame(std::uint64_t vblank) = 0; // true when a GPU frame was shown
    virtual bool direct_present_active() = 0;
    virtual void mark_frame_shown() = 0;
    virtual bool native_backend() = 0;
    virtual Readback readback() = 0;
};

PresentRenderer& present_renderer();
// Null puts the Direct3D 12 renderer's calls back.
void set_present_renderer(PresentRenderer* renderer);

} // namespace mox
