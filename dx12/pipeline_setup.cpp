// Shaders, the root signature, the descriptor heaps with their slot-0 views, the readback buffer and the present and
// overlay pipelines.
#include "dx12/ge_device.h"
#include "dx12/shaders/shader_sources.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace mox {

namespace {

// Holds a plain pointer, not a copy, so an installed set must stay alive while shaders are
// compiled from it.
std::atomic<const Dx12ShaderSet*>& installed_set() {
    static std::atomic<const Dx12ShaderSet*> set{nullptr};
    return set;
}

// Returns false so that a caller can store the message and leave in one statement.
bool failed(std::string& error, HResult hr, const char* what) {
    format_hresult_error(error, hr, what);
    return false;
}

// Compiles one entry point into the given reference. The old shader is dropped first, so after a
// failure the reference is empty rather than stale.
bool compile(Dx12DeviceApi& api, std::string_view source, const char* name, const char* entry, const char* profile,
             const char* what, Dx12BlobRef& out, std::string& error) {
    out.reset();
    Dx12Blob code;
    std::string errors;
    const HResult hr = api.compile_shader(source, name, entry, profile, shader_compile_flags, 0, code, errors);
    if (hr_failed(hr)) {
        // A failed compile may still hand back a blob, which nothing owns yet and which has to be
        // released here.
        if (code) {
            api.release(code.value);
        }
        // The compiler's own messages say more than the result code, so the formatted code is used
        // only when there are none.
        if (!errors.empty()) {
            error = errors;
            return false;
        }
        return failed(error, hr, what);
    }
    out = Dx12BlobRef::adopt(api, code);
    return true;
}

// The offsets describe one interleaved vertex: 16 bytes of position, 4 of colour at 16, 8 of
// texture coordinates at 20, fog at 28 and one more float at 32, which makes 36 bytes in use. The
// entries are not in offset order, so read the last number and not the position in the list.
constexpr std::array<Dx12InputElement, 5> ge_vertex_elements{{
    {"POSITION", 0, dxgi_format::r32g32b32a32_float, 0},
    {"COLOR", 0, dxgi_format::r8g8b8a8_unorm, 16},
    {"TEXCOORD", 0, dxgi_format::r32g32_float, 20},
    {"TEXCOORD", 1, dxgi_format::r32_float, 32},
    {"FOG", 0, dxgi_format::r32_float, 28},
}};

// A 10-byte vertex of small integers. The three 16-bit position values are separate elements
// because DXGI has no three-component 16-bit format. Their semantic indices run 1, 3, 2 in memory
// order, and the vertex shader has to pick them up by those indices.
constexpr std::array<Dx12InputElement, 5> packed_0115_elements{{
    {"TEXCOORD", 2, dxgi_format::r8g8_uint, 0},
    {"COLOR", 1, dxgi_format::r16_uint, 2},
    {"POSITION", 1, dxgi_format::r16_sint, 4},
    {"POSITION", 3, dxgi_format::r16_sint, 6},
    {"POSITION", 2, dxgi_format::r16_sint, 8},
}};

// Two floats of position and two of texture coordinates make the 16-byte stride that the overlay
// draw passes with its vertex buffer.
constexpr std::array<Dx12InputElement, 2> overlay_elements{{
    {"POSITION", 0, dxgi_format::r32g32_float, 0},
    {"TEXCOORD", 0, dxgi_format::r32g32_float, 8},
}};

// Creates one heap and records its descriptor increment beside it. The increment differs between
// devices and heap kinds, so handles into the heap can only be computed after this has succeeded.
bool create_heap(Dx12DeviceApi& api, Dx12GeState& s, Dx12DescriptorKind kind, std::uint32_t count,
                 bool shader_visible, Dx12DescriptorHeapRef& heap, std::uint32_t& increment, const char* what,
                 std::string& error) {
    heap.reset();
    Dx12DescriptorHeap h;
    const HResult hr = api.create_descriptor_heap(s.device.get(), kind, count, shader_visible, h);
    if (hr_failed(hr)) {
        return failed(error, hr, what);
    }
    heap = Dx12DescriptorHeapRef::adopt(api, h);
    increment = api.descriptor_increment(s.device.get(), kind);
    return true;
}

} // namespace

// Gives the installed set, or the built-in one with shader model 5.1 profiles when none is
// installed. The choice is made at each call, so a set has to be installed before
// compile_ge_shaders runs to have an effect.
const Dx12ShaderSet& dx12_shader_set() {
    static const Dx12ShaderSet own{ge_shader_source(), ge_shader_source_name, present_shader_source(),
                                   present_shader_source_name, "vs_5_1", "ps_5_1"};
    const Dx12ShaderSet* set = installed_set().load();
    return set ? *set : own;
}

void set_dx12_shader_set(const Dx12ShaderSet* set) { installed_set().store(set); }

std::span<const Dx12InputElement> ge_vertex_input_layout() { return ge_vertex_elements; }
std::span<const Dx12InputElement> packed_0115_input_layout() { return packed_0115_elements; }
std::span<const Dx12InputElement> overlay_input_layout() { return overlay_elements; }

bool compile_ge_shaders(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const Dx12ShaderSet& set = dx12_shader_set();
    const char* vs = set.vertex_profile;
    const char* ps = set.pixel_profile;
    // The chain stops at the first failure and leaves that shader's message in error. Shaders
    // compiled before it stay in the state, and a repeated call replaces them one by one.
    return compile(api, set.ge_source, set.ge_source_name, "VSMain", vs, "D3DCompile(DX12 GE VS)",
                   s.ge_vertex_shader, error) &&
           compile(api, set.ge_source, set.ge_source_name, "VSMainPacked0115", vs,
                   "D3DCompile(DX12 GE packed 0115 VS)", s.ge_packed_vertex_shader, error) &&
           compile(api, set.ge_source, set.ge_source_name, "PSMain", ps, "D3DCompile(DX12 GE PS)", s.ge_pixel_shader,
                   error) &&
           compile(api, set.present_source, set.present_source_name, "PresentVS", vs,
                   "D3DCompile(DX12 GE Present VS)", s.present_vertex_shader, error) &&
           compile(api, set.present_source, set.present_source_name, "PresentPS", ps,
                   "D3DCompile(DX12 GE Present PS)", s.present_pixel_shader, error) &&
           compile(api, set.present_source, set.present_source_name, "OverlayVS", vs,
                   "D3DCompile(DX12 GE settings VS)", s.overlay_vertex_shader, error) &&
           compile(api, set.present_source, set.present_source_name, "OverlayPS", ps,
                   "D3DCompile(DX12 GE settings PS)", s.overlay_pixel_shader, error);
}

// Builds the one root signature shared by the GE, present and overlay pipelines, so a change to
// its parameters affects all of them.
bool create_root_signature(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    Dx12RootSignatureDesc desc;
    desc.flags = 0x1; // ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT
    // The position in this list is the root parameter index used when recording: 0 for textures, 1
    // for samplers, 2 and 3 for constants. Direct3D 12 allows 64 words in a root signature; the
    // two tables cost one each and the constants 40 and 21, so 63 are taken and one is left.
    desc.parameters = {
        {Dx12RootParameter::Kind::SrvTable, 0, 0, 0, 5},
        {Dx12RootParameter::Kind::SamplerTable, 0, 0, 0, 5},
        {Dx12RootParameter::Kind::Constants, 0, 0, 40, 1},
        {Dx12RootParameter::Kind::Constants, 1, 0, 21, 5},
    };
    Dx12Blob blob;
    std::string errors;
    HResult hr = api.serialize_root_signature(desc, blob, errors);
    // Adopted before the result is checked, so the blob is released on each way out. It also has
    // to live until the root signature has been created from it below.
    Dx12BlobRef serialized = Dx12BlobRef::adopt(api, blob);
    if (hr_failed(hr)) {
        if (!errors.empty()) {
            error = errors;
            return false;
        }
        return failed(error, hr, "D3D12SerializeRootSignature(DX12 GE)");
    }
    // The old signature goes only once serialization has worked, so a serialization error leaves
    // it in place.
    s.root_signature.reset();
    Dx12RootSignature root;
    hr = api.create_root_signature(s.device.get(), blob, root);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateRootSignature(DX12 GE)");
    }
    s.root_signature = Dx12RootSignatureRef::adopt(api, root);
    return true;
}

// Creates the four heaps, fills slot 0 of the SRV and sampler heaps and prepares the readback
// buffer if it is enabled. The heaps come first because the slot-0 handles are computed from them.
bool create_descriptor_heaps(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    if (!create_heap(api, s, Dx12DescriptorKind::Rtv, rtv_heap_size, false, s.rtv_heap, s.rtv_increment,
                     "CreateDescriptorHeap(DX12 GE RTV)", error) ||
        !create_heap(api, s, Dx12DescriptorKind::Dsv, dsv_heap_size, false, s.dsv_heap, s.dsv_increment,
                     "CreateDescriptorHeap(DX12 GE DSV)", error) ||
        !create_heap(api, s, Dx12DescriptorKind::CbvSrvUav, srv_heap_size, true, s.srv_heap, s.srv_increment,
                     "CreateDescriptorHeap(DX12 GE SRV)", error) ||
        !create_heap(api, s, Dx12DescriptorKind::Sampler, sampler_heap_size, true, s.sampler_heap,
                     s.sampler_increment, "CreateDescriptorHeap(DX12 GE sampler)", error)) {
        return false;
    }
    // A view without a resource, so slot 0 can be bound without naming a real texture. The overlay
    // code also relies on 0 not being a usable slot, since it takes that value as a failed
    // allocation.
    api.create_shader_resource_view(s.device.get(), Dx12Resource{}, Dx12SrvDesc{}, srv_cpu_handle(0));
    // Sampler slot 0 uses point filtering with clamped addressing. The overlays are drawn with it,
    // which keeps their text sharp when a texel covers one pixel.
    Dx12SamplerDesc point;
    point.filter = 0;
    point.address_u = point.address_v = point.address_w = 3;
    api.create_sampler(s.device.get(), point, api.descriptor_heap_cpu_start(s.sampler_heap.get()));

    if (s.readback_enabled != 0) {
        Dx12CopyableFootprints footprints;
        // Direct3D 12 aligns each row of a texture copy to 256 bytes. A 480-pixel row has 1920
        // bytes of data but a pitch of 2048, so the device is asked for the layout instead of
        // multiplying width by height.
        api.copyable_footprints(s.device.get(),
                                dx12_texture2d_desc(s.internal_width, s.internal_height, 1, dxgi_format::r8g8b8a8_unorm),
                                0, 1, 0, footprints);
        s.readback_footprint = footprints.layouts.empty() ? Dx12Footprint{} : footprints.layouts[0];
        s.readback_rows = footprints.row_counts.empty() ? 0 : footprints.row_counts[0];
        s.readback_row_bytes = footprints.row_sizes.empty() ? 0 : footprints.row_sizes[0];
        s.readback_total_bytes = footprints.total_bytes;
        s.readback_buffer.reset();
        Dx12Resource buffer;
        // Direct3D 12 requires buffers in the readback heap to start in the copy-destination
        // state. The size is kept at 256 bytes or more, so an empty layout does not ask for a
        // buffer of no size.
        const HResult hr = api.create_committed_resource(
            s.device.get(), Dx12HeapType::Readback, dx12_buffer_desc(std::max<std::uint64_t>(256, s.readback_total_bytes)),
            dx12_state::copy_dest, nullptr, buffer);
        if (hr_failed(hr)) {
            return failed(error, hr, "CreateCommittedResource(DX12 GE readback)");
        }
        s.readback_buffer = Dx12ResourceRef::adopt(api, buffer);
        // The CPU image has no row padding, unlike the buffer, so the two cannot be copied as one
        // block when the pitch is larger than the row.
        s.readback_image.resize(std::size_t{s.internal_width} * s.internal_height * 4);
    } else {
        s.readback_image.clear();
        s.readback_total_bytes = 0;
    }
    return true;
}

// Needs the root signature and the compiled present and overlay shaders in the state. The present
// pipeline gets no input layout, since its three vertices are drawn without a vertex buffer.
bool create_present_pipelines(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    Dx12PipelineDesc present;
    present.root_signature = s.root_signature.get();
    present.vertex_shader = s.present_vertex_shader.get();
    present.pixel_shader = s.present_pixel_shader.get();
    present.rtv_format = dxgi_format::r8g8b8a8_unorm;
    // The present pass binds no depth target, and the pipeline's format has to agree with that.
    present.dsv_format = dxgi_format::unknown;
    s.present_pso.reset();
    Dx12Pipeline pipeline;
    HResult hr = api.create_graphics_pipeline(s.device.get(), present, pipeline);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateGraphicsPipelineState(DX12 GE present)");
    }
    s.present_pso = Dx12PipelineRef::adopt(api, pipeline);

    // Starts from the present description, so the root signature and target formats stay the same
    // and the overlays can be drawn in the same pass.
    Dx12PipelineDesc overlay = present;
    overlay.vertex_shader = s.overlay_vertex_shader.get();
    overlay.pixel_shader = s.overlay_pixel_shader.get();
    overlay.input_layout.assign(overlay_elements.begin(), overlay_elements.end());
    overlay.blend.enable = true;
    overlay.blend.src = 5;       // SRC_ALPHA
    overlay.blend.dst = 6;       // INV_SRC_ALPHA
    overlay.blend.op = 1;        // ADD
    // Alpha uses ONE rather than SRC_ALPHA so that an opaque back buffer stays opaque: alpha 0.5
    // over 1 gives 0.5 + 1 * 0.5 = 1.
    overlay.blend.src_alpha = 2; // ONE
    overlay.blend.dst_alpha = 6; // INV_SRC_ALPHA
    overlay.blend.op_alpha = 1;
    s.overlay_pso.reset();
    // The handle variable can be reused because present_pso already owns the pipeline it held.
    hr = api.create_graphics_pipeline(s.device.get(), overlay, pipeline);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateGraphicsPipelineState(DX12 GE settings)");
    }
    s.overlay_pso = Dx12PipelineRef::adopt(api, pipeline);
    return true;
}

// Computes the address and checks nothing: the heap must exist and the slot must lie inside it.
// With an increment of 32, slot 3 is 96 bytes past the start.
Dx12CpuDescriptor srv_cpu_handle(std::uint32_t slot) {
    Dx12GeState& s = dx12_ge_state();
    Dx12CpuDescriptor h = dx12_device_api().descriptor_heap_cpu_start(s.srv_heap.get());
    h.ptr += std::uintptr_t{slot} * s.srv_increment;
    return h;
}

} // namespace mox
