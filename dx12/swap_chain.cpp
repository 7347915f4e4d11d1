// The displayed framebuffer, the window binding, the swap chain with its back buffers, and the direct present.
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "shell/config.h"
#include "shell/log_file.h"

#include <algorithm>
#include <atomic>

namespace mox {

namespace {

// The hook that dx12_bind_present_window runs before it changes windows; null, the initial value,
// means there is nothing to wait for.
std::atomic<void (*)()>& rebind_wait() {
    static std::atomic<void (*)()> wait{nullptr};
    return wait;
}

// DXGI refuses to resize a swap chain while references to its back buffers remain, so this runs
// before the resize and before the chain is dropped, in both cases after the fence wait.
void release_back_buffers(Dx12GeState& s) {
    for (Dx12ResourceRef& buffer : s.back_buffers) {
        buffer.reset();
    }
}

} // namespace

void set_present_rebind_wait(void (*wait)()) { rebind_wait().store(wait); }

// Records the address and size even when the native path is inactive, so dx12_display_size answers
// either way; only the target work below needs the device.
void dx12_set_display_framebuffer(std::uint32_t address, std::uint32_t width, std::uint32_t height) {
    Dx12GeState& s = dx12_ge_state();
    // Keeps bits 4 to 20, a 16-byte aligned offset within 2 MiB: 0x04088000 becomes 0x088000.
    s.display_address = address & 0x1FFFF0;
    s.display_width = width != 0 ? width : 480;
    s.display_height = height != 0 ? height : 272;
    if (s.backend_mode != 1 || !s.device) {
        return;
    }
    std::string message;
    if (!create_framebuffer_target(s.display_address, message) && !message.empty()) {
        log_message("dx12 display framebuffer", message);
    }
    // Looked up whatever the creation returned, so a target that exists already still takes the
    // new size.
    if (FramebufferTarget* t = find_framebuffer_target(s.display_address)) {
        t->width = s.display_width;
        t->height = s.display_height;
    }
}

void dx12_display_size(std::uint32_t& width, std::uint32_t& height) {
    const Dx12GeState& s = dx12_ge_state();
    width = s.display_width;
    height = s.display_height;
}

// Drops everything tied to the old window but builds nothing for the new one: the empty swap_chain
// makes ensure_direct_swapchain create a chain on its next call. A null window is accepted here
// and reported there.
void dx12_bind_present_window(void* window) {
    Dx12GeState& s = dx12_ge_state();
    if (window == s.present_window) {
        return;
    }
    if (void (*wait)() = rebind_wait().load()) {
        wait();
    }
    if (s.swap_chain) {
        std::string ignored;
        // The GPU may still be drawing into the back buffers, so the wait comes before their
        // release, and the buffers go before the chain that owns them.
        wait_ge_fence(ignored);
        release_back_buffers(s);
        s.swap_chain.reset();
        s.swap_rtv_heap.reset();
        s.swap_width = 0;
        s.swap_height = 0;
        s.idle_frames = 0;
        s.direct_present_active = 0;
        s.direct_presented_address = 0;
    }
    s.present_window = window;
}

// Fetches both back buffers and writes their render target views. The swap chain, the two-entry
// RTV heap and its increment must be set already; after a resize the same two descriptors are
// overwritten.
bool acquire_swapchain_buffers(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    for (std::uint32_t i = 0; i < 2; ++i) {
        s.back_buffers[i].reset();
        Dx12Resource buffer;
        const HResult hr = api.swap_chain_get_buffer(s.swap_chain.get(), i, buffer);
        if (hr_failed(hr)) {
            format_hresult_error(error, hr, "IDXGISwapChain::GetBuffer(DX12 GE)");
            return false;
        }
        s.back_buffers[i] = Dx12ResourceRef::adopt(api, buffer);
        Dx12CpuDescriptor at = api.descriptor_heap_cpu_start(s.swap_rtv_heap.get());
        // View i lies i increments past the heap start: with an increment of 32, buffer 1 is at
        // start + 32.
        at.ptr += std::uintptr_t{i} * s.swap_rtv_increment;
        api.create_render_target_view(s.device.get(), buffer, at);
    }
    return true;
}

// Makes the chain fit the window's client area: an unchanged size returns at once, a changed one
// resizes the existing chain, and without a chain the heap, chain and views are created in that
// order.
bool ensure_direct_swapchain(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    if (s.present_window == nullptr) {
        error = "DX12 GE direct present has no active display window";
        return false;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!api.window_client_size(s.present_window, width, height)) {
        error = "GetClientRect failed for DX12 GE direct present";
        return false;
    }
    // DXGI reads a zero width or height as a request to use the window's own size, so an empty
    // client area is raised to 1 and the recorded size stays the one asked for.
    width = std::max<std::uint32_t>(1, width);
    height = std::max<std::uint32_t>(1, height);
    if (s.swap_chain) {
        if (width == s.swap_width && height == s.swap_height) {
            return true;
        }
        if (!wait_ge_fence(error)) {
            return false;
        }
        release_back_buffers(s);
        // The tearing flag must match the one the chain was created with, because ResizeBuffers
        // cannot add or remove it; tearing_supported remembers which creation succeeded.
        const HResult hr = api.swap_chain_resize_buffers(
            s.swap_chain.get(), 2, width, height, dxgi_format::r8g8b8a8_unorm,
            s.tearing_supported != 0 ? dxgi_swap_chain_flag_allow_tearing : 0);
        if (hr_failed(hr)) {
            format_hresult_error(error, hr, "IDXGISwapChain::ResizeBuffers(DX12 GE)");
            return false;
        }
        s.swap_width = width;
        s.swap_height = height;
        return acquire_swapchain_buffers(error);
    }

    s.swap_rtv_heap.reset();
    Dx12DescriptorHeap heap;
    HResult hr = api.create_descriptor_heap(s.device.get(), Dx12DescriptorKind::Rtv, 2, false, heap);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "CreateDescriptorHeap(DX12 GE swap RTV)");
        return false;
    }
    s.swap_rtv_heap = Dx12DescriptorHeapRef::adopt(api, heap);
    s.swap_rtv_increment = api.descriptor_increment(s.device.get(), Dx12DescriptorKind::Rtv);

    Dx12SwapChainDesc desc;
    desc.width = width;
    desc.height = height;
    desc.buffer_count = 2;
    // The first attempt doubles as the test for tearing support: if it fails, the chain is asked
    // for again without the flag, and only a second failure is an error.
    desc.flags = dxgi_swap_chain_flag_allow_tearing;
    Dx12SwapChain created;
    hr = api.create_swap_chain_for_hwnd(s.factory.get(), s.queue.get(), s.present_window, desc, created);
    s.tearing_supported = hr_failed(hr) ? 0 : 1;
    if (hr_failed(hr)) {
        desc.flags = 0;
        hr = api.create_swap_chain_for_hwnd(s.factory.get(), s.queue.get(), s.present_window, desc, created);
        if (hr_failed(hr)) {
            format_hresult_error(error, hr, "CreateSwapChainForHwnd(DX12 GE)");
            return false;
        }
    }
    const Dx12SwapChainRef first = Dx12SwapChainRef::adopt(api, created);
    // Keeps DXGI from switching to full screen by itself on Alt+Enter.
    api.make_window_association(s.factory.get(), s.present_window, dxgi_mwa_no_alt_enter);
    Dx12SwapChain chain3;
    hr = api.query_swap_chain3(created, chain3);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "Query IDXGISwapChain3(DX12 GE)");
        return false;
    }
    s.swap_chain = Dx12SwapChainRef::adopt(api, chain3);
    s.swap_width = width;
    s.swap_height = height;
    if (!acquire_swapchain_buffers(error)) {
        return false;
    }
    append_log_line("dx12 ge direct swapchain created " + std::to_string(width) + "x" + std::to_string(height));
    return true;
}

bool present_direct_frame() {
    Dx12GeState& s = dx12_ge_state();
    const std::uint32_t interval = get_config().Display.VSync ? 1 : 0;
    // DXGI accepts the tearing flag only with interval 0 and on a chain created with tearing
    // allowed, so both are checked.
    const std::uint32_t flags = interval == 0 && s.tearing_supported != 0 ? dxgi_present_allow_tearing : 0;
    const HResult hr = dx12_device_api().swap_chain_present(s.swap_chain.get(), interval, flags);
    if (hr_failed(hr)) {
        std::string text;
        format_hresult_error(text, hr, "IDXGISwapChain::Present");
        log_message("dx12 ge present", text);
        // A failed present ends the direct present at once, without waiting for the five idle
        // frames.
        s.direct_present_active = 0;
        s.direct_presented_address = 0;
        return false;
    }
    s.direct_present_active = 1;
    s.direct_presented_address = s.display_address;
    s.idle_frames = 0;
    s.status.presented = 1;
    return true;
}

// A frame that ended without a present; the fifth in a row turns the direct present off.
void note_frame_without_present() {
    Dx12GeState& s = dx12_ge_state();
    // Four idle frames leave the flags alone. The count goes on past five, clearing them again
    // each time, until a successful present sets it to 0.
    if (++s.idle_frames >= 5) {
        s.direct_present_active = 0;
        s.direct_presented_address = 0;
    }
}

} // namespace mox
