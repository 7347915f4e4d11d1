// Staging against the software transform: for formats with morphing, skinning, generated texture coordinates and
// CPU lighting, each staged vertex through its draw constants (the transform P V W, or P V for world-space
// vertices, and the texture scale and offset) gives the software path's clip position, texture coordinates and
// colour.
#include "ge/draw_constants.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_staging.h"
#include "ge/vertex_transform.h"
#include "tests/ge/staging_fixture.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

namespace mox::test {
namespace {

// Morph and weight counts are stored less one, so n must be at least 1: morphs(3) is 2 << 18 =
// 0x80000, while 0 would wrap around and set every bit from 18 up. The helpers below fill separate
// fields of the same word, which is why the cases can join them with |.
constexpr std::uint32_t morphs(std::uint32_t n) { return (n - 1) << 18; }
constexpr std::uint32_t weights(std::uint32_t format, std::uint32_t n) { return (format << 9) | ((n - 1) << 14); }
constexpr std::uint32_t texcoords(std::uint32_t format) { return format; }
constexpr std::uint32_t color(std::uint32_t format) { return format << 2; }
constexpr std::uint32_t normal(std::uint32_t format) { return format << 5; }
constexpr std::uint32_t position(std::uint32_t format) { return format << 7; }

struct Case {
    const char* name;
    // Vertex type word, as decode_vertex_type takes it. The literal 0x115 equals texcoords(1) |
    // color(5) | position(2), a format without a normal of its own.
    std::uint32_t word;
    // The low two bits select the mode, and job_for turns mode 3 into 0, so 0x003 must give plain
    // scaled coordinates.
    std::uint32_t texmap; // register 0xC0
    // Switches on the lighting registers in set_scene, the job's CPU lighting and the matching
    // draw constants together; the three must agree.
    bool lit;
};

// Each row becomes one test, named after its letters and digits alone. A new row needs a name that
// still differs from the others once spaces and punctuation are gone.
const Case cases[] = {
    {"morph, float", morphs(2) | texcoords(3) | color(7) | position(3), 0, false},
    {"morph 3, 16-bit, 4444", morphs(3) | texcoords(2) | color(6) | position(2), 0, false},
    {"skin 3 u8", weights(1, 3) | texcoords(2) | position(2), 0, false},
    {"skin 2 float, 5551, normal", weights(3, 2) | texcoords(1) | color(5) | normal(2) | position(3), 0, false},
    {"texture matrix from position", morphs(2) | texcoords(1) | normal(1) | position(3), 0x001, false},
    {"texture matrix from coordinates", texcoords(2) | position(2), 0x101, false},
    {"texture matrix from unit normal", morphs(2) | weights(2, 2) | texcoords(1) | normal(1) | position(3), 0x201,
     false},
    {"texture matrix from normal", normal(2) | position(1), 0x301, false},
    {"environment map", weights(3, 2) | texcoords(1) | normal(2) | position(3), 0x002, false},
    {"environment map, morphed normal", morphs(2) | color(7) | normal(3) | position(2), 0x002, false},
    {"mode 3 as 0", texcoords(3) | position(3), 0x003, false},
    {"lit, 565", texcoords(1) | color(4) | normal(3) | position(3), 0, true},
    {"lit, skinned, no colour", weights(1, 2) | normal(1) | position(2), 0, true},
    {"lit, environment map", color(7) | normal(2) | position(3), 0x102, true},
    {"0x115 texture matrix", 0x115, 0x001, false},
    {"0x115 lit", 0x115, 0, true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StagingMatchesSoftware : public StagingFixture, public ::testing::WithParamInterface<Case> {
protected:
    // GoogleTest builds a new fixture for each test, so every case starts from this seed and its
    // vertices don't depend on which other cases ran.
    std::uint32_t seed = 12345;

    std::uint32_t next() {
        // A linear congruential step modulo 2^32. Its low bits repeat with short periods, so the
        // lowest eight are dropped and callers get 24 bits.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    float unit() { return static_cast<float>(next() % 2001) / 1000.0f - 1.0f; } // -1 to 1 in steps of 1/1000

    // Writes one vertex: a complete set of attributes for each morph target, the sets l.stride
    // bytes apart. Absent attributes write nothing and take no numbers from the sequence.
    void put_attributes(std::uint32_t base, const GeVertexLayout& l) {
        for (std::uint32_t k = 0; k < l.morph_count; ++k) {
            const std::uint32_t a = base + k * l.stride;
            // The format is tested as well as the count, so that a layout without weights writes
            // none whatever its count says.
            for (std::uint32_t i = 0; i < l.weight_count && l.weight_format != 0; ++i) {
                const std::uint32_t w = a + l.weight_offset + i * weight_sizes[l.weight_format];
                switch (l.weight_format) {
                case 1: put8(w, {next() % 100}); break;
                case 2: put16(w, {static_cast<std::int32_t>(next() % 20000)}); break;
                default: putf(w, {unit() * 0.7f}); break;
                }
            }
            const std::uint32_t t = a + l.texcoord_offset;
            switch (l.texcoord_format) {
            case 1: put8(t, {next() & 0xFF, next() & 0xFF}); break;
            case 2: put16(t, {static_cast<std::int32_t>(next() & 0xFFFF), static_cast<std::int32_t>(next() & 0xFFFF)}); break;
            case 3: putf(t, {unit(), unit()}); break;
            default: break;
            }
            if (has_vertex_color(l)) {
                if (l.color_format == 7) {
                    // next() gives only 24 bits, so the low byte of a second draw fills the top
                    // byte of the 8888 colour.
                    put32(a + l.color_offset, {next() | (next() << 24)});
                } else {
                    put16(a + l.color_offset, {static_cast<std::int32_t>(next() & 0xFFFF)});
                }
            }
            put_vec3(a + l.normal_offset, l.normal_format);
            put_vec3(a + l.position_offset, l.position_format);
        }
    }
    // Format 0 falls through to the default, which lets put_attributes call this for an absent
    // normal without a test of its own.
    void put_vec3(std::uint32_t a, std::uint32_t format) {
        switch (format) {
        case 1: put8(a, {next() & 0xFF, next() & 0xFF, next() & 0xFF}); break;
        case 2:
            put16(a, {static_cast<std::int32_t>(next() & 0xFFFF), static_cast<std::int32_t>(next() & 0xFFFF),
                      static_cast<std::int32_t>(next() & 0xFFFF)});
            break;
        case 3: putf(a, {unit() * 4, unit() * 4, unit() * 4}); break;
        default: break;
        }
    }

    // Must run before job_for, which copies the registers and matrices into the job; a later
    // change would reach the software path but not the staged vertices.
    void set_scene(const Case& c) {
        set_matrix(GeMatrixState::world, {0.8f, 0.1f, -0.2f, -0.1f, 0.9f, 0.3f, 0.25f, -0.3f, 0.85f, 1.5f, -2, 0.5f});
        set_matrix(GeMatrixState::view, {1, 0, 0, 0, 0.96f, -0.28f, 0, 0.28f, 0.96f, 0.25f, -0.5f, -12});
        set_matrix(GeMatrixState::projection,
                   {1.6f, 0, 0, 0, 0, 2.8f, 0, 0, 0, 0, -1.01f, -1, 0, 0, -2.0f, 0});
        set_matrix(GeMatrixState::tgen, {0.5f, 0.2f, 0.1f, -0.3f, 0.6f, 0.05f, 0.2f, 0.1f, 0.9f, 0.25f, 0.75f, 1.5f});
        for (std::uint32_t b = 0; b < 8; ++b) {
            // Each bone gets a different matrix, with a diagonal from 0.5 for bone 0 to 1.375 for
            // bone 7, so that a weight applied to the wrong bone changes the position.
            const float s = 0.5f + 0.125f * static_cast<float>(b);
            set_matrix(GeMatrixState::bones + 12 * b,
                       {s, 0.1f * b, 0, -0.1f, s, 0.05f, 0, 0.2f, s, 0.5f * b, 0.25f, -0.125f * b});
        }
        // The three weights add up to 1, but the cases with two morph targets use only 0.25 +
        // 0.625 = 0.875, so they also cover a sum other than 1.
        set_morph_weight(0, 0.25f);
        set_morph_weight(1, 0.625f);
        set_morph_weight(2, 0.125f);
        set_float(0x48, 1.5f);
        set_float(0x49, 0.75f);
        set_float(0x4A, 0.125f);
        set_float(0x4B, -0.25f);
        // Each byte is a power of two: 8 gives the width 256 and 7 the height 128. The test's
        // tex_w and tex_h must be changed along with it.
        registers.words[0xB8] = 0x0708; // 256 x 128
        registers.words[0xC0] = c.texmap;
        registers.words[0xC1] = 0x0201; // environment map from lights 1 and 2
        // Vectors for lights 1 and 2, three registers per light. They are set in unlit cases too,
        // because the environment map reads them with lighting off.
        set_vec3(0x63 + 3, 0.2f, 0.9f, 0.4f);
        set_vec3(0x63 + 6, -0.6f, 0.1f, 0.8f);
        registers.words[0x51] = 1;
        if (c.lit) {
            registers.words[0x17] = 1;
            registers.words[0x53] = 3;
            registers.words[0x54] = 0x080808;
            registers.words[0x55] = 0x204060;
            registers.words[0x56] = 0xC0A080;
            registers.words[0x57] = 0xFFFFFF;
            registers.words[0x58] = 0xE0;
            registers.words[0x5C] = 0x303030;
            registers.words[0x5D] = 0xFF;
            set_float(0x5B, 8.0f);
            registers.words[0x18] = 1; // directional, diffuse and specular
            registers.words[0x5F] = 1;
            set_vec3(0x63, 0.3f, 0.5f, 0.8f);
            registers.words[0x90] = 0xFFE0C0;
            registers.words[0x91] = 0x808080;
            registers.words[0x19] = 1; // point, ambient and diffuse
            registers.words[0x60] = 0x100;
            set_vec3(0x7B + 3, 1, 0.05f, 0.01f);
            registers.words[0x92] = 0x202020;
            registers.words[0x93] = 0x6080A0;
        }
    }
};

// The matrix is stored by columns, so a row takes every fourth element: row 3, clip w, reads t[3],
// t[7], t[11] and t[15].
float clip_row(const GeDrawConstants& c, std::size_t row, const GpuVertex& v) {
    const auto& t = c.transform;
    return t[row] * v.x + t[4 + row] * v.y + t[8 + row] * v.z + t[12 + row] * v.w;
}

void expect_near_rel(float staged, float software, const char* what) {
    // The tolerance grows with the value but never falls below 2e-5: a software value of 99 allows
    // 0.002. One combined matrix rounds differently from separate steps, so positions can't be
    // compared exactly.
    EXPECT_NEAR(staged, software, 2e-5f * (1.0f + std::fabs(software))) << what;
}

TEST_P(StagingMatchesSoftware, ClipPositionTextureAndColour) {
    const Case& c = GetParam();
    set_scene(c);
    const GeVertexLayout l = layout_of(c.word);
    constexpr std::uint32_t count = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        put_attributes(vertex_area + i * l.vertex_size, l);
    }

    GeDecodeJob job = job_for(c.word, count);
    job.cpu_lighting = c.lit;
    // Built from the same registers and colour flag as the block handed to the software path
    // below, so both sides light with equal inputs.
    job.light_block = build_light_block(has_vertex_color(l), registers);
    ASSERT_TRUE(stage_job_vertices(job)) << job.error;

    const std::uint32_t mode = job.texmap_mode;
    GeDrawConstants constants;
    // The constants must describe the vertices as they were staged, so they take the same lit flag
    // and the mode the job settled on, not the raw register.
    build_draw_constants(constants, registers, matrices, c.lit, mode == 1 || mode == 2);
    const float tex_w = 256, tex_h = 128;
    const GeLightBlock lights = build_light_block(has_vertex_color(l), registers);

    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(::testing::Message() << c.name << ", vertex " << i);
        ScreenVertex sv;
        std::string error;
        // Reads the same guest bytes as the staging did. Despite the type's name, x to w are
        // compared as clip coordinates, before any division by w.
        ASSERT_TRUE(transform_vertex_software(memory, vertex_area + i * l.vertex_size, l, registers, matrices, lights,
                                              sv, error))
            << error;
        const GpuVertex& v = job.staged[i];
        // With w at 1 the matrix's translation column counts in full in clip_row.
        EXPECT_EQ(v.w, 1.0f);
        EXPECT_EQ(v.fog, 1.0f);
        expect_near_rel(clip_row(constants, 0, v), sv.x, "x");
        expect_near_rel(clip_row(constants, 1, v), sv.y, "y");
        expect_near_rel(clip_row(constants, 2, v), sv.z, "z");
        expect_near_rel(clip_row(constants, 3, v), sv.w, "w");
        if (mode == 0 && l.texcoord_format == 0) {
            EXPECT_EQ(v.u, 0.0f); // the software path leaves absent coordinates unscaled
            EXPECT_EQ(v.v, 0.0f);
        } else if (mode == 0) {
            // Staged coordinates are fractions of the texture and the software path's are texels,
            // hence the factors 256 and 128. The comparison is exact, so a reordered
            // multiplication in either path can fail it.
            EXPECT_EQ(tex_w * (v.u * constants.texture_scale[0] + constants.texture_offset[0]), sv.u);
            EXPECT_EQ(tex_h * (v.v * constants.texture_scale[1] + constants.texture_offset[1]), sv.v);
        } else {
            // Generated coordinates leave the staging in final form, so the scale and offset must
            // not be applied again here.
            EXPECT_EQ(tex_w * v.u, sv.u);
            EXPECT_EQ(tex_h * v.v, sv.v);
        }
        EXPECT_EQ(v.q, sv.q);
        if (c.word == 0x115 && c.lit) {
            // The fast case normalises the shared normal once, the software path twice.
            for (int shift = 0; shift < 32; shift += 8) {
                // Channels are compared one byte at a time, since a difference of one in a high
                // channel would be huge in the whole word.
                EXPECT_LE(std::abs(static_cast<int>((v.color >> shift) & 0xFF) -
                                   static_cast<int>((sv.color >> shift) & 0xFF)),
                          1);
            }
        } else {
            EXPECT_EQ(v.color, sv.color);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StagingMatchesSoftware, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 // GoogleTest accepts only letters, digits and underscores in a
                                 // parameter name: "lit, 565" becomes lit565.
                                 if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace mox::test
