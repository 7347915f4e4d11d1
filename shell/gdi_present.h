#pragma once

#include "platform/presenter_2d.h"

#include <cstdint>
#include <span>

namespace orvix {
class GuestMemory;
}

namespace mox {

// The picture drawn without the Direct3D 12 swap chain: converted to BGRX, stretched over the whole client area
// (the aspect ratio is not kept), the fps meter ticked and the overlays drawn on top. Called by the present step on
// the GE worker or on the main thread, one at a time. Every rejection leaves the previous picture in the window.

// PSP display pixel formats: 0 5650, 1 5551, 2 4444, 3 8888 (red in the low bits).
inline constexpr std::uint32_t pixel_format_5650 = 0;
inline constexpr std::uint32_t pixel_format_5551 = 1;
inline constexpr std::uint32_t pixel_format_4444 = 2;
inline constexpr std::uint32_t pixel_format_8888 = 3;

// width x height pixels of the guest buffer at address, rows stride pixels apart. At most one picture per 33 ms:
// a call inside that time (also one with an empty or unreadable picture) draws nothing.
void present_guest_framebuffer_gdi(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t stride,
                                   std::uint32_t format, std::uint32_t width, std::uint32_t height);

// A tightly packed RGBA8 image (the GPU readback); no throttle.
void present_rgba_frame_gdi(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

// The fps box and the settings panel, drawn with the host's text.
void draw_gdi_overlays(platform::Presenter2D& canvas);

// One guest pixel of a format as a BGRX word (the blue byte lowest).
std::uint32_t guest_pixel_to_bgrx(std::uint32_t format, std::uint32_t pixel);

// The throttle's memory of a process that has shown nothing yet (tests start from it).
void reset_gdi_present_state();

} // namespace mox
