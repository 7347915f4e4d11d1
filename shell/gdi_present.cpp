/*
 * Converts a picture, either a guest framebuffer or a packed RGBA image, to 32-bit BGRX words and
 * draws it in the window through the 2D presenter. Both entry points pump the window's messages,
 * check their input, fill one shared buffer and hand over to show_converted, which stretches it,
 * ticks the fps meter and adds the overlays. The buffer and the time of the last guest picture are
 * kept between calls without a lock, so calls must not overlap.
 */
#include "shell/gdi_present.h"

#include "platform/services.h"
#include "runtime/guest_memory.h"
#include "shell/main_window.h"
#include "shell/settings_overlay.h"

#include <array>
#include <cstring>
#include <vector>

namespace mox {

namespace {

constexpr std::int64_t gdi_min_interval_ns = 33'000'000;

// Widens each value of a Bits-wide channel to 0..255 at compile time, so converting a pixel takes
// lookups and no division; the top value gives exactly 255.
template <std::size_t Bits>
constexpr std::array<std::uint8_t, (1u << Bits)> channel_table() {
    std::array<std::uint8_t, (1u << Bits)> t{};
    constexpr std::uint32_t top = (1u << Bits) - 1;
    for (std::uint32_t i = 0; i <= top; ++i) {
        t[i] = static_cast<std::uint8_t>(i * 255 / top); // integer division: 5-bit 1 gives 8, 30 gives 246
    }
    return t;
}

constexpr auto expand4 = channel_table<4>();
constexpr auto expand5 = channel_table<5>();
constexpr auto expand6 = channel_table<6>();

constexpr std::uint32_t bgrx(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return blue | (green << 8) | (red << 16);
}

// The contents last only until the next picture is converted, and show_converted expects width x
// height words already in it.
std::vector<std::uint32_t>& conversion_buffer() {
    static std::vector<std::uint32_t> buffer; // resized per picture; its capacity stays
    return buffer;
}

std::int64_t last_gdi_present_ns = 0;

// The blit and what follows it on the same drawing.
void show_converted(std::uint32_t width, std::uint32_t height) {
    platform::Presenter2D& canvas = platform::presenter();
    // A canvas that does not begin drops the picture before the meter ticks, so the fps figure
    // counts only pictures that were drawn.
    if (!canvas.begin()) {
        return;
    }
    canvas.stretch_bgrx(conversion_buffer().data(), width, height);
    fps_meter_tick();
    draw_gdi_overlays(canvas);
    canvas.end();
}

// Format is a template argument, so the pixel size is settled at compile time and not tested in
// the inner loop. The output is packed: guest pixels between width and the stride are skipped.
template <std::uint32_t Format>
void convert_rows(const std::uint8_t* source, std::uint64_t row_bytes, std::uint32_t width, std::uint32_t height,
                  std::uint32_t* out) {
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = source + y * row_bytes;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t pixel;
            if constexpr (Format == pixel_format_8888) {
                // memcpy reads the word without needing a 4-byte aligned source.
                std::memcpy(&pixel, row + 4 * x, 4);
            } else {
                pixel = row[2 * x] | (std::uint32_t{row[2 * x + 1]} << 8);
            }
            *out++ = guest_pixel_to_bgrx(Format, pixel);
        }
    }
}

} // namespace

// The guest keeps red in the lowest bits and BGRX wants it at bit 16, so red and blue swap ends:
// the 5650 pixel 0x001F becomes 0x00FF0000. Alpha bits are dropped.
std::uint32_t guest_pixel_to_bgrx(std::uint32_t format, std::uint32_t p) {
    switch (format) {
    case pixel_format_5650: return bgrx(expand5[p & 0x1F], expand6[(p >> 5) & 0x3F], expand5[(p >> 11) & 0x1F]);
    case pixel_format_5551: return bgrx(expand5[p & 0x1F], expand5[(p >> 5) & 0x1F], expand5[(p >> 10) & 0x1F]);
    case pixel_format_4444: return bgrx(expand4[p & 0xF], expand4[(p >> 4) & 0xF], expand4[(p >> 8) & 0xF]);
    default: return bgrx(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
    }
}

void present_guest_framebuffer_gdi(const orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t stride,
                                   std::uint32_t format, std::uint32_t width, std::uint32_t height) {
    if (main_window() == nullptr) {
        return;
    }
    platform::window().pump();
    // Pumping can handle a close, so the window is checked again before anything is drawn.
    if (window_close_requested() || main_window() == nullptr) {
        return;
    }
    const std::int64_t now = platform::clock().now_ns();
    if (now - last_gdi_present_ns < gdi_min_interval_ns) {
        return;
    }
    last_gdi_present_ns = now; // taken before the picture is looked at
    if (stride == 0 || address == 0 || width == 0 || height == 0) {
        return;
    }
    const std::uint64_t bytes_per_pixel = format == pixel_format_8888 ? 4 : 2;
    // Widened first, since the stride times the pixel size could wrap in 32 bits.
    const std::uint64_t row_bytes = std::uint64_t{stride} * bytes_per_pixel;
    // The bytes the rows are read from: a width above the stride reaches past stride x height.
    const std::uint64_t extent = (std::uint64_t{height} - 1) * row_bytes + std::uint64_t{width} * bytes_per_pixel;
    const std::uint8_t* source = memory.host_pointer(address, extent);
    if (source == nullptr) {
        return;
    }
    std::vector<std::uint32_t>& out = conversion_buffer();
    out.resize(std::size_t{width} * height);
    switch (format) {
    case pixel_format_5650: convert_rows<pixel_format_5650>(source, row_bytes, width, height, out.data()); break;
    case pixel_format_5551: convert_rows<pixel_format_5551>(source, row_bytes, width, height, out.data()); break;
    case pixel_format_4444: convert_rows<pixel_format_4444>(source, row_bytes, width, height, out.data()); break;
    default: convert_rows<pixel_format_8888>(source, row_bytes, width, height, out.data()); break;
    }
    show_converted(width, height);
}

void present_rgba_frame_gdi(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || main_window() == nullptr) {
        return;
    }
    platform::window().pump();
    if (main_window() == nullptr) {
        return;
    }
    const std::uint64_t count = std::uint64_t{width} * height;
    // Checked before the shared buffer is touched, because the loop below has no bounds test;
    // bytes beyond the count are ignored.
    if (pixels.size() < count * 4) {
        return;
    }
    std::vector<std::uint32_t>& out = conversion_buffer();
    out.resize(count);
    const std::uint8_t* p = pixels.data();
    for (std::uint64_t i = 0; i < count; ++i, p += 4) {
        out[i] = bgrx(p[0], p[1], p[2]); // the alpha byte is dropped
    }
    show_converted(width, height);
}

void reset_gdi_present_state() { last_gdi_present_ns = 0; }

} // namespace mox
