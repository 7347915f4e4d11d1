// The staging of decode jobs: the 0x0115 fast case, the packed source and the general path with their guest-memory
// failures; the triangle list of each primitive type, flat colours and the direct non-indexed rule; the colour
// overrides. The switch-dependent tests run again with the switches set (read once per process), and expect what
// the switches in this process say.
#include "base/format_hex.h"
#include "ge/draw_path_switches.h"
#include "ge/vertex_staging.h"
#include "tests/ge/staging_fixture.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace mox::test {
namespace {

constexpr std::uint32_t type_0115 = 0x115;
constexpr std::uint32_t float_position = 3 << 7;
constexpr std::uint32_t color_8888 = 7 << 2;

using Triangles = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>;

Triangles triangles_of(const GeDecodeJob& job) {
    Triangles out;
    for (std::size_t i = 0; i + 2 < job.triangle_indices.size(); i += 3) {
        out.emplace_back(job.triangle_indices[i], job.triangle_indices[i + 1], job.triangle_indices[i + 2]);
    }
    return out;
}

class Staging : public StagingFixture {
protected:
    // count float-position, 8888-colour vertices: vertex i at (i, 2i, 0) with colour 0xFF000000 | i.
    void put_float_vertices(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t a = vertex_area + 16 * i;
            put32(a, {0xFF000000u | i});
            putf(a + 4, {static_cast<float>(i), static_cast<float>(2 * i), 0.0f});
        }
    }
};

TEST_F(Staging, FastCaseReadsTheRawFormat) {
    put8(vertex_area, {200, 64});
    put16(vertex_area + 2, {0x801F, 16384, -32768, 0});
    GeDecodeJob job = job_for(type_0115, 1);
    ASSERT_TRUE(stage(job)) << job.error;
    const GpuVertex& v = job.staged[0];
    EXPECT_EQ(v.u, 1.5625f);
    EXPECT_EQ(v.v, 0.5f);
    EXPECT_EQ(v.color, 0xFF0000FFu);
    EXPECT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.y, -1.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(v.q, 1.0f);
    EXPECT_EQ(v.fog, 1.0f);
}

TEST_F(Staging, PackedSourceWithAFixedNormalIsLitInWorldSpace) {
    // White ambient light, no lights: the lit colour is the ambient source, which is the vertex colour.
    registers.words[0x17] = 1;
    registers.words[0x53] = 1;
    registers.words[0x5C] = 0xFFFFFF;
    registers.words[0x5D] = 0xFF;
    set_matrix(GeMatrixState::world, {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30});
    std::uint8_t raw[10] = {0, 0, 0x1F, 0x80, 0, 0x40, 0, 0, 0, 0};
    GeDecodeJob job = job_for(type_0115, 1);
    job.cpu_lighting = true;
    job.light_block = build_light_block(true, registers);
    job.packed_source = raw;
    job.fixed_normal = {0, 0, 1};
    job.fixed_normal_valid = true;
    ASSERT_TRUE(stage(job)) << job.error;
    EXPECT_EQ(job.staged[0].x, 10.5f);
    EXPECT_EQ(job.staged[0].y, 20.0f);
    EXPECT_EQ(job.staged[0].z, 30.0f);
    EXPECT_EQ(job.staged[0].color, 0xFF0000FFu);

    // Without a block the registers give one; the normal is the world matrix's third column.
    GpuVertex v;
    std::string error;
    ASSERT_TRUE(stage_hw_transform_vertex(memory, vertex_area, job.layout, job.matrices, registers, true, nullptr, v,
                                          error, raw, nullptr));
    EXPECT_EQ(v.color, 0xFF0000FFu);
    EXPECT_EQ(v.x, 10.5f);
}

TEST_F(Staging, AVertexOutsideGuestMemoryFailsTheJob) {
    const std::string text = "GE hardware-transform vertex lies outside guest memory at ";
    // The general path and the fast case: a sparse index whose vertex crosses the end of RAM.
    for (const std::uint32_t word : {float_position | color_8888, type_0115}) {
        const GeVertexLayout l = layout_of(word);
        GeDecodeJob job = job_for(word, 2);
        job.contiguous = false;
        job.indexed_draw = true;
        job.unique_indices = {0, (ram_end - vertex_area) / l.vertex_size};
        const std::uint32_t last = vertex_area + job.unique_indices[1] * l.vertex_size;
        EXPECT_FALSE(run(job)) << word;
        EXPECT_EQ(job.error, text + orvix::format_hex32(last)) << word;
    }
    // A vertex wholly inside memory at the end of RAM stages.
    GeDecodeJob job = job_for(float_position, 1);
    job.vertex_address = ram_end - 12;
    EXPECT_TRUE(run(job)) << job.error;
}

TEST_F(Staging, TriangleLists) {
    put_float_vertices(8);
    struct Case {
        std::uint32_t prim_type, count;
        Triangles expected;
    };
    const Case cases[] = {
        {4, 5, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {5, 2, {}},
        {5, 1, {}},
        {5, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {3, 7, {{0, 1, 2}, {3, 4, 5}}},
        {3, 2, {}},
    };
    for (const Case& c : cases) {
        GeDecodeJob job = job_for(float_position | color_8888, c.count, c.prim_type);
        ASSERT_TRUE(run(job)) << job.error;
        EXPECT_TRUE(job.use_indices);
        EXPECT_EQ(triangles_of(job), c.expected) << "type " << c.prim_type << ", " << c.count << " vertices";
        EXPECT_EQ(job.triangle_indices.size() % 3, 0u);
        EXPECT_TRUE(job.expanded.empty());
    }
}

TEST_F(Staging, IndexedReferences) {
    put_float_vertices(8);
    // Contiguous: indices 5, 6, 7 with base 5 stage vertices 5-7 and refer to them as 0-2.
    GeDecodeJob job = job_for(float_position | color_8888, 3);
    job.indexed_draw = true;
    job.base_index = 5;
    job.raw_indices = {7, 5, 6};
    ASSERT_TRUE(run(job)) << job.error;
    EXPECT_EQ(job.staged[0].x, 5.0f);
    EXPECT_EQ(triangles_of(job), (Triangles{{2, 0, 1}}));

    // Sparse: the distinct indices 1 and 6, referred to by their positions.
    job = job_for(float_position | color_8888, 2);
    job.prim_count = 4;
    job.prim_type = 4;
    job.indexed_draw = true;
    job.contiguous = false;
    job.raw_indices = {6, 1, 6, 1};
    job.unique_indices = {1, 6};
    job.remapped_indices = {1, 0, 1, 0};
    ASSERT_TRUE(run(job)) << job.error;
    EXPECT_EQ(job.staged[1].y, 12.0f);
    EXPECT_EQ(triangles_of(job), (Triangles{{1, 0, 1}, {1, 0, 0}}));
}

TEST_F(Staging, FlatTrianglesTakeTheColourOfTheirThirdVertex) {
    put_float_vertices(4);
    GeDecodeJob job = job_for(float_position | color_8888, 4, 4);
    job.flat = true;
    ASSERT_TRUE(run(job)) << job.error;
    ASSERT_EQ(job.expanded.size(), 6u);
    EXPECT_EQ(job.triangle_indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // Triangle 0 is (0, 1, 2), triangle 1 (2, 1, 3).
    const float xs[] = {0, 1, 2, 2, 1, 3};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(job.expanded[i].x, xs[i]) << i;
        const std::uint32_t color = force_white_vertex_enabled() || geometry_debug_colors_enabled()
                                        ? job.expanded[i].color
                                        : 0xFF000000u | (i < 3 ? 2u : 3u);
        EXPECT_EQ(job.expanded[i].color, color) << i;
    }
    // The staged vertices themselves keep their colours.
    EXPECT_EQ(job.staged[1].color, 0xFF000001u);
}

TEST_F(Staging, DirectNonIndexedTriangleLists) {
    put_float_vertices(10);
    for (const std::uint32_t count : {9u, 10u}) {
        GeDecodeJob job = job_for(float_position | color_8888, count);
        ASSERT_TRUE(run(job)) << job.error;
        const bool direct = direct_nonindexed_draw_enabled() && count == 9;
        EXPECT_EQ(job.use_indices, !direct) << count;
        EXPECT_EQ(job.triangle_indices.size(), direct ? 0u : 9u) << count;
    }
    // Indexed, flat or not a list: always an index list.
    GeDecodeJob indexed = job_for(float_position | color_8888, 9);
    indexed.indexed_draw = true;
    indexed.raw_indices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    GeDecodeJob flat = job_for(float_position | color_8888, 9);
    flat.flat = true;
    GeDecodeJob strip = job_for(float_position | color_8888, 9, 4);
    for (GeDecodeJob* job : {&indexed, &flat, &strip}) {
        ASSERT_TRUE(run(*job)) << job->error;
        EXPECT_TRUE(job->use_indices);
        EXPECT_FALSE(job->triangle_indices.empty());
    }
}

// A textured key: texture 0x04100000, buffer width 128, format 3; tint (0xFC, 0xFD, 0x5D).
GeDrawStateKey textured_key(std::uint32_t function) {
    GeDrawStateKey key = GeDecodeJob::fresh_key();
    key.texture_enabled = true;
    key.texture_address = 0x04100000;
    key.texture_buffer_width = 128;
    key.texture_format = 3;
    key.texture_function = function;
    key.prim_type = 3;
    key.vertex_count = 9;
    return key;
}

constexpr std::uint32_t debug_color_of_textured_key = 0xFFF7377Du;

std::uint32_t overridden(const GeDrawStateKey& key, bool available, std::uint32_t color) {
    GpuVertex v;
    v.color = color;
    apply_color_override(ColorOverrideContext{&key, available}, v);
    return v.color;
}

TEST_F(Staging, ColourOverrides) {
    struct Case {
        std::uint32_t function;
        bool enabled, available;
        std::uint32_t color, expected;
    };
    const Case cases[] = {
        {3, true, false, 0x80FFFFFF, 0xFF5DFDFC}, // function 3: the tint
        {0, true, false, 0x40000000, 0xFF5DFDFC}, // a black vertex: the tint
        {0, true, false, 0x100480FF, 0xFF017FFC}, // (255, 128, 4): modulated
        {0, true, true, 0x100480FF, 0x100480FF},  // texture on the GPU
        {3, false, false, 0x100480FF, 0x100480FF}, // not textured
    };
    for (const Case& c : cases) {
        GeDrawStateKey key = textured_key(c.function);
        key.texture_enabled = c.enabled;
        std::uint32_t expected = c.expected;
        if (force_white_vertex_enabled()) {
            expected = 0xFFFFFFFF;
        } else if (geometry_debug_colors_enabled()) {
            expected = debug_color_of_textured_key;
        }
        EXPECT_EQ(overridden(key, c.available, c.color), expected) << std::hex << c.color;
    }
}

TEST_F(Staging, OverridesReachEveryStagedVertex) {
    put_float_vertices(9);
    GeDecodeJob job = job_for(float_position | color_8888, 9);
    job.key = textured_key(3);
    ASSERT_TRUE(run(job)) << job.error;
    const std::uint32_t expected = force_white_vertex_enabled()      ? 0xFFFFFFFFu
                                   : geometry_debug_colors_enabled() ? debug_color_of_textured_key
                                                                     : 0xFF5DFDFCu;
    for (const GpuVertex& v : job.staged) {
        EXPECT_EQ(v.color, expected);
    }
}

} // namespace
} // namespace mox::test
