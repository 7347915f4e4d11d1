// Fence waits, descriptor handles by slot, target transitions and the feedback snapshot of a target that a draw
// samples while drawing into it.
#include "dx12/ge_device.h"
#include "shell/log_file.h"

#include <array>
#include <cstdio>

namespace mox {

namespace {

// Upper bound in milliseconds for one wait, so a GPU that stops making progress gives an error
// instead of blocking the thread for good.
constexpr std::uint32_t fence_wait_ms = 5000;

// The prefix ends with an open "(wait=", which the number and the bracket added here complete: a
// timeout reads "(wait=258)". The removal reason follows only when the device reports a failure,
// which tells a lost device from a slow one.
std::string wait_failure(const char* prefix, std::uint32_t wait) {
    Dx12GeState& s = dx12_ge_state();
    std::string text = std::string(prefix) + std::to_string(wait) + ")";
    if (s.device) {
        const HResult reason = dx12_device_api().device_removed_reason(s.device.get());
        if (hr_failed(reason)) {
            char digits[16];
            // The cast through 32 unsigned bits prints a negative HRESULT as eight hex digits,
            // such as 887a0005, which fit in the buffer with the terminator.
            std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(static_cast<std::uint32_t>(reason)));
            text += std::string("; device removed reason=0x") + digits;
        }
    }
    return text;
}

// Arms the shared event for the value, then blocks on it. The value must already be signalled on
// the queue or be about to be, otherwise the wait runs to the timeout. On false, error holds the
// text.
bool wait_for_value(std::uint64_t value, const char* event_what, const char* timeout_prefix, std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const HResult hr = api.fence_set_event_on_completion(s.fence.get(), value, s.fence_event);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, event_what);
        return false;
    }
    const std::uint32_t wait = api.wait_event(s.fence_event, fence_wait_ms);
    // Zero means that the event was signalled; a timeout and a failed wait both give another
    // value.
    if (wait != 0) {
        error = wait_failure(timeout_prefix, wait);
        return false;
    }
    return true;
}

// A slot is turned into an address by stepping from the heap start: slot 3 with an increment of 32
// lies 96 bytes in. The slot is not checked against the heap size.
Dx12CpuDescriptor cpu_handle(Dx12DescriptorHeap heap, std::uint32_t increment, std::uint32_t slot) {
    Dx12CpuDescriptor h = dx12_device_api().descriptor_heap_cpu_start(heap);
    h.ptr += std::uintptr_t{slot} * increment;
    return h;
}

Dx12GpuDescriptor gpu_handle(Dx12DescriptorHeap heap, std::uint32_t increment, std::uint32_t slot) {
    Dx12GpuDescriptor h = dx12_device_api().descriptor_heap_gpu_start(heap);
    // The slot is widened before the multiplication, so the product is not cut to 32 bits.
    h.ptr += std::uint64_t{slot} * increment;
    return h;
}

// Records the barrier and updates the tracked state together. The next barrier takes its "before"
// from that variable, so a transition recorded elsewhere without updating it would make later
// barriers wrong.
void move_to(Dx12Resource resource, std::uint32_t& state, std::uint32_t after) {
    transition_resource(dx12_ge_state().command_list.get(), resource, state, after);
    state = after;
}

} // namespace

Dx12CpuDescriptor rtv_cpu_handle(std::uint32_t slot) {
    Dx12GeState& s = dx12_ge_state();
    return cpu_handle(s.rtv_heap.get(), s.rtv_increment, slot);
}

Dx12CpuDescriptor dsv_cpu_handle(std::uint32_t slot) {
    Dx12GeState& s = dx12_ge_state();
    return cpu_handle(s.dsv_heap.get(), s.dsv_increment, slot);
}

Dx12GpuDescriptor srv_gpu_handle(std::uint32_t slot) {
    Dx12GeState& s = dx12_ge_state();
    return gpu_handle(s.srv_heap.get(), s.srv_increment, slot);
}

Dx12GpuDescriptor sampler_gpu_handle(std::uint32_t slot) {
    Dx12GeState& s = dx12_ge_state();
    return gpu_handle(s.sampler_heap.get(), s.sampler_increment, slot);
}

// Waits for a value that was signalled earlier and signals nothing itself. Value 0, a missing
// fence or a value already reached returns true at once, without touching the event.
bool wait_frame_fence(std::uint64_t value, std::string& error) {
    Dx12GeState& s = dx12_ge_state();
    if (value == 0 || !s.fence || dx12_device_api().fence_completed_value(s.fence.get()) >= value) {
        return true;
    }
    return wait_for_value(value, "ID3D12Fence::SetEventOnCompletion(GE frame)",
                          "DirectX 12 frame fence wait failed/timed out (wait=", error);
}

// Drains the queue: it signals a fresh value behind all work submitted so far and waits until the
// GPU reaches it. Commands that are recorded but not yet submitted are not covered. Without a
// queue or fence there is nothing to wait for, which counts as success.
bool wait_ge_fence(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    if (!s.queue || !s.fence) {
        return true;
    }
    // The number is used up even if the signal fails, so no value is handed out twice and the
    // fence only moves upwards.
    const std::uint64_t value = s.next_fence_value++;
    const HResult hr = api.queue_signal(s.queue.get(), s.fence.get(), value);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "ID3D12CommandQueue::Signal(GE)");
        return false;
    }
    if (api.fence_completed_value(s.fence.get()) >= value) {
        return true;
    }
    return wait_for_value(value, "ID3D12Fence::SetEventOnCompletion(GE)",
                          "DirectX 12 GE fence wait failed/timed out (wait=", error);
}

// D3D12 rejects a barrier whose two states are equal, so that case is skipped here and callers may
// ask for a state the resource is already in. Tracking the new state is left to the caller.
void transition_resource(Dx12CommandList list, Dx12Resource resource, std::uint32_t before, std::uint32_t after) {
    if (!resource || before == after) {
        return;
    }
    const Dx12Transition t{resource, before, after, all_subresources};
    dx12_device_api().resource_barriers(list, std::span<const Dx12Transition>(&t, 1));
}

void prepare_target_for_sampling(FramebufferTarget& target) {
    // The shader view is on the single-sample colour, so multisampled contents must be resolved
    // into it before a draw can read them. Afterwards the multisampled surface is still a resolve
    // source, and prepare_target_for_rendering has to run before the next draw into it.
    if (target.msaa_color) {
        move_to(target.msaa_color.get(), target.msaa_color_state, dx12_state::resolve_source);
        move_to(target.color.get(), target.color_state, dx12_state::resolve_dest);
        dx12_device_api().resolve_subresource(dx12_ge_state().command_list.get(), target.color.get(), 0,
                                              target.msaa_color.get(), 0, dxgi_format::r8g8b8a8_unorm);
    }
    move_to(target.color.get(), target.color_state, dx12_state::pixel_shader_resource);
}

// Only the surface that is drawn into changes state. With multisampling, the resolved colour stays
// readable by shaders.
void prepare_target_for_rendering(FramebufferTarget& target) {
    if (target.msaa_color) {
        move_to(target.msaa_color.get(), target.msaa_color_state, dx12_state::render_target);
    } else {
        move_to(target.color.get(), target.color_state, dx12_state::render_target);
    }
}

// The copy is made once per target, on first use, and kept. Later calls return early and do not
// refresh its contents; that is the job of snapshot_target_for_feedback.
bool ensure_feedback_snapshot(FramebufferTarget& target, std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    if (target.snapshot) {
        return true;
    }
    if (s.next_srv > 0xFFFF) {
        error = "DX12 feedback SRV descriptor capacity exhausted";
        return false;
    }
    Dx12Resource r;
    const HResult hr = api.create_committed_resource(
        s.device.get(), Dx12HeapType::Default,
        dx12_texture2d_desc(s.internal_width, s.internal_height, 1, dxgi_format::r8g8b8a8_unorm),
        dx12_state::pixel_shader_resource, nullptr, r);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "CreateCommittedResource(DX12 feedback snapshot)");
        return false;
    }
    target.snapshot = Dx12ResourceRef::adopt(api, r);
    target.snapshot_srv = s.next_srv++;
    api.create_shader_resource_view(s.device.get(), r, Dx12SrvDesc{}, srv_cpu_handle(target.snapshot_srv));
    // Must equal the state the resource was created in, as the first copy uses it as the "before"
    // of its barrier.
    target.snapshot_state = dx12_state::pixel_shader_resource;
    return true;
}

// A resource cannot be a render target and a shader resource at once, so the draw samples a copy
// of what has been drawn so far. Returns the descriptor slot of that copy, or 0 after logging when
// there is none; in that case no commands are recorded.
std::uint32_t snapshot_target_for_feedback(FramebufferTarget& target) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    std::string error;
    if (!ensure_feedback_snapshot(target, error)) {
        if (!error.empty()) {
            log_message("dx12 self-feedback", error);
        }
        return 0;
    }
    // Resolves first when multisampled, so the copy includes the latest samples.
    prepare_target_for_sampling(target);
    move_to(target.color.get(), target.color_state, dx12_state::copy_source);
    move_to(target.snapshot.get(), target.snapshot_state, dx12_state::copy_dest);
    api.copy_resource(s.command_list.get(), target.snapshot.get(), target.color.get());
    move_to(target.snapshot.get(), target.snapshot_state, dx12_state::pixel_shader_resource);
    move_to(target.color.get(), target.color_state, dx12_state::pixel_shader_resource);
    // Without multisampling, the colour has now gone from shader resource to copy source, back to
    // shader resource and finally to render target.
    prepare_target_for_rendering(target);
    const Dx12CpuDescriptor dsv = dsv_cpu_handle(target.dsv_index);
    // Binds the target's own colour and depth again, so the coming draw writes to the target while
    // it reads the snapshot.
    api.set_render_target(s.command_list.get(), rtv_cpu_handle(target.rtv_index), &dsv);
    return target.snapshot_srv;
}

} // namespace mox
