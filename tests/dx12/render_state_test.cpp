// Blend classification, the pipeline summary and key, the pixel-state words, the pipeline description and the
// sampler rules.
#include "dx12/render_state.h"
#include "dx12/sampler_state.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

// Checks the functions that turn a GeDrawStateKey into render state, against expected values
// written out as numbers and with no device involved. pipeline_state_bits folds the draw key into
// a small word, pipeline_key adds the packed, cull and front flags, and describe_ge_pipeline
// rebuilds a full description from that key, so the writer and the reader of the bits must agree
// on their places. The pixel words and the sampler rules are taken from the draw key directly.
GeDrawStateKey blend(std::uint32_t src, std::uint32_t dst, std::uint32_t a = 0, std::uint32_t b = 0,
                     std::uint32_t equation = 0) {
    GeDrawStateKey k;
    k.blend_enabled = true;
    k.blend_src = src;
    k.blend_dst = dst;
    k.blend_fixed_a = a;
    k.blend_fixed_b = b;
    k.blend_equation = equation;
    return k;
}

TEST(BlendKindTable, Cases) {
    struct Case {
        GeDrawStateKey key;
        BlendKind kind;
        const char* what;
    };
    GeDrawStateKey cleared = blend(2, 3);
    cleared.clear_mode = true;
    GeDrawStateKey off = blend(2, 3);
    off.blend_enabled = false;
    // With 10 for both factors the two fixed colours decide, by their low 24 bits. 0xFFFFFF with 0
    // is a plain replace, while pairs whose channels each sum to 255 fit one blend factor and its
    // inverse: 0x204060 and 0xDFBF9F give 0x20 + 0xDF = 0xFF, and so on. 128 + 128 is 256, fits no
    // kind and falls back to opaque.
    const Case cases[] = {
        {blend(2, 3), BlendKind::AlphaBlend, "alpha blend"},
        {cleared, BlendKind::Opaque, "alpha blend in clear mode"},
        {off, BlendKind::Opaque, "blending off"},
        {blend(2, 3, 0, 0, 1), BlendKind::Opaque, "subtract"},
        {blend(10, 10, 0xFFFFFF, 0), BlendKind::FixedReplace, "fixed replace"},
        {blend(10, 10, 0xABFFFFFF, 0xCD000000), BlendKind::FixedReplace, "fixed colours' high bytes ignored"},
        {blend(10, 10, 0xFFFFFF, 0xFFFFFF), BlendKind::FixedAdd, "fixed add"},
        {blend(10, 10, 0x808080, 0x7F7F7F), BlendKind::BlendFactor, "128 and 127"},
        {blend(10, 10, 0x204060, 0xDFBF9F), BlendKind::BlendFactor, "each channel sums to 255"},
        {blend(10, 10, 0x808080, 0x808080), BlendKind::Opaque, "128 and 128"},
        {blend(2, 10, 0, 0xFFFFFF), BlendKind::AlphaAdd, "alpha add"},
        {blend(2, 10, 0, 0xFFFFFE), BlendKind::Opaque, "alpha with another fixed colour"},
        {blend(10, 10, 0x808080, 0x7F7F7F, 1), BlendKind::Opaque, "fixed colours subtracted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend_kind(c.key), c.kind) << c.what;
    }
}

TEST(PipelineStateBits, Fields) {
    GeDrawStateKey k = blend(2, 3);
    k.depth_test_enabled = true;
    k.depth_func = 0xD; // low three bits 5
    k.write_mask = 0xFF000000;
    // The layout is depth test in bit 0, depth write in bit 1, the comparison in bits 2-4, the
    // blend kind from bit 5 and the colour write mask in bits 8-11. A set bit in write_mask
    // protects what is stored, so 0xFF000000 takes away alpha only and leaves 7: 0x1 + 0x14 + 0x20
    // + 0x700 = 0x735.
    EXPECT_EQ(pipeline_state_bits(k), 0x1u | (5u << 2) | (1u << 5) | 0x700u);
    k.write_mask = 0;
    k.depth_write_enabled = true;
    EXPECT_EQ(pipeline_state_bits(k), 0x3u | (5u << 2) | (1u << 5) | 0xF00u);
    k.write_mask = 0xFFFFFFFF;
    EXPECT_EQ(pipeline_state_bits(k) & 0xF00u, 0u);
}

TEST(PipelineKey, Flags) {
    const std::uint64_t bits = 0x123;
    EXPECT_EQ(pipeline_key(bits, false, false, true), bits); // front without cull does not count
    EXPECT_EQ(pipeline_key(bits, false, true, false), bits | (1ull << 62));
    // Packed, cull and front share the top three bits, 61 to 63, so the state bits must stay below
    // bit 61 or two different draws could get one key.
    EXPECT_EQ(pipeline_key(bits, true, true, true), bits | (7ull << 61));
    EXPECT_NE(pipeline_key(bits, false, true, false), pipeline_key(bits, false, false, false));
}

TEST(PixelStateWords, Packing) {
    GeDrawStateKey k;
    k.alpha_test_enabled = true;
    k.alpha_test_func = 0xE;
    k.alpha_ref = 0x180;
    k.alpha_mask = 0x1FE;
    k.texture_function = 4;
    k.texture_alpha = true;
    k.texture_double = true;
    k.texture_env_color = 0xAB123456;
    k.fog_color = 0x11654321;
    k.fog_enabled = true;
    k.framebuffer_format = 7;
    const auto w = pixel_state_words(k, 1);
    // From the low byte up: the alpha test's enable flag, its function cut to three bits (0xE
    // gives 6), the low byte of the reference (0x180 gives 0x80) and the low byte of the mask
    // (0x1FE gives 0xFE).
    EXPECT_EQ(w[0], 0xFE800601u);
    EXPECT_EQ(w[1], 0x01010104u);
    EXPECT_EQ(w[2], 0x00123456u);
    EXPECT_EQ(w[3], 0xFF654321u);
    EXPECT_EQ(w[4], 3u);
    k.fog_enabled = false;
    EXPECT_EQ(pixel_state_words(k, 0)[3], 0x00654321u);
    EXPECT_EQ(pixel_state_words(k, 0)[1], 0x00010104u);
}

TEST(GePipeline, DepthFunctionTable) {
    // Indexed by the GE's comparison code, giving Direct3D 12's: 4 (less) becomes 2 and 1 (always)
    // becomes 8. The loop runs to 15 to show that only the low three bits count, so 12 behaves as
    // 4.
    const std::uint32_t expected[8] = {1, 8, 3, 6, 2, 4, 5, 7};
    for (std::uint32_t f = 0; f < 16; ++f) {
        GeDrawStateKey k;
        k.depth_test_enabled = true;
        k.depth_func = f;
        EXPECT_EQ(describe_ge_pipeline(pipeline_state_bits(k), 45, 1, 0).depth_func, expected[f & 7]) << f;
        // Without the test a draw that writes depth keeps the depth stage (Direct3D 12 writes nothing without it),
        // comparing ALWAYS; one that neither tests nor writes has no depth stage.
        k.depth_test_enabled = false;
        k.depth_write_enabled = true;
        const Dx12PipelineDesc write_only = describe_ge_pipeline(pipeline_state_bits(k), 45, 1, 0);
        EXPECT_EQ(write_only.depth_func, 8u); // always
        EXPECT_TRUE(write_only.depth_enable);
        EXPECT_EQ(write_only.depth_write_mask, 1u); // all
        k.depth_write_enabled = false;
        const Dx12PipelineDesc off = describe_ge_pipeline(pipeline_state_bits(k), 45, 1, 0);
        EXPECT_FALSE(off.depth_enable);
        EXPECT_EQ(off.depth_write_mask, 0u);
    }
}

TEST(GePipeline, BlendTableAndRasterizer) {
    // D3D12_BLEND: 1 zero, 2 one, 5 source alpha, 6 inverse source alpha, 14 blend factor, 15 its inverse.
    struct Case {
        BlendKind kind;
        bool enable;
        std::uint32_t src, dst, dst_alpha;
    };
    const Case cases[] = {
        {BlendKind::Opaque, false, 2, 1, 1},      {BlendKind::AlphaBlend, true, 5, 6, 6},
        {BlendKind::FixedReplace, false, 2, 1, 1}, {BlendKind::FixedAdd, true, 2, 2, 2},
        {BlendKind::BlendFactor, true, 14, 15, 1}, {BlendKind::AlphaAdd, true, 5, 2, 2},
    };
    for (const Case& c : cases) {
        const std::uint64_t bits = (std::uint64_t{static_cast<std::uint8_t>(c.kind)} << 5) | 0x500;
        const Dx12PipelineDesc d = describe_ge_pipeline(pipeline_key(bits, false, false, false), 45, 4, 0);
        EXPECT_EQ(d.blend.enable, c.enable);
        EXPECT_EQ(d.blend.src, c.src);
        EXPECT_EQ(d.blend.dst, c.dst);
        EXPECT_EQ(d.blend.dst_alpha, c.dst_alpha);
        EXPECT_EQ(d.blend.src_alpha, 2u);
        EXPECT_EQ(d.blend.op, 1u); // add
        EXPECT_EQ(d.blend.op_alpha, 1u);
        EXPECT_EQ(d.blend.write_mask, 0x5);
        EXPECT_EQ(d.sample_mask, 0xFFFFFFFFu);
        EXPECT_EQ(d.rtv_format, dxgi_format::r8g8b8a8_unorm);
        EXPECT_EQ(d.dsv_format, 45u);
        EXPECT_EQ(d.sample_count, 4u);
        EXPECT_EQ(d.topology_type, 3u);
    }
    const Dx12PipelineDesc culled = describe_ge_pipeline(pipeline_key(0, true, true, true), 40, 1, 0);
    EXPECT_EQ(culled.cull_mode, 3u); // back
    EXPECT_FALSE(culled.front_counter_clockwise);
    const Dx12PipelineDesc plain = describe_ge_pipeline(pipeline_key(0, false, false, true), 40, 1, 0);
    EXPECT_EQ(plain.cull_mode, 1u); // none
    EXPECT_TRUE(plain.front_counter_clockwise);
    EXPECT_TRUE(plain.depth_clip);
    EXPECT_EQ(plain.fill_mode, 3u); // solid
}

TEST(Samplers, FilterCodes) {
    GeDrawStateKey k;
    EXPECT_EQ(sampler_filter_code(k, 16), 0u);
    k.min_linear = true;
    k.mag_linear = true;
    k.mip_linear = true;
    EXPECT_EQ(sampler_filter_code(k, 1), 0x14u); // mip filtering needs mipmaps
    k.mipmapped = true;
    EXPECT_EQ(sampler_filter_code(k, 1), 0x15u);
    // Anisotropic filtering needs mipmaps as well as a limit above 1; with mipmaps off, the same
    // key at a limit of 16 falls back to 0x14.
    EXPECT_EQ(sampler_filter_code(k, 2), d3d12_filter_anisotropic);
    k.mipmapped = false;
    EXPECT_EQ(sampler_filter_code(k, 16), 0x14u);
}

TEST(Samplers, Description) {
    GeDrawStateKey k;
    k.clamp_u = true;
    k.max_level = 3;
    k.level_bias = -8;
    Dx12SamplerDesc d = describe_sampler(0x15, k, 0, 0.25f);
    EXPECT_EQ(d.address_u, d3d12_address_clamp);
    EXPECT_EQ(d.address_v, d3d12_address_wrap);
    EXPECT_EQ(d.address_w, d3d12_address_clamp);
    // The level bias counts sixteenths and the bias passed in is added to it: -8 / 16 + 0.25 =
    // -0.25.
    EXPECT_FLOAT_EQ(d.mip_lod_bias, -0.25f);
    EXPECT_EQ(d.max_anisotropy, 1u);
    EXPECT_EQ(d.comparison, 8u);
    EXPECT_EQ(d.border_color[3], 0.0f);
    EXPECT_EQ(d.min_lod, 0.0f);
    EXPECT_EQ(d.max_lod, 4.0f);
    k.level_mode = 1;
    k.constant_level = 2;
    k.level_bias = 127 * 16;
    d = describe_sampler(0x15, k, 40, 8.0f);
    EXPECT_EQ(d.min_lod, 2.0f);
    EXPECT_EQ(d.max_lod, 2.0f);
    // 2032 / 16 + 8 = 135 is cut to 16. Level mode 1 has pinned both LOD limits to the constant
    // level 2, and an anisotropy of 40 is cut to 16, as 0 was raised to 1 above.
    EXPECT_EQ(d.mip_lod_bias, 16.0f);
    EXPECT_EQ(d.max_anisotropy, 16u);
}

TEST(Samplers, HashAndSlots) {
    GeDrawStateKey a;
    GeDrawStateKey b = a;
    b.texture_address = 0x04100000; // not part of the sampler
    EXPECT_EQ(sampler_hash(0x15, a), sampler_hash(0x15, b));
    b.clamp_v = true;
    EXPECT_NE(sampler_hash(0x15, a), sampler_hash(0x15, b));
    EXPECT_NE(sampler_hash(0x15, a), sampler_hash(0x14, a));

    SamplerSlotMap samplers;
    std::uint32_t next = 1;
    bool created = false;
    // Slots 1 to 127 are handed out in order through next. Slot 0 is the answer when no slot is
    // left, so it must not be given to a sampler as its own.
    for (std::uint32_t i = 1; i <= 127; ++i) {
        ASSERT_EQ(sampler_slot_for(samplers, next, 1000 + i, created), i);
        ASSERT_TRUE(created);
    }
    EXPECT_EQ(sampler_slot_for(samplers, next, 5000, created), 0u); // the 128th distinct sampler
    EXPECT_FALSE(created);
    // A full map still finds a hash it already knows, so only new samplers are turned away.
    EXPECT_EQ(sampler_slot_for(samplers, next, 1001, created), 1u);
    EXPECT_FALSE(created);
}

} // namespace
} // namespace mox::test
