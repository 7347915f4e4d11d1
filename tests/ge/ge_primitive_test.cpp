// The primitive path on the software rasteriser: skips and address advances, the failures that end a list, the
// vertex orders of strips, fans and lists, lines, rectangles and their fill, the order of immediate and deferred
// draws, sampling what an earlier draw wrote, and the thread's cached raster context.
#include "ge/deferred_batches.h"
#include "ge/draw_raster_context.h"
#include "ge/ge_executor.h"
#include "ge/ge_primitive.h"
#include "ge/ge_switches.h"
#include "ge/raster_pool.h"
#include "ge/software_rectangle.h"
#include "ge/vertex_transform.h"
#include "ge/vertex_transform_0115.h"
#include "runtime/runtime.h"
#include "tests/ge/ge_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mox::test {
namespace {

constexpr std::uint32_t color_base = 0x04000000; // FBP 0
constexpr std::uint32_t fb_stride = 64;
constexpr std::uint32_t fb_rows = 64;
constexpr std::uint32_t vertices_at = 0x08900000;
constexpr std::uint32_t indices_at = 0x08A00000;
// The first address after the 0x2000000 bytes of RAM that begin at 0x08000000. The failure cases
// place their data a few bytes below it.
constexpr std::uint32_t ram_end_address = 0x0A000000;

// Through mode, 8888 colour, float position: colour, x, y, z (16 bytes).
constexpr std::uint32_t vtype_through = 0x800000 | (7 << 2) | (3 << 7);
constexpr std::uint32_t vtype_through_size = 16;
// The same with u16 indices.
constexpr std::uint32_t vtype_through_u16 = vtype_through | (2 << 11);
// Transformed, float position only (12 bytes).
constexpr std::uint32_t vtype_transformed = 3 << 7;

// The depth comes last so that a test can leave it out of the braces. The order in guest memory is
// different: put_vertices writes the colour first.
struct V {
    float x, y;
    std::uint32_t color;
    float z = 0;
};

// Tests drive the executor in two ways: draw() sets registers and calls ge_draw_primitive
// directly, while put_list with ge_run_list goes through a whole command list. Both work on the
// global registers and matrices, so each test has to start from a reset state and leave one
// behind.
class GePrimitive : public ::testing::Test {
protected:
    GePrimitive() {
        reset_ge_state();
        ge_switches().render_diag = false;
        set_framebuffer(color_base, 3);
    }
    ~GePrimitive() override {
        // Deferred draws are finished here, while rt still exists: a destructor's body runs before
        // the members are destroyed, and those draws write into rt's memory.
        ge_flush_pending_work();
        ge_switches().render_diag = false;
        reset_ge_state();
    }

    orvix::Runtime rt{0x2000000};
    // Declared after rt because members are initialised in declaration order and this reference is
    // bound to rt's memory.
    orvix::GuestMemory& memory = rt.memory;
    // Raw register words indexed by command number. Writing regs[n] stands for executing command n
    // with that parameter.
    std::uint32_t* regs = ge_registers.words.data();

    // A 64 x 64 target at address, no depth buffer, scissor over all of it.
    void set_framebuffer(std::uint32_t address, std::uint32_t format) {
        // The register holds the offset inside video memory, aligned to 16 bytes: 0x04080000
        // becomes 0x080000.
        regs[0x9C] = address & 0x1FFFF0;
        regs[0x9D] = fb_stride;
        regs[0xD2] = format;
        regs[0xD4] = 0;
        // The scissor corners are inclusive, with x in the low ten bits and y above them, so the
        // far corner is 63, 63 rather than 64, 64.
        regs[0xD5] = ((fb_rows - 1) << 10) | (fb_stride - 1);
        regs[0x9F] = 0;
    }
    // The write order has to match vtype_through: colour at offset 0, then x, y and z at 4, 8 and
    // 12.
    void put_vertices(std::uint32_t at, const std::vector<V>& vs) {
        for (const V& v : vs) {
            memory.write32(at, v.color);
            memory.write32(at + 4, std::bit_cast<std::uint32_t>(v.x));
            memory.write32(at + 8, std::bit_cast<std::uint32_t>(v.y));
            memory.write32(at + 12, std::bit_cast<std::uint32_t>(v.z));
            at += vtype_through_size;
        }
    }
    // One PRIM of the through vertices, drawn and flushed.
    GePrimResult draw(std::uint32_t type, const std::vector<V>& vs, bool render_diag = true) {
        regs[0x12] = vtype_through;
        put_vertices(vertices_at, vs);
        GePrimResult result;
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a result. The index address is 0 since vtype_through has no
        // indices.
        EXPECT_TRUE(ge_draw_primitive(rt, ge_registers, ge_matrices, vertices_at, 0,
                                      GE_PRIM(type, static_cast<std::uint32_t>(vs.size())), result, error, render_diag))
            << error;
        // Triangles may still be waiting in a deferred batch. Without the flush, the pixel checks
        // that follow could read the target before they land.
        ge_flush_pending_work();
        return result;
    }
    // Valid for 32-bit targets of fb_stride pixels: pixel(2, 1) reads (64 + 2) x 4 = 264 bytes
    // past the base. Tests with 16-bit buffers read memory themselves.
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y, std::uint32_t base = color_base) {
        return memory.read32(base + (y * fb_stride + x) * 4);
    }
    // Words beyond the new list are left as they were, so a list must carry its own END when an
    // earlier one was longer.
    void put_list(const std::vector<std::uint32_t>& words) {
        std::uint32_t at = list_area;
        for (const std::uint32_t w : words) {
            memory.write32(at, w);
            at += 4;
        }
    }
    // The words that set up the 64 x 64 8888 target of a list, BASE in RAM.
    static std::vector<std::uint32_t> target_words(std::uint32_t fbp = 0) {
        // The same target as set_framebuffer, but expressed as commands. BASE comes last so that
        // the VADDR words a test appends, which carry 24 bits, resolve into RAM: 0x900000 becomes
        // 0x08900000.
        return {GE_WORD(0x9C, fbp),
                GE_WORD(0x9D, fb_stride),
                GE_WORD(0xD2, 3),
                GE_WORD(0xD4, 0),
                GE_WORD(0xD5, ((fb_rows - 1) << 10) | (fb_stride - 1)),
                GE_BASE(0x080000)};
    }
};

// The failure test shows that this vertex type is refused with a count of 3. Success here
// therefore means the count is looked at before the type is decoded.
TEST_F(GePrimitive, CountZeroDrawsNothingAndKeepsTheAddresses) {
    regs[0x12] = 0; // no position: not even decoded
    GePrimResult result;
    std::string error;
    EXPECT_TRUE(
        ge_draw_primitive(rt, ge_registers, ge_matrices, 0x08901234, 0x08905678, GE_PRIM(3, 0), result, error, false));
    EXPECT_EQ(result.vertex_address_after, 0x08901234u);
    EXPECT_EQ(result.index_address_after, 0x08905678u);
    EXPECT_EQ(error, "");
}

TEST_F(GePrimitive, DrawsAndSkipsAdvanceTheirAddress) {
    struct Case {
        const char* what;
        std::uint32_t vtype;
        std::uint32_t type;
        std::uint32_t count;
        // Just one of the two addresses moves. Without indices the vertex address advances by
        // count x vertex size (4 x 12 = 48); with indices the index address advances by count x
        // index size (5 x 2 = 10) and the vertex address stays.
        std::uint32_t vertex_advance, index_advance;
    };
    const Case cases[] = {
        {"type 7", vtype_through, 7, 5, 5 * 16, 0},
        {"type 7 indexed", vtype_through_u16, 7, 5, 0, 10},
        {"rectangles outside through mode", vtype_transformed, 6, 4, 4 * 12, 0},
        {"rectangles outside through mode, u8 indices", vtype_transformed | (1 << 11), 6, 3, 0, 3},
        {"rectangles outside through mode, u32 indices", vtype_transformed | (3 << 11), 6, 3, 0, 12},
        {"triangles", vtype_through, 3, 3, 48, 0},
        {"indexed triangles", vtype_through_u16, 3, 6, 0, 12},
    };
    // The indices are not filled in by this test; for the indexed rows it is the address advance
    // that matters, not the shape drawn.
    put_vertices(
        vertices_at,
        {{1, 1, 0xFF0000FF}, {40, 1, 0xFF0000FF}, {1, 40, 0xFF0000FF}, {40, 40, 0xFF0000FF}, {2, 2, 0xFF0000FF}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        regs[0x12] = c.vtype;
        GePrimResult result;
        // A leftover text from an earlier call. The skipped draws below must come back with it
        // cleared, not merely untouched.
        std::string error = "stale";
        ASSERT_TRUE(ge_draw_primitive(rt, ge_registers, ge_matrices, vertices_at, indices_at, GE_PRIM(c.type, c.count),
                                      result, error, true));
        EXPECT_EQ(result.vertex_address_after, vertices_at + c.vertex_advance);
        EXPECT_EQ(result.index_address_after, indices_at + c.index_advance);
        // The table's rows of type 6 and 7 are the skips: they succeed, yet test no pixels and
        // count no triangles. The triangle rows are checked for their addresses alone.
        if (c.type >= 6) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(result.stats.pixels_tested, 0u);
            EXPECT_EQ(result.triangles, 0u);
        }
    }
    ge_flush_pending_work();
    EXPECT_EQ(pixel(50, 50), 0u); // the skipped rectangles drew nothing
}

TEST_F(GePrimitive, FailuresEndTheListWithTheirText) {
    struct Case {
        const char* what;
        std::uint32_t vtype;
        std::uint32_t vaddr, iaddr;
        std::uint32_t count;
        std::string text;
    };
    // Each row fails at a different stage. Four u16 indices need 8 bytes where 6 remain. A 16-byte
    // vertex does not fit in the last 8 bytes. With 0x115 the first 10-byte vertex fits at
    // 0x09FFFFF0 and the second, at 0x09FFFFFA, does not. Index 0xFFFF reaches 0x09FF0000 + 0xFFFF
    // x 16 = 0x0A0EFFF0.
    const Case cases[] = {
        {"an index stream past the end of RAM", vtype_through_u16, vertices_at, ram_end_address - 6, 4,
         "GE index stream lies outside guest memory"},
        {"a vertex past the end of RAM", vtype_through, ram_end_address - 8, 0, 3,
         "GE vertex lies outside guest memory at 0x09FFFFF8"},
        {"a 0x115 vertex past the end of RAM", vertex_type_0115, ram_end_address - 16, 0, 3,
         "GE vertex lies outside guest memory at 0x09FFFFFA"},
        {"an index past the end of RAM", vtype_through_u16, 0x09FF0000, indices_at, 3,
         "GE vertex lies outside guest memory at 0x0A0EFFF0"},
        {"a vertex type without position", 0, vertices_at, 0, 3, "GE vertex type has no valid position format"},
    };
    ge_switches().render_diag = true;
    // Indices 0 and 1 stay inside RAM even from the base 0x09FF0000, so the third index is the one
    // that fails and its address is the one reported.
    memory.write16(indices_at, 0);
    memory.write16(indices_at + 2, 1);
    memory.write16(indices_at + 4, 0xFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Registers and the record of a FINISH are global; without the reset one case could
        // influence the next. The target is cleared for the same reason, so that a green pixel
        // comes from this case.
        reset_ge_state();
        memory.zero(color_base, fb_stride * fb_rows * 4);
        put_vertices(vertices_at, {{0, 0, 0xFF00FF00}, {30, 0, 0xFF00FF00}, {0, 30, 0xFF00FF00}});
        std::vector<std::uint32_t> words = target_words();
        // A triangle drawn before the failure stays drawn.
        words.insert(words.end(), {GE_VERTEXTYPE(vtype_through), GE_VADDR(vertices_at & 0xFFFFFF), GE_PRIM(3, 3)});
        // VADDR and IADDR each take their high bits from the BASE in force when they execute, so
        // each needs its own BASE before it. The second BASE does not move the vertex address
        // already set.
        words.insert(words.end(), {GE_VERTEXTYPE(c.vtype), GE_BASE_OF(c.vaddr), GE_VADDR(c.vaddr & 0xFFFFFF),
                                   GE_BASE_OF(c.iaddr), GE_IADDR(c.iaddr & 0xFFFFFF)});
        // Computed before the PRIM is appended, so it is the address of the failing word itself: 6
        // target words, 3 for the good triangle and 5 of setup put it 14 words, or 56 bytes, into
        // the list.
        const std::uint32_t failing = list_area + 4 * static_cast<std::uint32_t>(words.size());
        words.insert(words.end(), {GE_PRIM(3, c.count), GE_FINISH(1), GE_END()});
        put_list(words);
        ::testing::internal::CaptureStderr();
        ge_run_list(rt, list_area);
        char where[16];
        std::snprintf(where, sizeof where, "0x%08X", failing);
        // The whole captured text is compared, so a second message, or the same one printed twice,
        // would fail the test.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("[ge-render] primitive failed at ") + where + ": " + c.text + "\n");
        // The FINISH right after the failing PRIM must not run, which shows that the failure ended
        // the list and did not just skip the draw.
        EXPECT_FALSE(ge_finish_seen());
        EXPECT_EQ(pixel(5, 5), 0xFF00FF00u);
    }
}

TEST_F(GePrimitive, TrianglesFollowListStripAndFanOrder) {
    // Culling drops triangles of negative area and flat shading fills each with its third vertex's colour, so a
    // triangle in the wrong order is missing or has the wrong colour.
    struct Probe {
        std::uint32_t x, y, color;
    };
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<V> vertices;
        std::uint64_t triangles;
        std::vector<Probe> probes;
    };
    // One distinct colour per vertex, so the colour of a filled triangle tells which vertex was
    // its third.
    const std::uint32_t c[7] = {0xFF000001, 0xFF000002, 0xFF0000A0, 0xFF00B000, 0xFFC00000, 0xFF00D0D0, 0xFFEEEEEE};
    // Every second strip triangle swaps its first two vertices to keep the winding. Taken as
    // (1,2,3) the strip's second triangle would face the other way and be culled, leaving its
    // probe at 8, 8 empty. Fan triangles all start at vertex 0, and a list of 7 vertices gives 7 /
    // 3 = 2 triangles.
    const Case cases[] = {
        {"strip of 5: (0,1,2), (2,1,3), (2,3,4)",
         4,
         {{0, 0, c[0]}, {0, 10, c[1]}, {10, 0, c[2]}, {10, 10, c[3]}, {20, 0, c[4]}},
         3,
         {{2, 2, c[2]}, {8, 8, c[3]}, {12, 2, c[4]}}},
        {"fan of 5: (0,1,2), (0,2,3), (0,3,4)",
         5,
         {{0, 0, c[0]}, {0, 20, c[1]}, {10, 20, c[2]}, {20, 20, c[3]}, {20, 10, c[4]}},
         3,
         {{1, 15, c[2]}, {12, 19, c[3]}, {18, 12, c[4]}}},
        {"list of 7: two triangles, the last vertex unused",
         3,
         {{0, 0, c[0]}, {0, 10, c[1]}, {10, 0, c[2]}, {20, 0, c[3]}, {20, 10, c[4]}, {30, 0, c[5]}, {40, 40, c[6]}},
         2,
         {{2, 2, c[2]}, {22, 2, c[5]}, {35, 35, 0}}},
    };
    regs[0x1D] = 1; // cull, direction 0: negative areas go
    regs[0x50] = 0; // flat
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A clean target for each case, so that a probe cannot be satisfied by a pixel left from
        // the case before.
        memory.zero(color_base, fb_stride * fb_rows * 4);
        const GePrimResult result = draw(k.type, k.vertices);
        EXPECT_EQ(result.triangles, k.triangles);
        for (const Probe& p : k.probes) {
            EXPECT_EQ(pixel(p.x, p.y), p.color) << p.x << ", " << p.y;
        }
    }
}

// The count depends on the last argument of the draw, the drawing does not. Tests that check the
// triangle count rely on draw() passing true by default.
TEST_F(GePrimitive, TrianglesAreCountedOnlyForRenderDiagnostics) {
    const GePrimResult result = draw(3, {{0, 0, 0xFFFFFFFF}, {0, 10, 0xFFFFFFFF}, {10, 0, 0xFFFFFFFF}}, false);
    EXPECT_EQ(result.triangles, 0u);
    EXPECT_EQ(pixel(2, 2), 0xFFFFFFFFu);
}

TEST_F(GePrimitive, LineListsDrawPairsAndStripsConsecutivePairs) {
    // The path runs right, down, left and down. The list takes points 0-1 and 2-3 and leaves the
    // fifth unused, so the sides through 4, 2 and 0, 6 appear only in the strip. The strip's 20
    // writes count each of its three inner corners twice, once per line.
    const std::vector<V> path = {
        {0, 0, 0xFF0000FF}, {4, 0, 0xFF0000FF}, {4, 4, 0xFF0000FF}, {0, 4, 0xFF0000FF}, {0, 8, 0xFF0000FF}};
    for (const std::uint32_t type : {1u, 2u}) {
        SCOPED_TRACE(type);
        memory.zero(color_base, fb_stride * fb_rows * 4);
        const GePrimResult result = draw(type, path);
        // Each line of length 4 draws its 5 pixels: two lines for the list, four for the strip.
        EXPECT_EQ(result.stats.pixels_written, type == 1 ? 10u : 20u);
        EXPECT_EQ(pixel(2, 0), 0xFF0000FFu);
        EXPECT_EQ(pixel(2, 4), 0xFF0000FFu);
        EXPECT_EQ(pixel(4, 2), type == 1 ? 0u : 0xFF0000FFu);
        EXPECT_EQ(pixel(0, 6), type == 1 ? 0u : 0xFF0000FFu);
    }
}

TEST_F(GePrimitive, PointsDrawEveryVertex) {
    // Fractions are truncated: 3.5, 2.5 lands on pixel 3, 2. The write count catches the third
    // point if it were to wrap into the next row instead of being clipped.
    const GePrimResult result = draw(0, {{1, 1, 0xFF0000FF}, {3.5f, 2.5f, 0xFF00FF00}, {70, 2, 0xFFFF0000}});
    EXPECT_EQ(pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(pixel(3, 2), 0xFF00FF00u);
    EXPECT_EQ(result.stats.pixels_written, 2u); // the third lies right of the framebuffer
}

// Transform registers and matrices for the 0x115 comparison, set from a seed.
void randomise_transform(std::mt19937& rng, GeRegisterFile& registers, GeMatrixState& matrices) {
    std::uniform_real_distribution<float> m(-2.0f, 2.0f);
    // Clears the low eight bits, because a matrix word loaded by a command has just 24 significant
    // bits. Full-precision floats would test values no list can load.
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f) >> 8 << 8; };
    for (std::size_t i = 0; i < 12; ++i) {
        matrices.words[GeMatrixState::world + i] = bits(m(rng));
        matrices.words[GeMatrixState::view + i] = bits(m(rng));
    }
    for (std::size_t i = 0; i < 16; ++i) {
        matrices.words[GeMatrixState::projection + i] = bits(m(rng));
    }
    // Registers hold the parameter itself, so the float's upper 24 bits are shifted down and,
    // unlike in the matrix words, stay there.
    const auto set = [&](std::size_t reg, float f) { registers.words[reg] = std::bit_cast<std::uint32_t>(f) >> 8; };
    registers.words[0x1F] = rng() & 1; // fog
    set(0xCD, m(rng) * 10.0f);
    set(0xCE, m(rng));
    // Width and height exponents from 0 to 9, giving texture sizes from 1 to 512.
    registers.words[0xB8] = (rng() % 10) | ((rng() % 10) << 8);
    set(0x48, m(rng));
    set(0x49, m(rng));
    set(0x4A, m(rng));
    set(0x4B, m(rng));
    registers.words[0xC0] = (rng() & 1) ? 3 : 0; // texture-map modes that keep the coordinates
}

// A bitwise comparison: equal NaNs count as equal, which == would deny, and 0 differs from -0,
// which == would miss. Random matrices and vertices can produce either.
bool same_vertex(const ScreenVertex& a, const ScreenVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs the general transform and the specialised one on the same random input and demands
// identical bits. An optimisation that merely comes close, for example by reordering float
// operations, fails here.
TEST(Transform0115, GivesTheGeneralTransformsVertex) {
    orvix::GuestMemory memory(0x2000000);
    // The fixed seed repeats the same rounds from run to run with the same standard library, so a
    // reported round number can be looked up again.
    std::mt19937 rng(115);
    GeVertexLayout layout;
    std::string error;
    ASSERT_TRUE(decode_vertex_type(vertex_type_0115, layout, error));
    // The specialised path relies on this constant, so it has to agree with the size the decoder
    // computes.
    ASSERT_EQ(layout.vertex_size, vertex_size_0115);
    GeRegisterFile registers;
    GeMatrixState matrices;
    // Vertices in RAM and across EDRAM's mirror boundary (read through guest memory).
    const std::uint32_t places[] = {0x08800000, 0x041FFFFC};
    // Even rounds use RAM. Odd rounds start 4 bytes before 0x04200000, so that the 10-byte vertex
    // has its last 6 bytes on the other side of the boundary.
    for (int round = 0; round < 2000; ++round) {
        randomise_transform(rng, registers, matrices);
        // Guards the setup: if the random registers ever left the specialised path's conditions,
        // the comparison would cover a case that path is not meant for.
        ASSERT_TRUE(uses_transform_0115(layout, registers));
        const std::uint32_t at = places[round % 2];
        for (std::uint32_t i = 0; i < vertex_size_0115; ++i) {
            memory.write8(at + i, rng() & 0xFF);
        }
        ScreenVertex general, special;
        ASSERT_TRUE(transform_vertex_software(memory, at, layout, registers, matrices, general, error));
        ASSERT_TRUE(transform_vertex_0115(memory, at, prepare_transform_0115(registers, matrices), special, error));
        ASSERT_TRUE(same_vertex(general, special)) << "round " << round;
    }
}

TEST(Transform0115, IsUsedOnlyUnlitWithPlainTextureCoordinates) {
    GeVertexLayout layout;
    std::string error;
    ASSERT_TRUE(decode_vertex_type(vertex_type_0115, layout, error));
    GeRegisterFile registers;
    EXPECT_TRUE(uses_transform_0115(layout, registers));
    // Each condition is turned on alone and then restored, so every refusal has a single cause. A
    // new condition in uses_transform_0115 needs a step of its own here, and randomise_transform
    // must then respect it.
    registers.words[0x17] = 1;
    EXPECT_FALSE(uses_transform_0115(layout, registers));
    registers.words[0x17] = 0;
    for (const std::uint32_t mode : {1u, 2u}) {
        registers.words[0xC0] = mode;
        EXPECT_FALSE(uses_transform_0115(layout, registers));
    }
    registers.words[0xC0] = 0;
    GeVertexLayout other;
    // Two neighbouring types: the same formats with the through bit set, and 0x116, which differs
    // in its texture-coordinate format.
    ASSERT_TRUE(decode_vertex_type(vertex_type_0115 | 0x800000, other, error));
    EXPECT_FALSE(uses_transform_0115(other, registers));
    ASSERT_TRUE(decode_vertex_type(0x116, other, error));
    EXPECT_FALSE(uses_transform_0115(other, registers));
}

TEST_F(GePrimitive, RectangleCoversTheColumnsAndRowsItsCornersRoundTo) {
    // The corners may come in either order and must give the same box, whose limits are inclusive.
    // From 10.5 to 30.2 the whole columns are 11-30; from 20 to 40 the rows are 20-39, because the
    // far edge itself is left out.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        const ScreenVertex a{.x = 10.5f, .y = 20.0f};
        const ScreenVertex b{.x = 30.2f, .y = 40.0f};
        const RectangleBox box = reversed ? rectangle_box(b, a) : rectangle_box(a, b);
        EXPECT_EQ(box.x0, 11);
        EXPECT_EQ(box.x1, 30);
        EXPECT_EQ(box.y0, 20);
        EXPECT_EQ(box.y1, 39);
    }
    // A NaN corner must give an empty box. Converting NaN to an integer is undefined in C++, so it
    // has to be caught before any conversion.
    const ScreenVertex nan{.x = std::bit_cast<float>(0x7FC00000u)};
    EXPECT_TRUE(rectangle_box(nan, ScreenVertex{.x = 5, .y = 5}).empty());

    // The same corners drawn for real: 20 columns by 20 rows, in the second vertex's colour. The
    // four zero probes sit one pixel outside each side.
    const GePrimResult result = draw(6, {{10.5f, 20, 0xFF112233}, {30.2f, 40, 0xFF445566}});
    EXPECT_EQ(result.stats.pixels_written, 20u * 20u);
    EXPECT_EQ(pixel(11, 20), 0xFF445566u);
    EXPECT_EQ(pixel(30, 39), 0xFF445566u);
    EXPECT_EQ(pixel(10, 20), 0u);
    EXPECT_EQ(pixel(31, 39), 0u);
    EXPECT_EQ(pixel(11, 40), 0u);
    EXPECT_EQ(pixel(11, 19), 0u);
}

TEST_F(GePrimitive, RectangleClipsToTheScissor) {
    // Replaces the fixture's full scissor with columns 4-8 and rows 5-9. Both ends are included,
    // which makes 5 x 5 pixels out of a rectangle covering the whole target.
    regs[0xD4] = (5 << 10) | 4;
    regs[0xD5] = (9 << 10) | 8;
    const GePrimResult result = draw(6, {{0, 0, 0xFF0000FF}, {64, 64, 0xFF0000FF}});
    EXPECT_EQ(result.stats.pixels_written, 5u * 5u);
    EXPECT_EQ(pixel(4, 5), 0xFF0000FFu);
    EXPECT_EQ(pixel(8, 9), 0xFF0000FFu);
    EXPECT_EQ(pixel(3, 5), 0u);
    EXPECT_EQ(pixel(9, 9), 0u);
}

TEST_F(GePrimitive, ClearRectanglesTakeTheFillOnlyForConstantValues) {
    // A context that meets every condition of the fill. Each case changes it just enough to show
    // what one condition does.
    GeRasterContext base;
    base.valid = true;
    base.clear_mode = true;
    base.pixel_format = 3;
    base.depth_stride = 64;
    base.clear_color_update = base.clear_alpha_update = base.clear_depth_update = true;
    // Stand for mapped buffers merely by being non-null. One byte each is enough because the test
    // asks for the decision and draws nothing.
    std::uint8_t views[2];
    base.host_framebuffer = &views[0];
    base.host_depth = &views[1];
    const ScreenVertex a{.z = 100};
    const ScreenVertex same_z{.x = 10, .y = 10, .z = 100};
    const ScreenVertex other_z{.x = 10, .y = 10, .z = 200};
    struct Case {
        const char* what;
        void (*change)(GeRasterContext&);
        bool equal_z;
        bool fill;
    };
    // A fill needs one constant value per buffer it writes. Different corner depths rule it out
    // unless depth is neither written nor tested, and a missing view matters just for a buffer
    // that would be written.
    const Case cases[] = {
        {"colour, alpha and depth with equal depths and both views", [](GeRasterContext&) {}, true, true},
        {"the same with different corner depths", [](GeRasterContext&) {}, false, false},
        {"not clear mode", [](GeRasterContext& c) { c.clear_mode = false; }, true, false},
        {"no depth buffer, different depths", [](GeRasterContext& c) { c.depth_stride = 0; }, false, true},
        {"no depth view", [](GeRasterContext& c) { c.host_depth = nullptr; }, true, false},
        {"no colour view", [](GeRasterContext& c) { c.host_framebuffer = nullptr; }, true, false},
        {"colour without alpha in 8888", [](GeRasterContext& c) { c.clear_alpha_update = false; }, true, false},
        {"colour without alpha in 565",
         [](GeRasterContext& c) {
             // 565 has no alpha bits, so colour alone replaces the whole pixel. In 8888 the old
             // alpha would have to be kept, which a constant fill cannot do.
             c.clear_alpha_update = false;
             c.pixel_format = 0;
         },
         true, true},
        {"alpha alone", [](GeRasterContext& c) { c.clear_color_update = false; }, true, false},
        {"neither colour nor alpha, no colour view",
         [](GeRasterContext& c) {
             c.clear_color_update = c.clear_alpha_update = false;
             c.host_framebuffer = nullptr;
         },
         true, true},
        {"depth kept, test and writes off",
         [](GeRasterContext& c) {
             c.clear_depth_update = false;
             c.host_depth = nullptr;
         },
         false, true},
        {"depth kept but written",
         [](GeRasterContext& c) {
             c.clear_depth_update = false;
             c.depth_write_enabled = true;
         },
         true, false},
        {"depth kept but tested",
         [](GeRasterContext& c) {
             c.clear_depth_update = false;
             c.depth_test_enabled = true;
         },
         true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from a fresh copy, so changes do not add up.
        GeRasterContext c = base;
        k.change(c);
        EXPECT_EQ(rectangle_takes_fill(c, a, k.equal_z ? same_z : other_z), k.fill);
    }
}

TEST_F(GePrimitive, ClearRectanglesWriteTheirValues) {
    // The fill packs B's colour by truncation and writes A's depth; with unequal depths the rows interpolate it.
    set_framebuffer(color_base, 1); // 5551
    regs[0x9E] = 0x100000;          // depth at 0x04100000
    regs[0x9F] = fb_stride;
    // Clear mode with colour, alpha and depth updates all on. With equal corner depths this meets
    // the conditions of the fill.
    regs[0xD3] = 1 | 0x100 | 0x200 | 0x400;
    const auto depth_at = [&](std::uint32_t x, std::uint32_t y) {
        return memory.read16(0x04100000 + (y * fb_stride + x) * 2);
    };
    regs[0x12] = vtype_through;
    put_vertices(vertices_at, {{0, 0, 0xFFFFFFFF, 1000.7f}, {64, 64, 0x80FF8040, 1000.7f}});
    GePrimResult result;
    std::string error;
    ASSERT_TRUE(ge_draw_primitive(rt, ge_registers, ge_matrices, vertices_at, 0, GE_PRIM(6, 2), result, error, false));
    // 0x80FF8040: red 0x40, green 0x80, blue 0xFF, alpha 0x80.
    const std::uint32_t packed = (0x40 >> 3) | ((0x80 >> 3) << 5) | ((0xFF >> 3) << 10) | (1u << 15);
    // The packed value is 8 + (16 << 5) + (31 << 10) + 0x8000 = 0xFE08, checked in the first and
    // last pixel. Nothing is flushed before these reads: a rectangle has to be in memory when the
    // draw returns.
    EXPECT_EQ(memory.read16(color_base), packed);
    EXPECT_EQ(memory.read16(color_base + (63 * fb_stride + 63) * 2), packed);
    // The depth 1000.7 is truncated, not rounded to 1001.
    EXPECT_EQ(depth_at(0, 0), 1000u);
    EXPECT_EQ(depth_at(63, 63), 1000u);
    EXPECT_EQ(result.stats.pixels_written, 64u * 64u);

    // Different corner depths take the draw off the fill, so this second draw exercises the row
    // path with the same registers.
    put_vertices(vertices_at, {{0, 0, 0xFFFFFFFF, 0}, {64, 64, 0x80FF8040, 6400}});
    ASSERT_TRUE(ge_draw_primitive(rt, ge_registers, ge_matrices, vertices_at, 0, GE_PRIM(6, 2), result, error, false));
    EXPECT_EQ(depth_at(0, 0), 50u); // (0.5 / 64 + 0.5 / 64) / 2 x 6400
    // The far pixel's centre is at 63.5 / 64 on both axes, and 0.9921875 x 6400 = 6350.
    EXPECT_EQ(depth_at(63, 63), 6350u);
}

// A list that clears, draws triangles and then a sprite over them, or that clears between two triangle groups:
// every draw lands in list order.
TEST_F(GePrimitive, ImmediateDrawsComeAfterTheTrianglesBeforeThem) {
    // The vertex blocks are 0x100 bytes apart, more than the 48 bytes the largest of them needs.
    // Each PRIM advances the vertex address, so the lists below load it anew before each draw.
    const std::uint32_t clear_v = vertices_at;
    const std::uint32_t tri_a = vertices_at + 0x100;
    const std::uint32_t sprite_v = vertices_at + 0x200;
    const std::uint32_t tri_b = vertices_at + 0x300;
    put_vertices(clear_v, {{0, 0, 0}, {64, 64, 0xFF202020}});
    put_vertices(tri_a, {{0, 0, 0xFF0000FF}, {40, 0, 0xFF0000FF}, {0, 40, 0xFF0000FF}});
    put_vertices(sprite_v, {{4, 4, 0}, {12, 12, 0xFF00FF00}});
    put_vertices(tri_b, {{30, 30, 0xFFFF0000}, {63, 30, 0xFFFF0000}, {30, 63, 0xFFFF0000}});
    const auto at = [](std::uint32_t a) { return GE_VADDR(a & 0xFFFFFF); };
    const std::uint32_t clear_on = GE_WORD(0xD3, 1 | 0x100 | 0x200);
    const std::uint32_t clear_off = GE_WORD(0xD3, 0);

    // Triangles can be deferred while rectangles draw at once. If the sprite did not first push
    // out the waiting triangle, the triangle would land later and cover pixel 6, 6.
    std::vector<std::uint32_t> hud = target_words();
    hud.insert(hud.end(), {GE_VERTEXTYPE(vtype_through), clear_on, at(clear_v), GE_PRIM(6, 2), clear_off, at(tri_a),
                           GE_PRIM(3, 3), at(sprite_v), GE_PRIM(6, 2), GE_END()});
    put_list(hud);
    ge_run_list(rt, list_area);
    // Read straight after ge_run_list, so the run itself has to complete the draws it deferred.
    EXPECT_EQ(pixel(6, 6), 0xFF00FF00u);  // the sprite over the triangle
    EXPECT_EQ(pixel(20, 5), 0xFF0000FFu); // the triangle
    EXPECT_EQ(pixel(50, 50), 0xFF202020u);

    // The reverse danger: a first group still waiting when the clear runs would reappear on top of
    // it, and pixel 20, 5 would be red. The second group must survive the same clear.
    std::vector<std::uint32_t> groups = target_words();
    groups.insert(groups.end(), {GE_VERTEXTYPE(vtype_through), at(tri_a), GE_PRIM(3, 3), clear_on, at(clear_v),
                                 GE_PRIM(6, 2), clear_off, at(tri_b), GE_PRIM(3, 3), GE_END()});
    put_list(groups);
    ge_run_list(rt, list_area);
    EXPECT_EQ(pixel(20, 5), 0xFF202020u); // the first group wiped
    EXPECT_EQ(pixel(6, 6), 0xFF202020u);
    EXPECT_EQ(pixel(35, 35), 0xFFFF0000u);
}

// A draw into one buffer, then a draw that samples that buffer as its texture, in the same list.
TEST_F(GePrimitive, DrawsSampleWhatEarlierDrawsOfTheListWrote) {
    // Far beyond the first target, which takes 64 x 64 x 4 = 0x4000 bytes, so the two do not
    // overlap.
    const std::uint32_t second_target = 0x04080000;
    const std::uint32_t tri = vertices_at;
    const std::uint32_t textured = vertices_at + 0x100;
    put_vertices(tri, {{0, 0, 0xFF0000FF}, {64, 0, 0xFF0000FF}, {0, 64, 0xFF0000FF}});
    // Through mode with 16-bit texture coordinates: u, v, colour, x, y, z (20 bytes).
    const std::uint32_t vtype_textured = 0x800000 | 2 | (7 << 2) | (3 << 7);
    const auto put_tv = [&](std::uint32_t a, std::uint32_t u, std::uint32_t v, float x, float y) {
        memory.write16(a, u);
        memory.write16(a + 2, v);
        memory.write32(a + 4, 0xFFFFFFFF);
        memory.write32(a + 8, std::bit_cast<std::uint32_t>(x));
        memory.write32(a + 12, std::bit_cast<std::uint32_t>(y));
        memory.write32(a + 16, 0);
    };
    // Rectangles and triangles go through different paths, immediate and deferred, and both have
    // to see the first draw's pixels.
    for (const std::uint32_t type : {6u, 3u}) {
        SCOPED_TRACE(type);
        reset_ge_state();
        // The range covers both targets, so the first pass cannot leave red texels or a red result
        // for the second.
        memory.zero(color_base, 0x100000);
        if (type == 6) {
            put_tv(textured, 0, 0, 0, 0);
            put_tv(textured + 20, 16, 16, 16, 16);
        } else {
            put_tv(textured, 0, 0, 0, 0);
            put_tv(textured + 20, 16, 0, 16, 0);
            put_tv(textured + 40, 0, 16, 0, 16);
        }
        std::vector<std::uint32_t> words = target_words();
        // The texture address is split: its low 24 bits go in 0xA0 and its high byte, 0x04, above
        // the buffer width in 0xA8. The exponents 6 and 6 in 0xB8 give the 64 x 64 size.
        words.insert(words.end(), {GE_VERTEXTYPE(vtype_through), GE_VADDR(tri & 0xFFFFFF), GE_PRIM(3, 3),
                                   // The texture is the first target: 64 x 64 8888, buffer width 64.
                                   GE_WORD(0x9C, second_target & 0x1FFFF0), GE_WORD(0x1E, 1), GE_WORD(0xA0, 0),
                                   GE_WORD(0xA8, (0x04 << 16) | fb_stride), GE_WORD(0xB8, 6 | (6 << 8)),
                                   GE_WORD(0xC3, 3), GE_WORD(0xC9, 0), GE_VERTEXTYPE(vtype_textured),
                                   GE_VADDR(textured & 0xFFFFFF), GE_PRIM(type, type == 6 ? 2 : 3), GE_END()});
        put_list(words);
        ge_run_list(rt, list_area);
        // The sampled texel lies inside the red triangle and the vertices are white, so red comes
        // through unchanged. Sampling before the first draw had landed would read the zeros
        // written above.
        EXPECT_EQ(pixel(2, 2, second_target), 0xFF0000FFu);
    }
}

TEST_F(GePrimitive, TheRasterContextIsRebuiltOnlyWhenItsRegistersChange) {
    // Texturing on with a 4 x 4 texture at 0x08100000, so that the context has a texture level
    // whose address can be moved below.
    regs[0x1E] = 1;
    regs[0xB8] = 2 | (2 << 8);
    regs[0xA0] = 0x100000;
    regs[0xA8] = 0x080000 | 4;
    (void)draw_raster_context(memory, ge_registers);
    // The count is taken after a first call because the cached context may come from an earlier
    // test. Only differences from here on mean anything.
    const std::uint64_t builds = draw_raster_context_builds();
    // A texture register is not one of the context's: the texture level follows it without a rebuild.
    regs[0xA0] = 0x200000;
    const GeRasterContext& c = draw_raster_context(memory, ge_registers);
    EXPECT_EQ(draw_raster_context_builds(), builds);
    EXPECT_EQ(c.texture.texture_address, 0x08200000u);
    EXPECT_NE(c.texture.host_data, nullptr);
    // Flipping one bit guarantees a changed value whatever the register held. The first call must
    // rebuild exactly once, and the second, with nothing changed, must reuse the result.
    for (const std::uint8_t reg : raster_context_registers) {
        SCOPED_TRACE(static_cast<int>(reg));
        const std::uint64_t before = draw_raster_context_builds();
        regs[reg] ^= 0x10;
        (void)draw_raster_context(memory, ge_registers);
        EXPECT_EQ(draw_raster_context_builds(), before + 1);
        (void)draw_raster_context(memory, ge_registers);
        EXPECT_EQ(draw_raster_context_builds(), before + 1);
    }
    // Another memory gets views of its own.
    orvix::Runtime other{0x2000000};
    // The registers are the same as in the last call, so the memory object alone has to trigger
    // the new views. Keeping the old ones would send draws into the first runtime's memory.
    const GeRasterContext& moved = draw_raster_context(other.memory, ge_registers);
    EXPECT_EQ(moved.host_framebuffer, other.memory.host_pointer(moved.framebuffer_address, 1));
}

} // namespace
} // namespace mox::test
