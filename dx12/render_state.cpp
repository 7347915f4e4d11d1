/*
 * Translates GE draw state into Direct3D 12 pipelines in two steps. The state is first reduced to
 * a few bits and combined with packing and culling flags into a key; later the key alone, with the
 * depth format and sample settings, is expanded into a description. The writing and reading sides
 * must therefore agree on each bit position. State that changes without a new pipeline is packed
 * into words for the pixel shader instead.
 */
#include "dx12/render_state.h"

namespace mox {

namespace {

constexpr std::uint32_t ge_factor_src_alpha = 2;
constexpr std::uint32_t ge_factor_inv_src_alpha = 3;
constexpr std::uint32_t ge_factor_fixed = 10;
constexpr std::uint32_t ge_equation_add = 0;

bool fixed_fixed_add(const GeDrawStateKey& k) {
    return k.blend_equation == ge_equation_add && k.blend_src == ge_factor_fixed && k.blend_dst == ge_factor_fixed;
}

// Compares the three colour bytes one by one: 0x404040 and 0xBFBFBF pass, since 64 + 191 = 255 in
// each.
bool channels_sum_to_255(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) != 255) {
            return false;
        }
    }
    return true;
}

// D3D12_BLEND values.
constexpr std::uint32_t blend_zero = 1;
constexpr std::uint32_t blend_one = 2;
constexpr std::uint32_t blend_src_alpha = 5;
constexpr std::uint32_t blend_inv_src_alpha = 6;
constexpr std::uint32_t blend_blend_factor = 14;
constexpr std::uint32_t blend_inv_blend_factor = 15;

// Sets the factors that differ between the kinds. The source alpha factor and the operations are
// the same for all and are filled in by describe_ge_pipeline.
Dx12BlendDesc blend_of(BlendKind kind) {
    Dx12BlendDesc b;
    switch (kind) {
    case BlendKind::AlphaBlend:
        b.enable = true;
        b.src = blend_src_alpha;
        b.dst = blend_inv_src_alpha;
        b.dst_alpha = blend_inv_src_alpha;
        break;
    case BlendKind::FixedAdd:
        b.enable = true;
        b.src = blend_one;
        b.dst = blend_one;
        b.dst_alpha = blend_one;
        break;
    case BlendKind::BlendFactor:
        b.enable = true;
        b.src = blend_blend_factor;
        b.dst = blend_inv_blend_factor;
        // The target keeps the source's alpha here, as the old alpha is multiplied by zero.
        b.dst_alpha = blend_zero;
        break;
    case BlendKind::AlphaAdd:
        b.enable = true;
        b.src = blend_src_alpha;
        b.dst = blend_one;
        b.dst_alpha = blend_one;
        break;
    case BlendKind::Opaque:
    // Source times one plus target times zero is just the source, so blending can stay off.
    case BlendKind::FixedReplace:
        break;
    }
    return b;
}

} // namespace

// Maps the GE factors to the few combinations that have a pipeline. The order of the tests
// matters, and a combination that matches none is drawn opaque.
BlendKind blend_kind(const GeDrawStateKey& k) {
    if (!k.blend_enabled || k.clear_mode) {
        return BlendKind::Opaque;
    }
    const std::uint32_t a = k.blend_fixed_a & 0xFFFFFF;
    const std::uint32_t b = k.blend_fixed_b & 0xFFFFFF;
    if (k.blend_src == ge_factor_src_alpha && k.blend_equation == ge_equation_add &&
        k.blend_dst == ge_factor_inv_src_alpha) {
        return BlendKind::AlphaBlend;
    }
    // White and black also sum to 255 per channel, so this case has to be tested before
    // BlendFactor.
    if (fixed_fixed_add(k) && a == 0xFFFFFF && b == 0) {
        return BlendKind::FixedReplace;
    }
    if (fixed_fixed_add(k) && a == 0xFFFFFF && b == 0xFFFFFF) {
        return BlendKind::FixedAdd;
    }
    // Direct3D 12 has one blend factor and its inverse, so two fixed colours fit only if the
    // second is 255 minus the first. The factor itself is not part of the pipeline and has to be
    // set on the command list.
    if (fixed_fixed_add(k) && channels_sum_to_255(a, b)) {
        return BlendKind::BlendFactor;
    }
    if (k.blend_src == ge_factor_src_alpha && k.blend_equation == ge_equation_add && k.blend_dst == ge_factor_fixed &&
        b == 0xFFFFFF) {
        return BlendKind::AlphaAdd;
    }
    return BlendKind::Opaque;
}

// Bit 0 is the depth test, bit 1 the depth write, bits 2 to 4 the comparison, 5 to 7 the blend
// kind and 8 to 11 the writable channels. Test and write with comparison 6 give 1 + 2 + 24 = 27 in
// the low five bits.
std::uint64_t pipeline_state_bits(const GeDrawStateKey& k) {
    std::uint64_t bits = 0;
    bits |= k.depth_test_enabled ? 1u : 0u;
    bits |= k.depth_write_enabled ? 2u : 0u;
    bits |= std::uint64_t{k.depth_func & 7} << 2;
    bits |= std::uint64_t{static_cast<std::uint8_t>(blend_kind(k))} << 5;
    for (unsigned channel = 0; channel < 4; ++channel) {
        // Direct3D 12 can mask whole channels only, so a channel is switched off just when all its
        // 8 bits are protected. The mask 0xFF000000 leaves bits 8 to 10 set, and a byte of 0x0F
        // still writes its channel.
        if (((k.write_mask >> (8 * channel)) & 0xFF) != 0xFF) {
            bits |= std::uint64_t{1} << (8 + channel);
        }
    }
    return bits;
}

// Each field is cut to its width before shifting so that it cannot spill into its neighbour. Alpha
// test on with function 6, reference 128 and mask 255 gives 0xFF800601. In the fog word the top
// byte is only an on/off flag.
std::array<std::uint32_t, 5> pixel_state_words(const GeDrawStateKey& k, std::uint8_t texture_flag) {
    const auto byte = [](std::uint32_t v) { return v & 0xFF; };
    return {
        byte(k.alpha_test_enabled) | (byte(k.alpha_test_func & 7) << 8) | (byte(k.alpha_ref) << 16) |
            (byte(k.alpha_mask) << 24),
        byte(k.texture_function) | (byte(k.texture_alpha) << 8) | (byte(k.texture_double) << 16) |
            (std::uint32_t{texture_flag} << 24),
        k.texture_env_color & 0xFFFFFF,
        (k.fog_color & 0xFFFFFF) | (k.fog_enabled ? 0xFF000000u : 0u),
        k.framebuffer_format & 3,
    };
}

// The winding counts only with culling on, so draws without culling share one pipeline for both
// windings.
std::uint64_t pipeline_key(std::uint64_t state_bits, bool packed, bool cull, bool front_clockwise) {
    return state_bits | (packed ? pipeline_key_packed : 0) | (cull ? pipeline_key_cull : 0) |
           (cull && front_clockwise ? pipeline_key_front_clockwise : 0);
}

std::uint32_t d3d12_comparison_of_ge_depth_func(std::uint32_t depth_func) {
    // never, always, equal, not equal, less, less or equal, greater, greater or equal
    static constexpr std::uint32_t table[8] = {1, 8, 3, 6, 2, 4, 5, 7};
    // The mask keeps the index inside the table and lets a caller pass a shifted key with higher
    // bits still set.
    return table[depth_func & 7];
}

Dx12PipelineDesc describe_ge_pipeline(std::uint64_t key, std::uint32_t depth_format, std::uint32_t msaa_samples,
                                      std::uint32_t msaa_quality) {
    Dx12PipelineDesc d;
    d.blend = blend_of(static_cast<BlendKind>((key >> 5) & 7));
    // Alpha is weighted by one for each kind, also for those that leave blending off, where it has
    // no effect.
    d.blend.src_alpha = blend_one;
    d.blend.op = d.blend.op_alpha = 1; // add
    d.blend.write_mask = static_cast<std::uint8_t>((key >> 8) & 0xF);
    d.sample_mask = 0xFFFFFFFF;
    d.fill_mode = 3;                                            // solid
    d.cull_mode = (key & pipeline_key_cull) != 0 ? 3 : 1;       // back, none
    d.front_counter_clockwise = (key & pipeline_key_front_clockwise) == 0;
    d.depth_clip = true;
    const bool depth_test = (key & 1) != 0;
    const bool depth_write = (key & 2) != 0;
    // Direct3D 12 writes depth only with the depth stage on: a draw that writes without testing (a clear with its
    // depth bit) gets the stage with the comparison ALWAYS.
    d.depth_enable = depth_test || depth_write;
    d.depth_write_mask = depth_write ? 1 : 0; // all, zero
    // Comparison 6, greater, becomes 5.
    d.depth_func = depth_test ? d3d12_comparison_of_ge_depth_func(static_cast<std::uint32_t>(key >> 2)) : 8;
    d.topology_type = 3; // triangle
    d.rtv_format = dxgi_format::r8g8b8a8_unorm;
    d.dsv_format = depth_format;
    // Sample count and quality have to match those of the render target the pipeline is used with.
    d.sample_count = msaa_samples;
    d.sample_quality = msaa_quality;
    return d;
}

} // namespace mox
