// The golden scenes recorded on the native path against the recording fake, their batches drawn by the renderer's
// real shaders in the Vulkan harness with the state the replay gives each batch, and the display target compared
// with the software path's golden colour bytes: within 2 per channel, except where a pixel centre lies within half a
// pixel of an edge of a drawn triangle.
#include "tests/dx12/dx12_fixture.h"
#include "tests/dx12/shader_fixture.h"

#include "dx12/draw_transform_rows.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_renderer.h"
#include "dx12/render_state.h"
#include "dx12/texture_cache.h"
#include "dx12/texture_key.h"
#include "ge/decode_ring.h"
#include "ge/ge_executor.h"
#include "runtime/runtime.h"
#include "tests/ge/ge_fixture.h"
#include "tests/ge/golden_scene_run.h"
#include "tests/ge/golden_scenes.h"
#include "tests/support/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace mox::test {
namespace {

// Replays recorded batches in a Vulkan harness and compares the picture with the software path's
// golden images. A scene is recorded into the shared GE state, sequence() turns its batches into
// harness draws through the renderer's own state functions, and draw_sequence gives back the
// pixels of each target. sequence() is called before dx12_ge_end_frame, as it reads the frame's
// batches and the targets' clear stamps. Pixels near triangle edges are left out, and
// differences() names the scenes that need looser limits or are not compared.
constexpr std::uint32_t target_mask = 0x1FFFF0;

// Where the two paths differ by design: scenes left out, and scenes compared with a wider tolerance or without
// their alpha bytes.
struct Difference {
    bool left_out = false;
    bool alpha = true;                // the alpha bytes are compared
    std::array<int, 3> tolerance{2, 2, 2}; // red, green, blue
    const char* why = "";
};

// Looked up by scene name; a scene without an entry is compared with the defaults of Difference.
// The steps are the widest gap between neighbours after widening: in 5 bits, 15 becomes 123 and 16
// becomes 132, 9 apart, while 4-bit values lie 17 apart.
const std::map<std::string, Difference>& differences() {
    // One step of a 5-, 6- or 4-bit channel widened to 8 bits.
    constexpr int five = 9, six = 5, four = 17;
    static const char* const rounding =
        "the pixel shader rounds colour to the 16-bit format where the software path truncates (one step of the "
        "format apart), and the alpha bytes follow the pipelines' blend, which adds the source alpha with factor one";
    static const std::map<std::string, Difference> scenes{
        {"lines", {true, true, {}, "lines are drawn by the software rasteriser only; no batch is recorded for them"}},
        {"points",
         {true, true, {}, "points are drawn by the software rasteriser only; no batch is recorded for them"}},
        {"format_565", {false, false, {five, six, five}, rounding}},
        {"format_5551", {false, false, {five, five, five}, rounding}},
        {"format_4444", {false, false, {four, four, four}, rounding}},
        {"format_8888",
         {false, false, {2, 2, 2},
          "the pipelines' blend adds the source alpha with factor one, the software path blends alpha like colour"}},
        {"render_to_texture",
         {true, true, {},
          "the 32 x 32 target is drawn stretched over the whole render target and sampled back, so the frame shows "
          "a resampled picture of it"}},
    };
    return scenes;
}

// Every compared channel of a within its tolerance of b.
bool near_enough(std::uint32_t a, std::uint32_t b, const Difference& d) {
    for (int k = 0; k < 4; ++k) {
        // Two bytes differ by at most 255, so that limit lets every alpha value through.
        const int limit = k < 3 ? d.tolerance[k] : (d.alpha ? 2 : 255);
        if (std::abs(static_cast<int>(channel(a, k)) - static_cast<int>(channel(b, k))) > limit) {
            return false;
        }
    }
    return true;
}

struct Point {
    float x = 0, y = 0;
};

// A triangle in pixels of the render target.
struct Triangle {
    Point p[3];
};

// Takes the D3D12_BLEND numbers that describe_ge_pipeline gives out. An unknown one fails the test
// but still returns a factor, so the run goes on to its end.
VkBlendFactor vk_blend(std::uint32_t d3d12) {
    switch (d3d12) {
    case 1: return VK_BLEND_FACTOR_ZERO;
    case 2: return VK_BLEND_FACTOR_ONE;
    case 5: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 14: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 15: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    default: ADD_FAILURE() << "a blend factor the pipelines do not use: " << d3d12; return VK_BLEND_FACTOR_ZERO;
    }
}

// Direct3D's comparison functions 1-8 (never .. always) in Vulkan's order.
VkCompareOp vk_compare(std::uint32_t d3d12) { return static_cast<VkCompareOp>(d3d12 - 1); }

// Projects c on the line through a and b and clamps to the ends, so a point beyond an end is
// measured to that end: for a (0, 0), b (4, 0) and c (6, 0), t is 24 / 16 = 1.5, cut to 1, and the
// distance is 2.
float distance_to_segment(Point c, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    // A segment of no length, as in a degenerate triangle, would divide by zero; t = 0 measures to
    // its single point.
    float t = length2 > 0 ? ((c.x - a.x) * dx + (c.y - a.y) * dy) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(c.x - (a.x + t * dx), c.y - (a.y + t * dy));
}

class ReplayHarnessGolden : public Dx12Test {
protected:
    ReplayHarnessGolden() { reset_ge_state(); }
    // Queued jobs are finished first, while rt still exists: as a member it is destroyed only
    // after this body.
    ~ReplayHarnessGolden() override {
        drain_all_decode_jobs();
        reset_ge_state();
    }

    void run_scene(int index) {
        run_golden_scene(rt, index);
        drain_all_decode_jobs();
    }

    // The vertex positions that a batch's draw reads, in order (indices resolved).
    std::vector<std::array<float, 4>> batch_positions(const Dx12DrawBatch& b) const {
        const Dx12GeState& s = dx12_ge_state();
        const auto position = [&](std::uint32_t i) -> std::array<float, 4> {
            if (b.packed) {
                std::int16_t xyz[3];
                // A packed vertex has its position as three signed 16-bit values from byte 4; they
                // are copied out, as the byte array promises no alignment for them.
                std::memcpy(xyz, s.packed_bytes.data() + std::size_t{i} * packed_vertex_0115_size + 4, 6);
                // Scaled to the range from -1 to just below 1: 16384 gives 0.5 and -32768 gives
                // -1.
                return {xyz[0] / 32768.0f, xyz[1] / 32768.0f, xyz[2] / 32768.0f, 1.0f};
            }
            const Dx12Vertex& v = s.vertices[i];
            return {v.position[0], v.position[1], v.position[2], v.position[3]};
        };
        std::vector<std::array<float, 4>> out;
        if (b.indexed) {
            for (std::uint32_t k = 0; k < b.index_count; ++k) {
                // Indices count from the batch's first vertex, matching the base_vertex that
                // sequence() gives an indexed draw.
                out.push_back(position(b.vertex_start + s.indices[b.index_start + k]));
            }
        } else {
            for (std::uint32_t k = 0; k < b.vertex_count; ++k) {
                out.push_back(position(b.vertex_start + k));
            }
        }
        return out;
    }

    // The batch's triangles in render-target pixels, through the constants the replay sends.
    std::vector<Triangle> batch_triangles(const Dx12DrawBatch& b, const DrawTransformValues& constants) const {
        const Dx12GeState& s = dx12_ge_state();
        std::vector<Point> points;
        for (const std::array<float, 4>& p : batch_positions(b)) {
            const std::array<float, 4> c = draw_transform_clip_position(constants, p);
            // Divides by w and maps -1..1 to pixels; y is turned over because clip space points up
            // and rows count down. With a width of 480, x / w = 0 lands at 240, and y / w = 1
            // lands at row 0.
            points.push_back({(c[0] / c[3] + 1.0f) * 0.5f * static_cast<float>(s.internal_width),
                              (1.0f - c[1] / c[3]) * 0.5f * static_cast<float>(s.internal_height)});
        }
        std::vector<Triangle> out;
        // A strip forms a triangle from each point after the second with the two before it, so 5
        // points give 3. The alternating winding is not put right, as only the edges matter here.
        if (b.hardware_transform && b.constants.prim_type == 4) {
            for (std::size_t i = 2; i < points.size(); ++i) {
                out.push_back({{points[i - 2], points[i - 1], points[i]}});
            }
        } else {
            // Stopping at i + 2 leaves out a tail of one or two points and keeps the reads inside
            // the list.
            for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
                out.push_back({{points[i], points[i + 1], points[i + 2]}});
            }
        }
        return out;
    }

    // The frame's batches as the replay draws them: each with its target, pipeline, constants, scissor and texture.
    // Targets are numbered in the order the batches first bind or sample them; display is the display target's.
    // The triangles drawn into the display go to edges.
    HarnessSequence sequence(std::vector<Triangle>& edges, int& display) {
        const Dx12GeState& s = dx12_ge_state();
        HarnessSequence q;
        q.vertex_spirv = shader_spirv("ge", "VSMain");
        q.packed_vertex_spirv = shader_spirv("ge", "VSMainPacked0115");
        q.fragment_spirv = shader_spirv("ge", "PSMain");
        q.vertices.resize(s.vertices.size() * sizeof(Dx12Vertex));
        if (!s.vertices.empty()) {
            std::memcpy(q.vertices.data(), s.vertices.data(), q.vertices.size());
        }
        q.packed_vertices = s.packed_bytes;
        q.indices = s.indices;
        std::map<const FramebufferTarget*, std::uint32_t> numbers;
        const auto number = [&](const FramebufferTarget* t) {
            // The number offered is the current size, which is the index the push_back below will
            // fill; for a known target emplace keeps the old number and added is false.
            const auto [it, added] = numbers.emplace(t, static_cast<std::uint32_t>(q.targets.size()));
            if (added) {
                // The replay clears a target's colour to opaque black on its first use or when it is the display,
                // and its depth to 0 in every frame.
                EXPECT_TRUE(t->last_clear_stamp == 0 || t->address == s.display_address)
                    << "target " << std::hex << t->address << " keeps an earlier frame's colour";
                q.targets.push_back({s.internal_width, s.internal_height, 0xFF000000u, 0.0f});
            }
            return it->second;
        };
        display = -1;
        for (const Dx12DrawBatch& b : s.batches) {
            const FramebufferTarget* t = find_framebuffer_target(b.key.framebuffer_address & target_mask);
            if (t == nullptr || !t->color || !t->depth) {
                continue;
            }
            // Numbered before the scissor check, so a target whose draws are all cut away still
            // exists, cleared, in the result.
            const std::uint32_t target = number(t);
            if (t->address == s.display_address) {
                display = static_cast<int>(target);
            }
            const Dx12Rect rect = draw_scissor_rect(b.key, t->width, t->height, s.internal_width, s.internal_height);
            // An empty rectangle covers no pixel, and a negative one would wrap round in the
            // unsigned extent below.
            if (rect.right <= rect.left || rect.bottom <= rect.top) {
                continue;
            }
            HarnessBatch h;
            h.target = target;
            h.packed = b.packed;
            h.strip = b.hardware_transform && b.constants.prim_type == 4;
            h.indexed = b.indexed;
            h.first = b.indexed ? b.index_start : b.vertex_start;
            h.count = b.indexed ? b.index_count : b.vertex_count;
            h.base_vertex = b.indexed ? static_cast<std::int32_t>(b.vertex_start) : 0;

            // Cull settings count only for hardware-transformed batches; for the rest both flags
            // are forced off, so the key describes a pipeline without culling.
            const bool cull = b.hardware_transform && b.constants.hw_cull;
            const Dx12PipelineDesc p = describe_ge_pipeline(
                pipeline_key(pipeline_state_bits(b.key), b.packed, cull, cull && b.constants.cull_direction),
                s.depth_format, 1, 0);
            h.blend.blendEnable = p.blend.enable ? VK_TRUE : VK_FALSE;
            h.blend.srcColorBlendFactor = vk_blend(p.blend.src);
            h.blend.dstColorBlendFactor = vk_blend(p.blend.dst);
            h.blend.srcAlphaBlendFactor = vk_blend(p.blend.src_alpha);
            h.blend.dstAlphaBlendFactor = vk_blend(p.blend.dst_alpha);
            // The harness state below is fixed to add, so another operation in the description
            // would otherwise be drawn wrongly without notice.
            EXPECT_EQ(p.blend.op, 1u);
            EXPECT_EQ(p.blend.op_alpha, 1u);
            h.blend.colorBlendOp = VK_BLEND_OP_ADD;
            h.blend.alphaBlendOp = VK_BLEND_OP_ADD;
            // Passed on as it is, since both APIs number red, green, blue and alpha as bits 1, 2,
            // 4 and 8.
            h.blend.colorWriteMask = p.blend.write_mask;
            if (blend_kind(b.key) == BlendKind::BlendFactor) {
                // Only colour a is needed: this kind stands for fixed colours that sum to 255 in
                // each channel, so the inverse of the factor serves for b. For 0x808080 with
                // 0x7F7F7F the factor is 128 / 255 and its inverse 127 / 255.
                const std::uint32_t c = b.key.blend_fixed_a;
                h.blend_factor = {(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1};
            }
            h.depth_test = p.depth_enable;
            h.depth_write = p.depth_write_mask != 0;
            h.depth_compare = vk_compare(p.depth_func);
            h.cull_back = p.cull_mode == 3;
            h.front_clockwise = !p.front_counter_clockwise;

            bool textured = false;
            if (b.key.texture_enabled) {
                h.texture.linear = b.key.mag_linear;
                h.texture.clamp = b.key.clamp_u && b.key.clamp_v;
                EXPECT_EQ(b.key.clamp_u, b.key.clamp_v) << "the harness clamps both axes alike";
                // A texture that is itself a render target is read from the target's drawn
                // picture; the cache is asked only if no such target with a colour resource is
                // found.
                const FramebufferTarget* source =
                    b.samples_target ? find_framebuffer_target(b.sampled_target_address) : nullptr;
                if (source != nullptr && source->color) {
                    // Sampling may number a target that no batch has drawn to yet; it then enters
                    // the list in its cleared state.
                    h.sampled_target = static_cast<int>(number(source));
                    textured = true;
                } else if (const TextureCacheEntry* e = find_cached_texture(dx12_texture_key_hash(b.key));
                           e != nullptr && e->resource) {
                    h.texture.width = e->width;
                    h.texture.height = e->height;
                    h.texture.texels.resize(std::size_t{e->width} * e->height); // level 0
                    std::memcpy(h.texture.texels.data(), e->rgba.data(), h.texture.texels.size() * 4);
                    textured = true;
                }
            }
            // These constants feed both the shader and batch_triangles, so the edges fall where
            // the shader puts the vertices.
            const DrawTransformValues constants = draw_transform_values(b, t->width, t->height);
            std::copy(constants.begin(), constants.end(), h.vertex_constants.begin());
            // The textured flag tells whether a source was found, not whether the key asks for
            // one, so the shader is not told to sample a texture that is absent.
            const std::array<std::uint32_t, 5> words = pixel_state_words(b.key, textured ? 1 : 0);
            std::copy(words.begin(), words.end(), h.pixel_constants.begin());
            h.scissor = {{rect.left, rect.top},
                         {static_cast<std::uint32_t>(rect.right - rect.left),
                          static_cast<std::uint32_t>(rect.bottom - rect.top)}};
            q.batches.push_back(h);
            // Only the display is compared, so triangles in other targets must not mask its
            // pixels.
            if (t->address == s.display_address) {
                const std::vector<Triangle> triangles = batch_triangles(b, constants);
                edges.insert(edges.end(), triangles.begin(), triangles.end());
            }
        }
        return q;
    }

    orvix::Runtime rt{0x2000000};
};

TEST_F(ReplayHarnessGolden, TheRealShadersDrawTheRecordedBatchesAsTheSoftwarePathDoes) {
    std::string reason;
    VulkanHarness* harness = shared_harness(reason);
    if (harness == nullptr) {
        GTEST_SKIP() << "no Vulkan device to run the shaders on: " << reason;
    }
    initialize_ok();
    dx12_set_display_framebuffer(GS_FRAME_ADDRESS, 480, 272);
    Dx12GeState& s = dx12_ge_state();
    // The comparison takes one scene pixel as one target pixel, so the internal size must be the
    // display's own 480 x 272 and not a scaled one.
    ASSERT_EQ(s.internal_width, 480u);
    ASSERT_EQ(s.internal_height, 272u);
    std::vector<std::string> compared;
    for (int i = 0; i < gs_scene_count(); ++i) {
        const GsScene& scene = *gs_scene(i);
        SCOPED_TRACE(scene.name);
        run_scene(i);
        std::vector<Triangle> edges;
        int display = -1;
        const HarnessSequence q = sequence(edges, display);
        // Ended for left-out scenes too, ahead of the continue, so that their frame is closed
        // before the next scene is recorded.
        EXPECT_TRUE(dx12_ge_end_frame(static_cast<std::uint64_t>(i)));
        const auto found = differences().find(scene.name);
        const Difference difference = found != differences().end() ? found->second : Difference{};
        if (difference.left_out) {
            continue;
        }
        ASSERT_GE(display, 0) << "no batch drew into the display";
        const std::vector<std::vector<std::uint32_t>> drawn = harness->draw_sequence(q);

        orvix::test::RgbaImage golden;
        const std::string path = std::string(MOX_GOLDEN_DIR) + "/scene_" + scene.name + ".png";
        ASSERT_TRUE(orvix::test::decode_png_rgba(orvix::test::read_file_bytes(path), golden)) << path;
        ASSERT_EQ(golden.width, scene.width);
        ASSERT_EQ(golden.height, scene.height);
        std::size_t checked = 0;
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < scene.height; ++y) {
            for (std::uint32_t x = 0; x < scene.width; ++x) {
                const Point centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                // Coverage close to an edge may differ between rasterisers, so such pixels say
                // nothing about colour. The remainder by 3 joins the last corner to the first,
                // giving all three sides.
                const bool on_edge = std::any_of(edges.begin(), edges.end(), [&](const Triangle& t) {
                    for (int k = 0; k < 3; ++k) {
                        if (distance_to_segment(centre, t.p[k], t.p[(k + 1) % 3]) <= 0.5f) {
                            return true;
                        }
                    }
                    return false;
                });
                if (on_edge) {
                    continue;
                }
                ++checked;
                std::uint32_t want;
                std::memcpy(&want, &golden.pixels[(std::size_t{y} * golden.width + x) * 4], 4);
                // Rows are as long as the render target here but as long as the image in golden,
                // so each index uses its own width.
                const std::uint32_t got = drawn[display][std::size_t{y} * s.internal_width + x];
                // The count goes up only for a differing pixel, as && skips the rest otherwise;
                // the first 8 are printed and later ones only counted.
                if (!near_enough(got, want, difference) && ++differing <= 8) {
                    ADD_FAILURE() << scene.name << " pixel (" << x << ", " << y << "): drawn " << std::hex << got
                                  << ", golden " << want;
                }
            }
        }
        EXPECT_EQ(differing, 0u) << scene.name << ": " << differing << " of " << checked << " pixels differ";
        // Without this, edges covering the picture would let a scene pass with next to nothing
        // compared; at 480 x 272 more than 65280 pixels must remain.
        EXPECT_GT(checked, std::size_t{scene.width} * scene.height / 2) << "edges left too few pixels to compare";
        std::printf("%s: %zu batches, %zu of %u pixels compared\n", scene.name, q.batches.size(), checked,
                    scene.width * scene.height);
        compared.push_back(scene.name);
    }
    std::string list;
    for (const std::string& name : compared) {
        list += (list.empty() ? "" : ", ") + name;
    }
    std::printf("scenes compared: %s\n", list.c_str());
    for (const auto& [name, difference] : differences()) {
        std::printf("%s %s: %s\n", difference.left_out ? "left out:" : "compared more loosely:", name.c_str(),
                    difference.why);
    }
}

// A draw that writes depth without testing it (as a clear with its depth bit does) leaves its depth for the next:
// a full-screen write-only quad at z 30000, then a red quad at z 20000 that passes only where the stored depth is
// above its own.
TEST_F(ReplayHarnessGolden, ADepthWriteWithoutTheTestStoresItsDepth) {
    std::string reason;
    VulkanHarness* harness = shared_harness(reason);
    if (harness == nullptr) {
        GTEST_SKIP() << "no Vulkan device to run the shaders on: " << reason;
    }
    initialize_ok();
    dx12_set_display_framebuffer(GS_FRAME_ADDRESS, 480, 272);
    GeDrawStateKey writer;
    writer.framebuffer_address = GS_FRAME_ADDRESS;
    writer.framebuffer_width = 512;
    writer.framebuffer_format = 3;
    writer.scissor_x2 = 479;
    writer.scissor_y2 = 271;
    writer.through_mode = true;
    writer.depth_write_enabled = true;
    writer.write_mask = 0xFFFFFFFF; // the colour stays
    GeDrawStateKey tested = writer;
    tested.depth_write_enabled = false;
    tested.depth_test_enabled = true;
    tested.depth_func = 4; // passes where its depth is below the stored one
    tested.write_mask = 0;
    // sequence() skips a batch whose target cannot be found, so the target is made before the
    // draws.
    dx12_ensure_framebuffer_target(writer);
    const auto quad = [](float z, std::uint32_t color) {
        std::vector<GpuVertex> v;
        for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {480.0f, 0.0f}, {0.0f, 272.0f}, {480.0f, 0.0f},
                                  {480.0f, 272.0f}, {0.0f, 272.0f}}) {
            GpuVertex g;
            g.x = x;
            g.y = y;
            g.z = z;
            g.color = color;
            v.push_back(g);
        }
        return v;
    };
    dx12_submit_triangles(writer, quad(30000.0f, 0xFF00FF00u));
    // The target's depth starts at 0, where 20000 < 0 fails, so the red quad can show only if the
    // first quad stored its 30000.
    dx12_submit_triangles(tested, quad(20000.0f, 0xFF0000FFu));
    std::vector<Triangle> edges;
    int display = -1;
    const HarnessSequence q = sequence(edges, display);
    ASSERT_EQ(q.batches.size(), 2u);
    ASSERT_GE(display, 0);
    const std::vector<std::vector<std::uint32_t>> drawn = harness->draw_sequence(q);
    const Dx12GeState& s = dx12_ge_state();
    // Reads the pixel at (240, 136), the middle of the screen; red is the low byte, so 0xFF0000FF
    // is opaque red.
    EXPECT_EQ(drawn[display][std::size_t{136} * s.internal_width + 240], 0xFF0000FFu)
        << "the second quad failed its depth test: the first wrote no depth";
}

} // namespace
} // namespace mox::test
