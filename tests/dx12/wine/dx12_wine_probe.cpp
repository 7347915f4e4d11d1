// The renderer's device code on the system's Direct3D 12 (Wine's, on Mesa's software Vulkan): the product's set-up
// with its own shaders, then with the test-only pair; a target cleared and read back; a window whose swap chain gets
// the present pass of a cleared display target with the fps label, before and after a resize; textures uploaded
// through the arena and through a fallback buffer and read back byte for byte; recorded frames of sprites replayed,
// read back without a swap chain and compared with the software rasteriser's picture, and a batch that samples its own
// target drawn from a snapshot. It prints what it saw, one fact a line, and for each picture waits until the driver
// has taken its screenshot (it names a file in the work folder).
#include "dx12/ge_backend.h"
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "dx12/overlay_host.h"
#include "dx12/texture_cache.h"
#include "dx12/texture_key.h"
#include "dx12/texture_levels.h"
#include "dx12/texture_upload.h"
#include "ge/draw_state_key.h"
#include "ge/software_rectangle.h"
#include "runtime/guest_memory.h"
#include "shell/config.h"
#include "shell/log_file.h"
#include "tests/dx12/shaders/test_shader_sources.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mox;

// In an 8-bit target this is about 64, 128, 191, 255. The four bytes differ, so swapped channels
// would show in the printed pixels.
constexpr float display_color[4] = {0.25f, 0.5f, 0.75f, 1.0f};

// Stands in for the real overlay text: a solid white label gives present_once a pixel that is easy
// to tell from display_color, without depending on a font.
class WhiteLabel final : public Dx12OverlayHost {
public:
    // Hands back a default snapshot; the fps label is switched on by present_once in a snapshot of
    // its own.
    void snapshot(SettingsOverlaySnapshot& out, std::uint8_t) override { out = SettingsOverlaySnapshot{}; }
    void draw_fps_label(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) override {
        // The pixels are written as one block of four bytes each, with no padding between rows.
        std::memset(pixels, 0xFF, std::size_t{width} * height * 4);
    }
    void draw_settings_panel(const SettingsOverlayRows&, std::uint8_t*, std::uint32_t, std::uint32_t) override {}
    void fps_meter_tick() override {}
};

// std::endl flushes each line, so a reader on a pipe has it before the probe goes on to wait.
void say(const std::string& line) { std::cout << line << std::endl; }

// Runs the frame's command list and waits for it.
bool submit(std::string& error) {
    // Closing must come first, since Direct3D 12 executes only closed lists; if it fails, nothing
    // is queued. The wait lets callers map a readback buffer at once and lets the next open_list
    // reset the allocator.
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const HResult hr = api.close_command_list(s.command_list.get());
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "Close");
        return false;
    }
    api.execute_command_list(s.queue.get(), s.command_list.get());
    return wait_ge_fence(error);
}

// Starts a new recording, always on frame slot 0. The list must be closed and its earlier commands
// finished, which a successful submit ensures.
bool open_list(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const Dx12Allocator allocator = s.frame_slots[0].allocator.get();
    // The allocator goes first, because resetting the list begins recording into it. It must not
    // be reset while the GPU still runs commands stored there.
    HResult hr = api.reset_command_allocator(allocator);
    if (!hr_failed(hr)) {
        hr = api.reset_command_list(s.command_list.get(), allocator);
    }
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "Reset");
        return false;
    }
    return true;
}

// Clears the display target to display_color (recorded on the open list).
void clear_display(FramebufferTarget& t) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    // The clear needs the target in its render target state, so this has to be recorded before it.
    prepare_target_for_rendering(t);
    api.clear_render_target(s.command_list.get(), rtv_cpu_handle(t.rtv_index), display_color);
}

// Clears the target, copies it to the shared readback buffer and prints its first and last pixels.
// Failures are printed, not returned, so the caller goes on either way.
void read_back(FramebufferTarget& t) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    std::string error;
    if (!open_list(error)) {
        say("readback failed " + error);
        return;
    }
    clear_display(t);
    prepare_target_for_sampling(t);
    transition_resource(s.command_list.get(), t.color.get(), t.color_state, dx12_state::copy_source);
    // The recorded state must follow the barrier; a stale value would give the next barrier on
    // this target a wrong starting state.
    t.color_state = dx12_state::copy_source;
    api.copy_texture_to_buffer(s.command_list.get(), s.readback_buffer.get(), s.readback_footprint, t.color.get(), 0);
    if (!submit(error)) {
        say("readback failed " + error);
        return;
    }
    void* p = nullptr;
    if (hr_failed(api.map(s.readback_buffer.get(), p)) || p == nullptr) {
        say("readback failed Map");
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    // Rows are row_pitch bytes apart, which can exceed the width times 4. For 480 x 272 with a
    // pitch of 2048 the last pixel is at 2048 * 271 + 479 * 4 = 556924.
    const std::size_t last = std::size_t{s.readback_footprint.row_pitch} * (s.internal_height - 1) +
                             (std::size_t{s.internal_width} - 1) * 4;
    char line[96];
    std::snprintf(line, sizeof line, "readback first=%u,%u,%u,%u last=%u,%u,%u,%u", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[last], bytes[last + 1], bytes[last + 2], bytes[last + 3]);
    api.unmap(s.readback_buffer.get());
    say(line);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

// A borderless popup has a client area equal to the size asked for, so the back buffer size that
// present_once prints can be compared with it directly.
HWND make_window(std::uint32_t width, std::uint32_t height) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = window_proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"MoxDx12Probe";
    RegisterClassExW(&c);
    HWND window = CreateWindowExW(0, L"MoxDx12Probe", L"MoxNative D3D12 probe", WS_POPUP | WS_VISIBLE, 0, 0,
                                  static_cast<int>(width), static_cast<int>(height), nullptr, nullptr,
                                  c.hInstance, nullptr);
    return window;
}

// Empties the message queue without blocking. The probe has no message loop of its own, so this
// has to be called wherever the window must react.
void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Waits (pumping messages) until the driver has written the named file.
void wait_for_driver(const std::filesystem::path& file) {
    // Up to 600 rounds of 50 ms, about 30 seconds. On a timeout it returns just as it does on
    // success, so a missing screenshot does not stop the probe.
    for (int i = 0; i < 600 && !std::filesystem::exists(file); ++i) {
        pump();
        Sleep(50);
    }
}

// Gives red, green and blue as text and leaves alpha out. With a row pitch of 2560 and offset 0,
// pixel (20, 20) starts at byte 20 * 2560 + 20 * 4 = 51280.
std::string rgb_at(const std::uint8_t* bytes, const Dx12Footprint& f, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = bytes + f.offset + std::size_t{f.row_pitch} * y + std::size_t{x} * 4;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// Records, runs and presents one frame of the display target with the fps label; the back buffer is also copied
// into a readback buffer, and three of its pixels are printed: inside the fps label, the middle and (10, 10).
bool present_once(FramebufferTarget& t) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    std::string error;
    if (!open_list(error)) {
        say("present failed " + error);
        return false;
    }
    clear_display(t);
    SettingsOverlaySnapshot overlays{};
    overlays.show_fps = 1;
    if (!record_present_pass(t, overlays, error)) {
        say("present failed " + error);
        // The list is still open here; closing it unexecuted lets a later open_list reset it.
        api.close_command_list(s.command_list.get());
        return false;
    }
    const Dx12CommandList list = s.command_list.get();
    // Has to be read before present_direct_frame, since presenting moves the current index on to
    // the other buffer.
    const Dx12Resource back = s.back_buffers[api.swap_chain_current_back_buffer(s.swap_chain.get()) % 2].get();
    Dx12CopyableFootprints footprints;
    // The layout is worked out from a description with the swap chain's size rather than from the
    // back buffer itself, so size and format here must agree with it for the copy to be valid.
    api.copyable_footprints(s.device.get(),
                            dx12_texture2d_desc(s.swap_width, s.swap_height, 1, dxgi_format::r8g8b8a8_unorm), 0, 1, 0,
                            footprints);
    Dx12Resource buffer;
    if (hr_failed(api.create_committed_resource(s.device.get(), Dx12HeapType::Readback,
                                                dx12_buffer_desc(footprints.total_bytes), dx12_state::copy_dest,
                                                nullptr, buffer))) {
        say("present failed readback buffer");
        return false;
    }
    const Dx12ResourceRef held = Dx12ResourceRef::adopt(api, buffer);
    // The present pass leaves the buffer in the present state, and it must be back in that state
    // before it is shown, so the copy sits between two opposite barriers.
    transition_resource(list, back, dx12_state::present, dx12_state::copy_source);
    api.copy_texture_to_buffer(list, buffer, footprints.layouts[0], back, 0);
    transition_resource(list, back, dx12_state::copy_source, dx12_state::present);
    if (!submit(error)) {
        say("present failed " + error);
        return false;
    }
    // The copy has already finished by now, so the readback buffer holds the picture exactly as it
    // is handed to the window.
    present_direct_frame();
    if (!wait_ge_fence(error)) {
        say("present failed " + error);
        return false;
    }
    void* p = nullptr;
    if (hr_failed(api.map(buffer, p)) || p == nullptr) {
        say("present failed Map");
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    const Dx12Footprint& f = footprints.layouts[0];
    // The middle is taken from the current size, so it is (320, 180) for 640 x 360 and (400, 225)
    // for 800 x 450, while the other two points are fixed.
    say("backbuffer " + std::to_string(s.swap_width) + "x" + std::to_string(s.swap_height) +
        " label=" + rgb_at(bytes, f, 20, 20) + " middle=" + rgb_at(bytes, f, s.swap_width / 2, s.swap_height / 2) +
        " corner=" + rgb_at(bytes, f, 10, 10));
    api.unmap(buffer);
    return true;
}

// One frame, then the driver's screenshot.
void present_display(FramebufferTarget& t, const char* name, const std::filesystem::path& work) {
    Dx12GeState& s = dx12_ge_state();
    // present_once has already printed the reason for a failure, and returning here avoids waiting
    // for a screenshot of a frame that was never shown.
    if (!present_once(t)) {
        return;
    }
    pump();
    say(std::string("presented ") + name + " " + std::to_string(s.swap_width) + "x" + std::to_string(s.swap_height) +
        " active=" + (dx12_direct_present_active() ? "1" : "0"));
    // The name ties the printed line to the file: after "presented first" the probe waits for
    // first.shot in the work folder.
    wait_for_driver(work / (std::string(name) + ".shot"));
}

// Two textures go up, one through the frame slot's arena (seven levels of 64 x 32) and one through a fallback
// buffer (2 MiB while the arena holds 31 MiB); each level is copied back into a readback buffer and compared byte
// for byte with what was created.
std::vector<std::uint8_t> texture_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                        std::uint32_t seed) {
    // The result of rgba_level_bytes is dereferenced unchecked, so the sizes must be ones it
    // accepts. It gives the byte count for all the levels together.
    std::vector<std::uint8_t> bytes(*rgba_level_bytes(width, height, levels));
    std::uint32_t x = seed;
    for (std::uint8_t& b : bytes) {
        // A linear congruential sequence, wrapping modulo 2^32, so the same seed gives the same
        // bytes on each run. The top byte is used because the low bits of such a sequence repeat
        // quickly; seed 1 starts with byte 60.
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// The same key is used to create the texture and, through its hash, to find it again in
// upload_textures, so both uses must start from equal fields.
GeDrawStateKey texture_key(std::uint32_t address, std::uint32_t width, std::uint32_t height) {
    GeDrawStateKey k;
    k.texture_enabled = true;
    k.texture_format = 3;
    k.texture_address = address;
    k.texture_buffer_width = width;
    k.texture_width = width;
    k.texture_height = height;
    return k;
}

// Copies every level of the entry's texture back and compares it with bytes.
bool texture_reads_back(const TextureCacheEntry& e, const std::vector<std::uint8_t>& bytes, std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const Dx12ResourceDesc desc = dx12_texture2d_desc(e.width, e.height, static_cast<std::uint16_t>(e.levels),
                                                      dxgi_format::r8g8b8a8_unorm);
    Dx12CopyableFootprints fp;
    // All the levels share one buffer; each gets its own offset and row pitch, and total_bytes
    // covers them with their padding.
    api.copyable_footprints(s.device.get(), desc, 0, e.levels, 0, fp);
    Dx12Resource buffer;
    HResult hr = api.create_committed_resource(s.device.get(), Dx12HeapType::Readback, dx12_buffer_desc(fp.total_bytes),
                                               dx12_state::copy_dest, nullptr, buffer);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "CreateCommittedResource(texture readback)");
        return false;
    }
    const Dx12ResourceRef owned = Dx12ResourceRef::adopt(api, buffer);
    if (!open_list(error)) {
        return false;
    }
    // The texture has to be uploaded already and in the shader resource state. The second barrier
    // puts it back, so the cache entry can be used as before.
    transition_resource(s.command_list.get(), e.resource.get(), dx12_state::pixel_shader_resource,
                        dx12_state::copy_source);
    for (std::uint32_t i = 0; i < e.levels; ++i) {
        api.copy_texture_to_buffer(s.command_list.get(), buffer, fp.layouts[i], e.resource.get(), i);
    }
    transition_resource(s.command_list.get(), e.resource.get(), dx12_state::copy_source,
                        dx12_state::pixel_shader_resource);
    if (!submit(error)) {
        return false;
    }
    void* p = nullptr;
    hr = api.map(buffer, p);
    if (hr_failed(hr) || p == nullptr) {
        // A map that succeeds but gives a null pointer has no error code of its own, so a general
        // failure is reported instead.
        format_hresult_error(error, hr_failed(hr) ? hr : hr_fail, "Map(texture readback)");
        return false;
    }
    const auto* mapped = static_cast<const std::uint8_t*>(p);
    const std::uint8_t* source = bytes.data();
    bool same = true;
    for (std::uint32_t i = 0; i < e.levels && same; ++i) {
        // The mapped rows are padded while the source is tight. Level 1 of the 64 x 32 texture has
        // rows of 128 bytes, but they lie at least 256 apart in the buffer, so the source moves by
        // row and the mapped side by row_pitch. Seven levels use up 2731 texels, or 10924 bytes.
        const std::size_t row = std::size_t{fp.layouts[i].width} * 4;
        for (std::uint32_t r = 0; r < fp.layouts[i].height && same; ++r) {
            same = std::memcmp(mapped + fp.layouts[i].offset + std::uint64_t{r} * fp.layouts[i].row_pitch, source,
                               row) == 0;
            source += row;
        }
    }
    api.unmap(buffer);
    if (!same) {
        error = "bytes differ";
    }
    return same;
}

// Creates a texture, uploads it in a submitted list, then does the same for a second one with the
// arena made to look nearly full. Both are read back only at the end, and each gets one result
// line.
void upload_textures() {
    Dx12GeState& s = dx12_ge_state();
    Dx12FrameSlot& slot = s.frame_slots[0];
    const GeDrawStateKey arena_key = texture_key(0x04100000, 64, 32);
    const GeDrawStateKey fallback_key = texture_key(0x04200000, 1024, 512);
    const std::vector<std::uint8_t> arena_bytes = texture_bytes(64, 32, 7, 1);
    const std::vector<std::uint8_t> fallback_bytes = texture_bytes(1024, 512, 1, 2);
    // The vector is copied for the call, because arena_bytes is needed later for the comparison.
    if (!dx12_create_texture_move(arena_key, 64, 32, 7, std::vector<std::uint8_t>(arena_bytes))) {
        say("texture create failed arena");
        return;
    }
    std::string error;
    if (!open_list(error)) {
        say("texture upload failed " + error);
        return;
    }
    // This only records the copies into the open list; the texture holds its bytes once submit has
    // returned.
    upload_pending_textures(slot);
    if (!submit(error)) {
        say("texture upload failed " + error);
        return;
    }
    // Has to be read before the next line overwrites the counter.
    const bool arena_used = slot.arena_used > 0;
    slot.arena_used = 31u << 20; // the next texture does not fit behind this
    if (!dx12_create_texture_move(fallback_key, 1024, 512, 1, std::vector<std::uint8_t>(fallback_bytes))) {
        say("texture create failed fallback");
        return;
    }
    if (!open_list(error)) {
        say("texture upload failed " + error);
        return;
    }
    // Counted after the first upload, so that only what the second one adds is measured.
    const std::size_t retired = slot.retired_resources.size();
    upload_pending_textures(slot);
    // The fallback shows in two ways: the arena counter has not moved, and exactly one more
    // resource, the temporary buffer, waits for the GPU to finish.
    const bool fallback_used = slot.arena_used == (31u << 20) && slot.retired_resources.size() == retired + 1;
    if (!submit(error)) {
        say("texture upload failed " + error);
        return;
    }
    slot.retired_resources.clear(); // the fence has passed
    // Takes back the pretended 31 MiB, so later users of the slot find the arena empty.
    slot.arena_used = 0;
    // Either pointer is null if the cache has no such entry; the checks below then print same=0
    // instead of reading through it.
    const TextureCacheEntry* a = find_cached_texture(dx12_texture_key_hash(arena_key));
    const TextureCacheEntry* f = find_cached_texture(dx12_texture_key_hash(fallback_key));
    std::string why;
    const bool a_same = a != nullptr && texture_reads_back(*a, arena_bytes, why);
    // The reason is joined to the 0 inside the conditional, so a mismatch prints "same=0 bytes
    // differ" and a match prints just "same=1".
    say(std::string("texture arena used=") + (arena_used ? "1" : "0") + " placed=" + (a && a->placement ? "1" : "0") +
        " levels=7 same=" + (a_same ? "1" : "0" + (" " + why)));
    // Otherwise the first texture's reason could appear in the second one's line.
    why.clear();
    const bool f_same = f != nullptr && texture_reads_back(*f, fallback_bytes, why);
    say(std::string("texture fallback used=") + (fallback_used ? "1" : "0") + " same=" + (f_same ? "1" : "0" + (" " + why)));
}

// A frame of opaque, untextured sprites with integer corners on the 480 x 272 display buffer at 0x04000000 (8888,
// stride 512); the first clears the whole frame.
struct Sprite {
    // The right and bottom edges are exclusive: {0, 0, 1, 1} covers one pixel. The colour has red
    // in its lowest byte, so 0xFF0000FF is opaque red.
    float x0, y0, x1, y1;
    std::uint32_t color;
};
// Order matters because sprites overlap: the green one covers a corner of the red one, and the
// blue one crosses the green. The last two are single pixels in opposite corners of the frame,
// where an edge that is off by one would show.
constexpr Sprite frame_sprites[] = {
    {0, 0, 480, 272, 0xFF302010},  {10, 20, 110, 70, 0xFF0000FF},  {100, 60, 300, 200, 0xFF00FF00},
    {150, 90, 170, 260, 0xFFFF0000}, {400, 200, 480, 272, 0xFF4080FF}, {0, 0, 1, 1, 0xFFFFFFFF},
    {479, 271, 480, 272, 0xFF123456},
};
constexpr std::uint32_t frame_address = 0x04000000;
constexpr std::size_t frame_row_bytes = 480 * 4;

// The software rasteriser's picture of the sprites: 272 rows of 480 RGBA8 pixels.
std::vector<std::uint8_t> software_frame() {
    // Memory is shared by all the sprites so that later ones draw over earlier ones, while the
    // raster context is built afresh for each.
    orvix::GuestMemory memory(0x2000000);
    GeRasterStats stats;
    bool first = true;
    for (const Sprite& sprite : frame_sprites) {
        GeRasterContext c;
        c.pixel_format = 3;
        c.framebuffer_stride = 512;
        c.framebuffer_address = frame_address;
        c.bytes_per_pixel = 4;
        // The scissor's far edge is inclusive, so 479 and 271 admit the whole 480 x 272 frame,
        // unlike the exclusive corners of a sprite.
        c.scissor_x1 = 479;
        c.scissor_y1 = 271;
        // Only the first sprite is drawn as a clear, of both colour and alpha. sprite_key makes
        // the same choice for the renderer, and the two have to stay alike for the pictures to be
        // comparable.
        c.clear_mode = first;
        c.clear_color_update = first;
        c.clear_alpha_update = first;
        c.valid = true;
        attach_buffer_views(memory, c);
        ScreenVertex a, b;
        a.x = sprite.x0;
        a.y = sprite.y0;
        a.color = sprite.color;
        b.x = sprite.x1;
        b.y = sprite.y1;
        b.color = sprite.color;
        draw_software_rectangle(memory, c, a, b, stats);
        first = false;
    }
    std::vector<std::uint8_t> out(frame_row_bytes * 272);
    for (std::uint32_t y = 0; y < 272; ++y) {
        // Rows are 512 * 4 = 2048 bytes apart in guest memory, but only the first 1920 are copied,
        // which drops the 32 unseen pixels at the end of each row.
        std::memcpy(out.data() + y * frame_row_bytes, memory.host_pointer(frame_address + y * 2048, frame_row_bytes),
                    frame_row_bytes);
    }
    return out;
}

// These settings mirror the ones in software_frame: same address, stride, format and inclusive
// scissor. The clear also covers depth, which the comparison does not look at.
GeDrawStateKey sprite_key(bool clear) {
    GeDrawStateKey k;
    k.framebuffer_address = frame_address;
    k.framebuffer_width = 512;
    k.framebuffer_format = 3;
    k.scissor_x2 = 479;
    k.scissor_y2 = 271;
    k.through_mode = true;
    k.clear_mode = clear;
    k.clear_color = clear;
    k.clear_alpha = clear;
    k.clear_depth = clear;
    return draw_batch_state(k);
}

// Two triangles of the rectangle as the frame's next batch.
Dx12DrawBatch& record_sprite(const GeDrawStateKey& key, const Sprite& sprite) {
    Dx12GeState& s = dx12_ge_state();
    Dx12DrawBatch b;
    b.key = key;
    // Taken before the vertices are added, so it points at this batch's first one: in a list that
    // starts empty, the third sprite begins at vertex 12.
    b.vertex_start = static_cast<std::uint32_t>(s.vertices.size());
    b.vertex_count = 6;
    b.draw_count = 1;
    // The triangles share the diagonal from top right to bottom left, so together they cover the
    // rectangle once.
    const float corners[6][2] = {{sprite.x0, sprite.y0}, {sprite.x1, sprite.y0}, {sprite.x0, sprite.y1},
                                 {sprite.x0, sprite.y1}, {sprite.x1, sprite.y0}, {sprite.x1, sprite.y1}};
    for (const auto& c : corners) {
        Dx12Vertex v;
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.color = sprite.color;
        // Dividing by 512 matches the 512 x 512 texture that replay_frames sets up, so a sprite
        // sampling the target reads the pixel it lies on: x = 200 gives u = 0.390625, which is
        // texel 200 again.
        v.uv[0] = c[0] / 512.0f;
        v.uv[1] = c[1] / 512.0f;
        s.vertices.push_back(v);
    }
    s.batches.push_back(b);
    // The reference points into the vector and is valid only until the next batch is added, so
    // changes must be made before then.
    return s.batches.back();
}

// Starts with the clearing sprite, so the picture does not depend on what the target held before.
void record_frame() {
    bool first = true;
    for (const Sprite& sprite : frame_sprites) {
        record_sprite(sprite_key(first), sprite);
        first = false;
    }
}

// "same=1", or "same=0" with the first differing pixel.
std::string compare_frames(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                           std::uint32_t skip_x0 = 0, std::uint32_t skip_y0 = 0, std::uint32_t skip_x1 = 0,
                           std::uint32_t skip_y1 = 0) {
    // A size mismatch is reported before any pixel is indexed; an empty readback gives "same=0
    // size=0". Matching sizes must be those of a full 480 x 272 frame.
    if (got.size() != want.size()) {
        return "same=0 size=" + std::to_string(got.size());
    }
    for (std::uint32_t y = 0; y < 272; ++y) {
        for (std::uint32_t x = 0; x < 480; ++x) {
            // The skipped rectangle excludes its right and bottom edges. With the default zeros
            // nothing is skipped, since no x is below 0.
            if (x >= skip_x0 && x < skip_x1 && y >= skip_y0 && y < skip_y1) {
                continue;
            }
            const std::size_t i = (std::size_t{y} * 480 + x) * 4;
            if (std::memcmp(&got[i], &want[i], 4) != 0) {
                char text[96];
                std::snprintf(text, sizeof text, "same=0 at=%u,%u got=%u,%u,%u,%u want=%u,%u,%u,%u", x, y, got[i],
                              got[i + 1], got[i + 2], got[i + 3], want[i], want[i + 1], want[i + 2], want[i + 3]);
                return text;
            }
        }
    }
    return "same=1";
}

// The target's snapshot copied back: 272 rows of 480 RGBA8 pixels; empty on failure (error says why).
std::vector<std::uint8_t> read_snapshot(FramebufferTarget& t, std::string& error) {
    // Reuses the shared readback buffer and its footprint, so the snapshot must have the size they
    // were made for, and whatever the buffer held is overwritten.
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    if (!open_list(error)) {
        return {};
    }
    transition_resource(s.command_list.get(), t.snapshot.get(), t.snapshot_state, dx12_state::copy_source);
    api.copy_texture_to_buffer(s.command_list.get(), s.readback_buffer.get(), s.readback_footprint, t.snapshot.get(),
                               0);
    // Returns the snapshot to the state it came from, which keeps t.snapshot_state true without
    // changing it.
    transition_resource(s.command_list.get(), t.snapshot.get(), dx12_state::copy_source, t.snapshot_state);
    if (!submit(error)) {
        return {};
    }
    void* p = nullptr;
    if (hr_failed(api.map(s.readback_buffer.get(), p)) || p == nullptr) {
        error = "Map";
        return {};
    }
    std::vector<std::uint8_t> out(frame_row_bytes * 272);
    const auto* bytes = static_cast<const std::uint8_t*>(p) + s.readback_footprint.offset;
    for (std::uint32_t y = 0; y < 272; ++y) {
        // Copies 1920 bytes a row and skips the padding up to row_pitch, giving the packed form
        // compare_frames expects.
        std::memcpy(out.data() + y * frame_row_bytes, bytes + std::size_t{y} * s.readback_footprint.row_pitch,
                    frame_row_bytes);
    }
    api.unmap(s.readback_buffer.get());
    return out;
}

// A recorded frame replayed and read back without a swap chain, against the software picture; then the same frame
// with a last batch that samples its own target: its snapshot holds the frame as it was before that batch.
void replay_frames() {
    // One reference picture serves both checks, because the second frame repeats the same sprites
    // before its extra batch.
    const std::vector<std::uint8_t> want = software_frame();
    record_frame();
    const bool shown = dx12_ge_end_frame(1);
    // The span only views the readback bytes, so they are copied and compared before another frame
    // is replayed.
    const std::span<const std::uint8_t> got = dx12_readback_bytes();
    say(std::string("replay shown=") + (shown ? "1" : "0") + " batches=" + std::to_string(std::size(frame_sprites)) +
        " " + compare_frames(std::vector<std::uint8_t>(got.begin(), got.end()), want));

    record_frame();
    GeDrawStateKey key = sprite_key(false);
    key.texture_enabled = true;
    key.texture_address = frame_address;
    key.texture_format = 3;
    key.texture_buffer_width = 512;
    key.texture_width = 512;
    key.texture_height = 512;
    // sprite_key already reduced the key once, but the texture fields were set after that, so the
    // batch state has to be derived again.
    key = draw_batch_state(key);
    const Sprite sampled{200, 100, 260, 140, 0xFFFFFFFF};
    // The flags below are set through the returned reference, which is still valid as no batch is
    // added after it.
    Dx12DrawBatch& b = record_sprite(key, sampled);
    b.samples_target = true;
    // The mask keeps bits 4 to 20 of the address, so 0x04000000 becomes 0.
    b.sampled_target_address = frame_address & 0x1FFFF0;
    const bool shown_again = dx12_ge_end_frame(2);
    const std::span<const std::uint8_t> second = dx12_readback_bytes();
    FramebufferTarget* t = find_framebuffer_target(frame_address);
    std::string error;
    // The snapshot is read only if the target and its snapshot both exist; otherwise the vector
    // stays empty and the line reports same=0.
    const std::vector<std::uint8_t> snapshot = t && t->snapshot ? read_snapshot(*t, error) : std::vector<std::uint8_t>{};
    say(std::string("feedback shown=") + (shown_again ? "1" : "0") + " snapshot=" + (t && t->snapshot ? "1" : "0") +
        " " + (snapshot.empty() ? "same=0 " + error : compare_frames(snapshot, want)) + " outside " +
        compare_frames(std::vector<std::uint8_t>(second.begin(), second.end()), want, 200, 100, 260, 140));
}

} // namespace

int main(int argc, char** argv) {
    // The exit code is 0 on each path, so a caller has to judge the run by the printed lines. A
    // mode without a branch of its own, msaa among them, stops after set-up and the first
    // readback.
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::filesystem::path work = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::current_path();
    {
        Logger& log = logger();
        const std::lock_guard<std::mutex> lock(log.mutex);
        log.file.open(work / "renderer.log", std::ios::binary);
        log.enabled = true;
    }
    Config& config = get_config();
    config.Rendering.Backend = GeBackend::DirectX12;
    config.Rendering.NativeGE = true;
    config.Rendering.MSAA = mode == "msaa" ? 4 : 1;
    config.Display.VSync = false;

    std::string error;
    if (mode == "product") {
        const bool ok = initialize_ge_backend(error);
        say(std::string("result=") + (ok ? "1" : "0") + " mode=" + std::to_string(dx12_ge_backend_mode()));
        say("status=" + dx12_ge_status().status_text);
        release_dx12_objects();
        return 0;
    }

    static const Dx12ShaderSet test_set{test_ge_shader_source(),  "MoxNativeDX12GE", test_present_shader_source(),
                                        "MoxNativeDX12GEPresent", "vs_5_0",          "ps_5_0"};
    set_dx12_shader_set(&test_set);
    const bool ok = initialize_ge_backend(error);
    say(std::string("result=") + (ok ? "1" : "0") + " mode=" + std::to_string(dx12_ge_backend_mode()));
    say("status=" + dx12_ge_status().status_text);
    if (dx12_ge_backend_mode() != 1) {
        return 0;
    }
    dx12_set_display_framebuffer(0x04000000, 480, 272);
    FramebufferTarget* t = find_framebuffer_target(0x04000000);
    say(std::string("target=") + (t ? "1" : "0"));
    if (t == nullptr) {
        return 0;
    }
    read_back(*t);
    if (mode == "replay") {
        replay_frames();
        release_dx12_objects();
        return 0;
    }
    if (mode == "texture") {
        upload_textures();
        release_dx12_objects();
        return 0;
    }
    if (mode != "window") {
        release_dx12_objects();
        return 0;
    }
    static WhiteLabel label;
    set_dx12_overlay_host(&label);
    HWND window = make_window(640, 360);
    pump();
    dx12_bind_present_window(window);
    present_display(*t, "first", work);
    SetWindowPos(window, nullptr, 0, 0, 800, 450, SWP_NOZORDER | SWP_NOMOVE);
    pump();
    present_display(*t, "resized", work);
    release_dx12_objects();
    DestroyWindow(window);
    return 0;
}
