// The draw recorder against the recording fake: what each entry point stages and records, what it drops and counts,
// the frame budget at its boundary, and every rule of batch merging. The suite runs three times: with the switches
// unset, with ORVIX_DX12_BATCH_MERGE=off and with ORVIX_DX12_NATIVE_INDEXED_DRAW=1; a test that needs one of them
// skips in the other runs.
#include "tests/dx12/dx12_fixture.h"

#include "dx12/draw_recording.h"
#include "dx12/ge_renderer.h"
#include "dx12/ge_state.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace mox::test {
namespace {

// The skip returns from the function it stands in, so this belongs directly in a test body, before
// anything is submitted. A test cannot flip the switch for itself, because the getter keeps the
// first value it read; hence the separate runs.
#define NEEDS_MERGE(on)                                                                                                \
    if (dx12_batch_merge_enabled() != (on)) GTEST_SKIP() << "needs batch merge " << ((on) ? "on" : "off")
#define NEEDS_INDEXED_DRAW(on)                                                                                         \
    if (dx12_native_indexed_draw_enabled() != (on)) GTEST_SKIP() << "needs native indexed draw " << ((on) ? "on" : "off")

// A list needs a vertex count that is a multiple of three; any other count is dropped whole.
constexpr std::uint32_t prim_list = 3;
// A strip of n vertices makes n - 2 triangles and needs at least three vertices.
constexpr std::uint32_t prim_strip = 4;

// Fields not set here keep their defaults, so two calls give equal keys and draws made with them
// can merge. Tests change single fields of the returned copy to break or keep that equality.
GeDrawStateKey plain_key() {
    GeDrawStateKey k;
    k.framebuffer_address = 0x04000000;
    k.framebuffer_width = 512;
    k.scissor_x2 = 479;
    k.scissor_y2 = 271;
    return k;
}

// Vertex i has x = first + i, u = 2 i and v = 4 i.
std::vector<GpuVertex> vertices(std::size_t n, float first = 0) {
    std::vector<GpuVertex> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i].x = first + static_cast<float>(i);
        v[i].u = 2.0f * static_cast<float>(i);
        v[i].v = 4.0f * static_cast<float>(i);
        // The vertex number in the low bits of the colour shows which source vertex was staged
        // after a draw is expanded through its indices.
        v[i].color = 0xFF000000u | static_cast<std::uint32_t>(i);
    }
    return v;
}

// Raw 0x0115 vertices: byte j of vertex i is seed + 10 i + j.
std::vector<std::uint8_t> packed(std::uint32_t n, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> b(std::size_t{n} * packed_vertex_0115_size);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The numbering runs on across vertices of ten bytes, so packed(3) followed by packed(4,
        // 30) has the same bytes as packed(7). The cast lets long runs wrap at 256.
        b[i] = static_cast<std::uint8_t>(seed + i);
    }
    return b;
}

// The recorder takes draw_id as the number of GE draws folded into the submission: 4 gives a
// draw_count of 4, and 0 is counted as one.
GeDrawConstants hw_constants(std::uint32_t prim_type = prim_list, std::uint32_t draw_id = 1) {
    GeDrawConstants c;
    c.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    c.viewport_scale = {240, -136, 32767};
    c.viewport_center = {2048, 2048, 32767};
    c.texture_scale = {1, 1};
    c.prim_type = prim_type;
    c.draw_id = draw_id;
    return c;
}

// As vertices() numbers x upwards, this list shows which vertices were staged and in what order.
std::vector<float> xs(const std::vector<Dx12Vertex>& v) {
    std::vector<float> out;
    for (const Dx12Vertex& d : v) {
        out.push_back(d.position[0]);
    }
    return out;
}

// Lets a test compare the staged vertices byte for byte, not just the fields it thinks of.
std::vector<std::uint8_t> bytes_of(const std::vector<Dx12Vertex>& v) {
    std::vector<std::uint8_t> out(v.size() * sizeof(Dx12Vertex));
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!v.empty()) {
        std::memcpy(out.data(), v.data(), out.size());
    }
    return out;
}

// Runs each test with an initialized renderer. Without that step the submit functions record
// nothing, which the test on the bare Dx12Test fixture checks.
class DrawRecording : public Dx12Test {
protected:
    void SetUp() override { initialize_ok(); }

    // A reference to the recorder's shared state, not a copy. Tests see each submission in it at
    // once, and some plant indices or stray bytes in its streams before recording.
    Dx12GeState& s = dx12_ge_state();

    // Empty streams and counters, as after an end of frame.
    void new_frame() {
        s.vertices.clear();
        s.packed_bytes.clear();
        s.indices.clear();
        // The batches have to go together with the streams: one left behind would point into
        // cleared data, and the next draw could be merged into it.
        s.batches.clear();
        s.status = Dx12GeStatus{};
    }
};

// The second draw starts at vertex 3, exactly where the first ends, so the two join into one batch
// of 9 vertices. The status still counts submissions: two draws and 1 + 2 = 3 triangles.
TEST_F(DrawRecording, TwoListsOfOneKeyBecomeOneBatch) {
    NEEDS_MERGE(true);
    dx12_submit_triangles(plain_key(), vertices(3));
    dx12_submit_triangles(plain_key(), vertices(6, 3));
    ASSERT_EQ(s.batches.size(), 1u);
    const Dx12DrawBatch& b = s.batches[0];
    EXPECT_EQ(b.vertex_start, 0u);
    EXPECT_EQ(b.vertex_count, 9u);
    EXPECT_EQ(b.draw_count, 2u);
    EXPECT_FALSE(b.indexed || b.packed || b.hardware_transform || b.samples_target);
    EXPECT_EQ(xs(s.vertices), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The neutral constants of a pre-transformed draw.
    GeDrawConstants neutral;
    neutral.transform = {};
    neutral.texture_scale = {1, 1};
    EXPECT_TRUE(draw_transforms_equal(b.constants, neutral));
    // draw_transforms_equal ignores the draw id, so it needs its own check.
    EXPECT_EQ(b.constants.draw_id, 1u);
    const Dx12GeStatus st = dx12_ge_status();
    EXPECT_EQ(st.draws, 2u);
    EXPECT_EQ(st.triangles, 3u);
    EXPECT_EQ(st.vertices, 9u);
    EXPECT_EQ(st.hw_transform_draws, 0u);
    EXPECT_EQ(st.vertex_overflows, 0u);
}

// The vertices still lie end to end in one stream; only the batch list differs. Each batch keeps
// its own draw count, and the two add up to the same total as a merged one.
TEST_F(DrawRecording, TwoListsOfOneKeyStayTwoBatchesWithMergeOff) {
    NEEDS_MERGE(false);
    dx12_submit_triangles(plain_key(), vertices(3));
    dx12_submit_triangles(plain_key(), vertices(6, 3));
    ASSERT_EQ(s.batches.size(), 2u);
    EXPECT_EQ(s.batches[0].vertex_count, 3u);
    EXPECT_EQ(s.batches[1].vertex_start, 3u);
    EXPECT_EQ(s.batches[1].vertex_count, 6u);
    EXPECT_EQ(s.batches[0].draw_count + s.batches[1].draw_count, 2u);
}

// Four source vertices become six staged ones, in index order, and the index stream stays empty.
// The result is an ordinary batch that can be drawn without indices.
TEST_F(DrawRecording, IndexedNativeDrawIsExpandedToOneVertexPerIndexWithoutTheSwitch) {
    NEEDS_INDEXED_DRAW(false);
    dx12_submit_native_draw(plain_key(), hw_constants(), vertices(4), std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3});
    ASSERT_EQ(s.batches.size(), 1u);
    const Dx12DrawBatch& b = s.batches[0];
    EXPECT_FALSE(b.indexed);
    EXPECT_TRUE(b.hardware_transform);
    EXPECT_EQ(b.vertex_count, 6u);
    EXPECT_EQ(b.index_count, 0u);
    EXPECT_TRUE(s.indices.empty());
    EXPECT_EQ(xs(s.vertices), (std::vector<float>{0, 1, 2, 2, 1, 3}));
    // The last index names source vertex 3, hence colour 0xFF000003 and u = 2 * 3 = 6.
    EXPECT_EQ(s.vertices[5].color, 0xFF000003u);
    EXPECT_EQ(s.vertices[5].uv[0], 6.0f); // no division on this path
    const Dx12GeStatus st = dx12_ge_status();
    EXPECT_EQ(st.triangles, 2u);
    EXPECT_EQ(st.vertices, 6u);
    EXPECT_EQ(st.hw_transform_draws, 1u);
}

// Here the four vertices are staged once each and the six indices are stored beside them.
TEST_F(DrawRecording, IndexedNativeDrawKeepsItsIndicesWithTheSwitch) {
    NEEDS_INDEXED_DRAW(true);
    const std::vector<std::uint32_t> indices{0, 1, 2, 2, 1, 3};
    dx12_submit_native_draw(plain_key(), hw_constants(), vertices(4), indices);
    ASSERT_EQ(s.batches.size(), 1u);
    const Dx12DrawBatch& b = s.batches[0];
    EXPECT_TRUE(b.indexed);
    EXPECT_EQ(b.vertex_count, 4u);
    EXPECT_EQ(b.index_start, 0u);
    EXPECT_EQ(b.index_count, 6u);
    EXPECT_EQ(s.indices, indices);
    EXPECT_EQ(xs(s.vertices), (std::vector<float>{0, 1, 2, 3}));
    // The status counts vertices drawn, one per index, so it reads 6 although only 4 are staged.
    // It therefore agrees with the expanded path.
    EXPECT_EQ(dx12_ge_status().vertices, 6u);
}

// Each draw's indices count from its own first vertex. After the merge they must count from the
// first batch's, so the second draw's 0, 1, 2 are raised by the 3 vertices before them to 3, 4, 5.
TEST_F(DrawRecording, IndexedBatchesMergeWithTheSecondsIndicesRebased) {
    NEEDS_MERGE(true);
    NEEDS_INDEXED_DRAW(true);
    dx12_submit_native_draw(plain_key(), hw_constants(), vertices(3), std::vector<std::uint32_t>{0, 1, 2});
    dx12_submit_native_draw(plain_key(), hw_constants(), vertices(3, 3), std::vector<std::uint32_t>{0, 1, 2});
    ASSERT_EQ(s.batches.size(), 1u);
    EXPECT_EQ(s.batches[0].vertex_count, 6u);
    EXPECT_EQ(s.batches[0].index_count, 6u);
    EXPECT_EQ(s.batches[0].draw_count, 2u);
    EXPECT_EQ(s.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));

    // Packed draws rebase the same way, counted in packed vertices.
    new_frame();
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), packed(3), 3, std::vector<std::uint32_t>{0, 1, 2}));
    // Adding the 3 vertices already staged turns 3, 1, 0 into 6, 4, 3. Seed 30 continues the byte
    // pattern of the first draw, which is why the stream can be compared with packed(7).
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), packed(4, 30), 4,
                                             std::vector<std::uint32_t>{3, 1, 0}));
    ASSERT_EQ(s.batches.size(), 1u);
    EXPECT_TRUE(s.batches[0].packed);
    EXPECT_EQ(s.batches[0].vertex_count, 7u);
    EXPECT_EQ(s.indices, (std::vector<std::uint32_t>{0, 1, 2, 6, 4, 3}));
    EXPECT_EQ(s.packed_bytes, packed(7));
}

// The rebase without the entry points, so that it is checked whatever the indexed-draw switch says.
TEST_F(DrawRecording, AnIndexedMergeCountsTheNewIndicesFromTheFirstBatchsFirstVertex) {
    NEEDS_MERGE(true);
    // Both halves count from 0, as two separate draws would leave them. Recording a batch adjusts
    // the index stream in place, so the indices must be there before the batch is recorded.
    s.indices = {0, 1, 2, 0, 1, 2};
    Dx12DrawBatch p;
    p.key = plain_key();
    p.indexed = true;
    p.vertex_count = 3;
    p.index_count = 3;
    p.draw_count = 1;
    Dx12DrawBatch n = p;
    // The second batch begins right behind the first in both streams; a gap in either would
    // prevent the merge.
    n.vertex_start = 3;
    n.index_start = 3;
    dx12_record_batch(p);
    dx12_record_batch(n);
    ASSERT_EQ(s.batches.size(), 1u);
    EXPECT_EQ(s.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(s.batches[0].index_count, 6u);
}

// The two draws are alike in every other respect and adjacent, so sampling a target is the only
// thing that keeps them apart. The expectation holds with the merge switch on or off.
TEST_F(DrawRecording, ADrawSamplingAFramebufferTargetNeverMerges) {
    GeDrawStateKey target = plain_key();
    target.framebuffer_address = 0x04088000;
    // The target has to exist before the draws are submitted, since they are matched against the
    // known targets at that time.
    dx12_ensure_framebuffer_target(target);
    ASSERT_NE(find_framebuffer_target(0x088000), nullptr);

    GeDrawStateKey k = plain_key();
    k.texture_enabled = true;
    // The texture address differs from the target's only in its low bits. The lookup ignores those
    // and the 0x04000000 base, so both come down to 0x088000.
    k.texture_address = 0x0408800C;
    k.texture_format = 3;
    k.texture_width = 512;
    k.texture_height = 256;
    dx12_submit_triangles(k, vertices(3));
    dx12_submit_triangles(k, vertices(3, 3));
    ASSERT_EQ(s.batches.size(), 2u);
    for (const Dx12DrawBatch& b : s.batches) {
        EXPECT_TRUE(b.samples_target);
        EXPECT_EQ(b.sampled_target_address, 0x088000u);
    }
    // A target is a ready texture: coordinates are divided by the texture size and nothing counts as untextured.
    EXPECT_EQ(s.vertices[1].uv[0], 2.0f / 512.0f);
    // Vertex 1 has v = 4, and the texture height is 256.
    EXPECT_EQ(s.vertices[1].uv[1], 4.0f / 256.0f);
    EXPECT_EQ(dx12_ge_status().no_texture_draws, 0u);
}

// Walks one key through three states: no image yet, an image of 4 by 8, and an image whose height
// is not known. Only the second divides the coordinates. Vertices pile up in one stream, so the
// index read moves on by three with each draw.
TEST_F(DrawRecording, TextureCoordinatesAreDividedOnlyForAReadyTextureOfKnownSize) {
    GeDrawStateKey k = plain_key();
    k.texture_enabled = true;
    k.texture_format = 3;
    k.texture_address = 0x04100000;
    k.texture_buffer_width = 4;
    k.texture_width = 4;
    k.texture_height = 8;
    dx12_cache_texture_key(k);

    dx12_submit_triangles(k, vertices(3)); // no image yet
    EXPECT_EQ(s.vertices[1].uv[0], 2.0f);
    EXPECT_EQ(dx12_ge_status().no_texture_draws, 1u);

    // The hash is set for creating the copy and cleared again before the draw, which still finds
    // the image.
    k.texture_hash = 0x1111;
    // The image takes 4 * 8 texels of four bytes each.
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 8, std::vector<std::uint8_t>(4 * 8 * 4, 0x80)));
    k.texture_hash = 0;
    dx12_submit_triangles(k, vertices(3));
    // Element 4 is vertex 1 of the second draw: u is 2 / 4 and v is 4 / 8, both 0.5.
    EXPECT_EQ(s.vertices[4].uv[0], 0.5f);
    EXPECT_EQ(s.vertices[4].uv[1], 0.5f);
    EXPECT_EQ(dx12_ge_status().no_texture_draws, 1u);

    GeDrawStateKey unsized = k;
    // One unknown dimension is enough to leave u undivided, although the width is still 4.
    unsized.texture_height = 0;
    dx12_submit_triangles(unsized, vertices(3));
    EXPECT_EQ(s.vertices[7].uv[0], 2.0f);

    // A hardware-transform draw without its texture counts each of its GE draws.
    GeDrawStateKey missing = k;
    missing.texture_address = 0x04180000;
    // The copy still carries the hashes cached for the old address, so both are cleared before the
    // key is cached for the new one.
    missing.texture_key_hash = missing.texture_key_hash_copy = 0;
    dx12_cache_texture_key(missing);
    dx12_submit_native_draw(missing, hw_constants(prim_list, 4), vertices(3), {});
    // One from the first draw and four from this one, whose draw id is 4. The draw without a
    // height added nothing, because its texture is there.
    EXPECT_EQ(dx12_ge_status().no_texture_draws, 5u);
}

// Sends good and bad vertex counts through all three entry points. A bad count must leave no batch
// and no change in the counters.
TEST_F(DrawRecording, CountsAndShapesThatAreIgnoredOrRecorded) {
    enum class Path { Triangles, Native, Packed };
    struct Case {
        const char* name;
        Path path;
        // Type 5 is counted like a list: six vertices make 6 / 3 = 2 triangles, where a real fan
        // of six would make 4. The Triangles path takes no constants and so ignores this column.
        std::uint32_t prim_type;
        std::uint32_t count;
        bool recorded;
        std::uint64_t triangles;
    };
    const Case cases[] = {
        {"list of 4 vertices", Path::Triangles, prim_list, 4, false, 0},
        {"list of 3 vertices", Path::Triangles, prim_list, 3, true, 1},
        {"no vertices", Path::Triangles, prim_list, 0, false, 0},
        {"native list of 4", Path::Native, prim_list, 4, false, 0},
        {"native strip of 2", Path::Native, prim_strip, 2, false, 0},
        {"native strip of 3", Path::Native, prim_strip, 3, true, 1},
        {"native strip of 5", Path::Native, prim_strip, 5, true, 3},
        {"native fan drawn as a list of 6", Path::Native, 5, 6, true, 2},
        {"native without vertices", Path::Native, prim_list, 0, false, 0},
        {"packed list of 4", Path::Packed, prim_list, 4, false, 0},
        {"packed strip of 2", Path::Packed, prim_strip, 2, false, 0},
        {"packed strip of 3", Path::Packed, prim_strip, 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are compared with absolute values, so each row must start from zero.
        new_frame();
        bool answer = true;
        switch (c.path) {
        case Path::Triangles:
            dx12_submit_triangles(plain_key(), vertices(c.count));
            break;
        case Path::Native:
            dx12_submit_native_draw(plain_key(), hw_constants(c.prim_type), vertices(c.count), {});
            break;
        case Path::Packed:
            // This is the only entry point that reports whether it recorded the draw; the other
            // two are judged by the batches and counters alone.
            answer = dx12_submit_packed_0115_draw(plain_key(), hw_constants(c.prim_type), packed(c.count), c.count, {});
            EXPECT_EQ(answer, c.recorded);
            break;
        }
        EXPECT_EQ(s.batches.size(), c.recorded ? 1u : 0u);
        const Dx12GeStatus st = dx12_ge_status();
        EXPECT_EQ(st.draws, c.recorded ? 1u : 0u);
        EXPECT_EQ(st.triangles, c.triangles);
        EXPECT_EQ(st.vertices, c.recorded ? c.count : 0u);
        EXPECT_EQ(st.vertex_overflows, 0u); // a bad shape is dropped without a trace
    }
}

// The strip of 5 adds 3 triangles and counts as 4 draws; the packed list adds 1 triangle and
// counts as 1. That gives the totals of 5 draws, 4 triangles and 8 vertices.
TEST_F(DrawRecording, AHardwareDrawCountsEachGeDrawItFolds) {
    dx12_submit_native_draw(plain_key(), hw_constants(prim_strip, 4), vertices(5), {});
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(prim_list, 0), packed(3), 3, {}));
    ASSERT_EQ(s.batches.size(), 2u);
    EXPECT_EQ(s.batches[0].draw_count, 4u);
    EXPECT_EQ(s.batches[1].draw_count, 1u); // draw id 0 counts as one draw
    // Packed vertices have a stream of their own and are counted from its start, so the five
    // vertices of the first draw do not shift this one.
    EXPECT_EQ(s.batches[1].vertex_start, 0u);
    EXPECT_TRUE(s.batches[1].hardware_transform);
    const Dx12GeStatus st = dx12_ge_status();
    EXPECT_EQ(st.draws, 5u);
    EXPECT_EQ(st.hw_transform_draws, 5u);
    EXPECT_EQ(st.triangles, 4u);
    EXPECT_EQ(st.vertices, 8u);
    EXPECT_EQ(st.no_texture_draws, 0u);
}

// Three vertices allow the indices 0 to 2, so an index of 3 is refused. Whatever was appended
// before it was noticed has to be taken back, or later batches would start at the wrong place.
TEST_F(DrawRecording, AnIndexPastTheVerticesDropsTheDrawAndLeavesTheStreamsAsTheyWere) {
    // Something in every stream first, so that "as they were" is not just empty.
    dx12_submit_native_draw(plain_key(), hw_constants(), vertices(3), std::vector<std::uint32_t>{2, 1, 0});
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), packed(3), 3,
                                             std::vector<std::uint32_t>{0, 2, 1}));
    // Makes sure that the overflows counted further down come from the bad draws and not from this
    // setup.
    ASSERT_EQ(dx12_ge_status().vertex_overflows, 0u);
    const std::vector<std::uint8_t> staged = bytes_of(s.vertices);
    const std::vector<std::uint8_t> packed_staged = s.packed_bytes;
    const std::vector<std::uint32_t> indices = s.indices;
    const std::size_t batches = s.batches.size();
    const Dx12GeStatus before = dx12_ge_status();

    // The bad index is the last, after vertices (and indices) of the draw were appended.
    dx12_submit_native_draw(plain_key(), hw_constants(), vertices(3, 10), std::vector<std::uint32_t>{0, 1, 3});
    // Unlike a bad vertex count, a bad index is counted as an overflow.
    EXPECT_EQ(dx12_ge_status().vertex_overflows, 1u);
    EXPECT_FALSE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), packed(3, 50), 3,
                                              std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(dx12_ge_status().vertex_overflows, 2u);

    // Comparing contents and not just sizes also catches a rollback that trims the stream but has
    // overwritten older data.
    EXPECT_EQ(bytes_of(s.vertices), staged);
    EXPECT_EQ(s.packed_bytes, packed_staged);
    EXPECT_EQ(s.indices, indices);
    EXPECT_EQ(s.batches.size(), batches);
    EXPECT_EQ(dx12_ge_status().draws, before.draws);
    EXPECT_EQ(dx12_ge_status().vertices, before.vertices);
}

// The raw size must be exactly ten bytes for each vertex, so three vertices need 30. A mismatch is
// refused without counting an overflow, and bytes staged earlier stay where they are.
TEST_F(DrawRecording, APackedDrawWithTheWrongRawSizeRecordsNothing) {
    struct Case {
        const char* name;
        std::uint32_t count;
        std::size_t bytes;
        // Seven bytes are not a whole number of ten-byte vertices, so the new draw would have no
        // valid start when counted in vertices. It is refused although its own 30 bytes are right.
        std::size_t stray_bytes; // already staged
    };
    const Case cases[] = {
        {"one byte short", 3, 29, 0},
        {"one byte over", 3, 31, 0},
        {"no vertices", 0, 0, 0},
        {"no vertices but bytes", 0, 10, 0},
        {"staged packed bytes not whole vertices", 3, 30, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_frame();
        s.packed_bytes.assign(c.stray_bytes, 0xEE);
        std::vector<std::uint8_t> raw(c.bytes, 0x11);
        EXPECT_FALSE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), raw, c.count, {}));
        EXPECT_TRUE(s.batches.empty());
        EXPECT_EQ(s.packed_bytes.size(), c.stray_bytes);
        const Dx12GeStatus st = dx12_ge_status();
        EXPECT_EQ(st.draws, 0u);
        EXPECT_EQ(st.vertex_overflows, 0u);
    }
}

TEST_F(DrawRecording, APackedDrawIsExpandedThroughItsIndicesWithoutTheSwitch) {
    NEEDS_INDEXED_DRAW(false);
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), packed(3), 3, {}));
    const std::vector<std::uint8_t> raw = packed(4, 100);
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), raw, 4,
                                             std::vector<std::uint32_t>{3, 0, 1, 1, 2, 3}));
    std::vector<std::uint8_t> want = packed(3);
    // Builds the expected stream by hand: the first draw's three vertices, then ten raw bytes for
    // each index in order.
    for (const std::uint32_t i : {3, 0, 1, 1, 2, 3}) {
        want.insert(want.end(), raw.begin() + i * 10, raw.begin() + i * 10 + 10);
    }
    EXPECT_EQ(s.packed_bytes, want);
    EXPECT_TRUE(s.indices.empty());
    // With merging on this is the joined batch, start 0 and count 9; with merging off it is the
    // second one, start 3 and count 6. The sum checked below is 9 either way.
    const Dx12DrawBatch& last = s.batches.back();
    EXPECT_FALSE(last.indexed);
    EXPECT_TRUE(last.packed);
    EXPECT_EQ(last.vertex_start + last.vertex_count, 9u); // counted in packed vertices
    EXPECT_EQ(dx12_ge_status().triangles, 3u);
}

TEST_F(DrawRecording, APackedDrawKeepsItsIndicesWithTheSwitch) {
    NEEDS_INDEXED_DRAW(true);
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), packed(3), 3, {}));
    const std::vector<std::uint32_t> indices{3, 0, 1, 1, 2, 3};
    ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(prim_strip), packed(4, 30), 4, indices));
    EXPECT_EQ(s.packed_bytes, packed(7));
    // The indices are stored as given, because they count from this batch's own first vertex at 3.
    // Only a merge rebases them.
    EXPECT_EQ(s.indices, indices);
    ASSERT_EQ(s.batches.size(), 2u); // an indexed batch never joins a non-indexed one
    const Dx12DrawBatch& b = s.batches[1];
    EXPECT_TRUE(b.indexed && b.packed);
    EXPECT_EQ(b.vertex_start, 3u);
    EXPECT_EQ(b.vertex_count, 4u);
    EXPECT_EQ(b.index_count, 6u);
    // The strip's triangles come from its indices, 6 - 2 = 4, not from its four vertices, which
    // would give 2.
    EXPECT_EQ(dx12_ge_status().triangles, 1u + 4u);
}

// 621,376 triangles (36 bytes a vertex) and 24 packed vertices (10 bytes each) fill the frame to exactly 64 MiB with
// the 16 bytes of slack; one more packed vertex or one more triangle does not fit.
TEST_F(DrawRecording, TheFrameBudgetHoldsExactly64MiBWithItsSixteenBytes) {
    constexpr std::uint32_t triangles = 621376;
    // Worked out: 621,376 * 3 * 36 = 67,108,608, and 240 + 16 more make 67,108,864. Widening the
    // first factor keeps the product in 64 bits.
    static_assert(std::uint64_t{triangles} * 3 * 36 + 24 * 10 + 16 == 64ull << 20);
    const std::vector<GpuVertex> more = vertices((triangles + 1) * 3);
    // A view of all but the last triangle of the larger vector, so the big array is built only
    // once. It is valid only as long as that vector is.
    const std::span<const GpuVertex> fill = std::span(more).first(triangles * 3);
    struct Case {
        const char* name;
        // Chooses which entry point meets the limit. The budget is one sum over all streams, so
        // each of them has to take the other's bytes into account.
        bool packed_first;
        std::uint32_t packed_vertices;
        std::span<const GpuVertex> triangle_vertices;
        bool fits;
    };
    const Case cases[] = {
        {"packed last, exact", false, 24, fill, true},
        {"packed last, one vertex over", false, 25, fill, false},
        {"triangles last, exact", true, 24, fill, true},
        {"triangles last, one triangle over", true, 24, more, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_frame();
        const std::vector<std::uint8_t> raw = packed(c.packed_vertices);
        // Strips are used because 25 vertices are not a multiple of three. As a list they would be
        // dropped for their shape, and the budget would never be tested.
        const GeDrawConstants strip = hw_constants(prim_strip);
        if (c.packed_first) {
            ASSERT_TRUE(dx12_submit_packed_0115_draw(plain_key(), strip, raw, c.packed_vertices, {}));
            dx12_submit_triangles(plain_key(), c.triangle_vertices);
        } else {
            dx12_submit_triangles(plain_key(), c.triangle_vertices);
            // The large draw must fit by itself; otherwise the refusal expected next would prove
            // nothing about the packed draw.
            ASSERT_EQ(s.batches.size(), 1u);
            EXPECT_EQ(dx12_submit_packed_0115_draw(plain_key(), strip, raw, c.packed_vertices, {}), c.fits);
        }
        EXPECT_EQ(s.batches.size(), c.fits ? 2u : 1u);
        EXPECT_EQ(dx12_ge_status().vertex_overflows, c.fits ? 0u : 1u);
        EXPECT_EQ(dx12_ge_status().draws, c.fits ? 2u : 1u);
        const std::uint64_t staged =
            s.vertices.size() * 36 + s.packed_bytes.size() + s.indices.size() * 4 + frame_budget_slack;
        // A refused draw adds no bytes, so the sum then stays below the limit. Equality is
        // expected exactly for the rows that fit.
        EXPECT_EQ(staged == (64ull << 20), c.fits);
    }
}

// One draw already recorded (p) and a new one (n) that would merge; each row breaks one rule, in the order they are
// tested, or shows a difference that a merge allows. With the merge switch off no row merges.
TEST_F(DrawRecording, EachMergeConditionFailingKeepsTwoBatches) {
    using Edit = std::function<void(Dx12DrawBatch& p, Dx12DrawBatch& n)>;
    // Gives each batch three of the six planted indices: the first takes elements 0 to 2, the
    // second 3 to 5.
    const auto indexed = [](Dx12DrawBatch& p, Dx12DrawBatch& n) {
        p.indexed = n.indexed = true;
        p.index_count = n.index_count = 3;
        n.index_start = 3;
    };
    // Both batches get the same list constants, so a row that uses this fails only through what it
    // changes afterwards.
    const auto hardware = [](Dx12DrawBatch& p, Dx12DrawBatch& n) {
        p.hardware_transform = n.hardware_transform = true;
        p.constants = n.constants = hw_constants();
    };
    const auto textured = [](Dx12DrawBatch& p, Dx12DrawBatch& n) {
        p.key.texture_enabled = n.key.texture_enabled = true;
        p.key.texture_key_hash = n.key.texture_key_hash = 0xAB;
    };
    // With both factors set to 10 the fixed colours take part in the comparison. The second colour
    // is the 24-bit complement of the first, so 0x404040 gives 0xBFBFBF. Bits above the 24 do not
    // reach it.
    const auto blend_factor = [](GeDrawStateKey& k, std::uint32_t a) {
        k.blend_enabled = true;
        k.blend_src = k.blend_dst = 10;
        k.blend_fixed_a = a;
        k.blend_fixed_b = 0xFFFFFF - (a & 0xFFFFFF);
    };
    struct Case {
        const char* name;
        // Runs on both batches before either is recorded, and may also change the index stream.
        Edit edit;
        bool merges;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"identical neighbours", [](Dx12DrawBatch&, Dx12DrawBatch&) {}, true},
        {"2: the first samples a target", [](Dx12DrawBatch& p, Dx12DrawBatch&) { p.samples_target = true; }, false},
        {"2: the second samples a target", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.samples_target = true; }, false},
        {"3: indexed and not", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.indexed = true; }, false},
        {"3: packed and not", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.packed = true; }, false},
        {"4: a gap in the vertices", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.vertex_start = 4; }, false},
        {"4: a gap in the indices",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             indexed(p, n);
             // The first batch now ends at element 2 while the second starts at 3, so one index
             // lies between them.
             p.index_count = 2;
         },
         false},
        {"indexed neighbours", [&](Dx12DrawBatch& p, Dx12DrawBatch& n) { indexed(p, n); }, true},
        {"5: another target",
         [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.framebuffer_address = 0x04088000; }, false},
        {"5: the same target by other low bits and mirror",
         [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.framebuffer_address = 0x4400000C; }, true},
        {"6: transformed and not", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.hardware_transform = true; }, false},
        {"6: the first a strip",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             hardware(p, n);
             // Both are strips with equal constants, yet they stay apart: run together, they would
             // draw extra triangles across the seam.
             p.constants.prim_type = n.constants.prim_type = prim_strip;
         },
         false},
        {"transformed lists with equal constants but their draw ids",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             hardware(p, n);
             // The draw id and the staged count differ from draw to draw and are not part of the
             // transform comparison, so they must not prevent a merge.
             n.constants.draw_id = 7;
             n.constants.staged_count = 9;
         },
         true},
        {"7: another depth test", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.depth_test_enabled = true; }, false},
        {"8: textured and not", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.texture_enabled = true; }, false},
        {"8: another texture key",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             textured(p, n);
             n.key.texture_key_hash = 0xAC;
         },
         false},
        {"one texture", [&](Dx12DrawBatch& p, Dx12DrawBatch& n) { textured(p, n); }, true},
        {"9: another scissor", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.scissor_y1 = 1; }, false},
        {"10: another blend factor",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             blend_factor(p.key, 0x404040);
             blend_factor(n.key, 0x202020);
         },
         false},
        {"a blend factor differing above its 24 bits",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             // 0x404040 and 0x7F404040 share their low 24 bits, and the second colours come out
             // equal, so the blend factor is the same.
             blend_factor(p.key, 0x404040);
             blend_factor(n.key, 0x7F404040);
         },
         true},
        {"a fixed colour that alpha blending does not use",
         [](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             p.key.blend_enabled = n.key.blend_enabled = true;
             p.key.blend_src = n.key.blend_src = 2;
             p.key.blend_dst = n.key.blend_dst = 3;
             // Only the second batch gets this colour. With source 2 and destination 3 it has no
             // effect on the result, so the difference is ignored.
             n.key.blend_fixed_a = 0x123456;
         },
         true},
        {"11: another alpha reference", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.alpha_ref = 0x80; }, false},
        {"12: mipmapped and not", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.mipmapped = true; }, false},
        {"12: another mip filter", [](Dx12DrawBatch&, Dx12DrawBatch& n) { n.key.mip_linear = true; }, false},
        {"13: another transform",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             hardware(p, n);
             n.constants.transform[12] = 0.5f;
         },
         false},
        {"13: a NaN in both transforms",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             hardware(p, n);
             // A NaN is not equal to itself, so even identical constants count as different and
             // the batches stay apart.
             p.constants.fog[0] = n.constants.fog[0] = nan;
         },
         false},
        {"14: vertex counts past 32 bits",
         [](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             // 0xFFFFFFF0 + 0x10 is 2 to the power 32, one more than a 32-bit count can hold.
             p.vertex_count = 0xFFFFFFF0u;
             n.vertex_start = 0xFFFFFFF0u;
             n.vertex_count = 0x10;
         },
         false},
        {"vertex counts that just fit",
         [](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             p.vertex_count = 0xFFFFFFF0u;
             n.vertex_start = 0xFFFFFFF0u;
             // The sum is 0xFFFFFFFF, the largest count that still fits.
             n.vertex_count = 0xF;
         },
         true},
        {"index counts past 32 bits",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             indexed(p, n);
             // Adding the second batch's 3 indices to 0xFFFFFFFE passes 32 bits, although the two
             // ranges are adjacent.
             p.index_count = 0xFFFFFFFEu;
             n.index_start = 0xFFFFFFFEu;
         },
         false},
        {"indices beyond the index stream",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             indexed(p, n);
             // The range would run from 3 to 7, but the stream holds six indices, so there is
             // nothing valid to rebase at its end.
             n.index_count = 4;
         },
         false},
        {"an index that would pass 32 bits when rebased",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             indexed(p, n);
             // Element 4 is the second index of the new batch. Rebasing adds the first batch's 3
             // vertices, and 0xFFFFFFFD + 3 no longer fits in 32 bits.
             dx12_ge_state().indices[4] = 0xFFFFFFFDu;
         },
         false},
        {"the highest index that can be rebased",
         [&](Dx12DrawBatch& p, Dx12DrawBatch& n) {
             indexed(p, n);
             // 0xFFFFFFFC + 3 is 0xFFFFFFFF, which just fits.
             dx12_ge_state().indices[4] = 0xFFFFFFFCu;
         },
         true},
    };
    const bool merge_on = dx12_batch_merge_enabled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_frame();
        // Set again for each row, before the edit, because a merge rewrites indices in place and
        // some edits change them.
        s.indices = {0, 1, 2, 0, 1, 2};
        Dx12DrawBatch p;
        p.key = plain_key();
        p.vertex_count = 3;
        p.draw_count = 1;
        p.constants = hw_constants();
        // Copied before the starts are moved, so without an edit the two batches differ only in
        // vertex start and draw count.
        Dx12DrawBatch n = p;
        n.vertex_start = 3;
        // Different from the first batch's 1, so the merged total of 3 can only be the sum of
        // both.
        n.draw_count = 2;
        c.edit(p, n);
        // Taken after the edit, so that a change made by the row itself is not mistaken for a
        // rebase.
        const std::vector<std::uint32_t> indices = s.indices;

        dx12_record_batch(p);
        ASSERT_EQ(s.batches.size(), 1u); // the frame's first batch is appended as it is
        dx12_record_batch(n);
        const bool merged = c.merges && merge_on;
        ASSERT_EQ(s.batches.size(), merged ? 1u : 2u);
        const Dx12DrawBatch& first = s.batches[0];
        if (merged) {
            EXPECT_EQ(first.vertex_count, p.vertex_count + n.vertex_count);
            EXPECT_EQ(first.draw_count, 3u);
            // For batches without indices the count must stay as it was.
            EXPECT_EQ(first.index_count, p.indexed ? p.index_count + n.index_count : p.index_count);
        } else {
            // A refused merge must leave the earlier batch untouched and append the new one with
            // its own start and draw count.
            EXPECT_EQ(first.vertex_count, p.vertex_count);
            EXPECT_EQ(first.draw_count, 1u);
            EXPECT_EQ(s.batches[1].vertex_start, n.vertex_start);
            EXPECT_EQ(s.batches[1].draw_count, 2u);
            EXPECT_EQ(s.indices, indices); // no index rewritten
        }
    }
}

// Each row changes one thing in a copy and compares. Values decide, not bytes: negative zero
// equals zero, while a NaN makes even two identical records unequal.
TEST(DrawTransformsEqual, EveryComparedFieldAndNaN) {
    using Edit = std::function<void(GeDrawConstants&)>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Edit edit;
        bool in_both; // the edit is made to both records
        bool equal;
    };
    const Case cases[] = {
        {"unchanged", [](GeDrawConstants&) {}, false, true},
        {"transform", [](GeDrawConstants& c) { c.transform[15] = 2; }, false, false},
        {"eye depth row", [](GeDrawConstants& c) { c.eye_depth_row[3] = 1; }, false, false},
        {"viewport scale", [](GeDrawConstants& c) { c.viewport_scale[2] = 1; }, false, false},
        {"viewport centre", [](GeDrawConstants& c) { c.viewport_center[0] = 1; }, false, false},
        {"screen offset", [](GeDrawConstants& c) { c.screen_offset[1] = 1; }, false, false},
        {"texture scale", [](GeDrawConstants& c) { c.texture_scale[0] = 2; }, false, false},
        {"texture offset", [](GeDrawConstants& c) { c.texture_offset[1] = 1; }, false, false},
        {"fog", [](GeDrawConstants& c) { c.fog[1] = 1; }, false, false},
        {"colour scale", [](GeDrawConstants& c) { c.color_scale[3] = 0.5f; }, false, false},
        {"colour add", [](GeDrawConstants& c) { c.color_add[0] = 0.5f; }, false, false},
        {"clip", [](GeDrawConstants& c) { c.clip_enabled = true; }, false, false},
        {"cull", [](GeDrawConstants& c) { c.hw_cull = true; }, false, false},
        {"cull direction", [](GeDrawConstants& c) { c.cull_direction = true; }, false, false},
        {"primitive", [](GeDrawConstants& c) { c.prim_type = prim_strip; }, false, false},
        {"lighting folded", [](GeDrawConstants& c) { c.lighting_folded = true; }, false, false},
        {"the same NaN in both", [&](GeDrawConstants& c) { c.transform[5] = nan; }, true, false},
        {"negative zero", [](GeDrawConstants& c) { c.texture_offset[0] = -0.0f; }, false, true},
        {"draw id and the counts after it",
         [](GeDrawConstants& c) {
             // These three fields are left out of the comparison, which lets draws with different
             // ids and counts merge.
             c.draw_id = 9;
             c.staged_count = 3;
             c.excess_count = 1;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeDrawConstants a = hw_constants();
        GeDrawConstants b = a;
        c.edit(b);
        if (c.in_both) {
            c.edit(a);
        }
        EXPECT_EQ(draw_transforms_equal(a, b), c.equal);
        // The answer must not depend on which record comes first.
        EXPECT_EQ(draw_transforms_equal(b, a), c.equal);
    }
}

// Uses the base fixture, which leaves the renderer uninitialized. The draws are well formed, so
// the inactive state is the only reason for them to be ignored.
TEST_F(Dx12Test, AnInactiveRendererRecordsNothing) {
    Dx12GeState& s = dx12_ge_state();
    // Guards the premise: with an active backend the checks below would fail for a different
    // reason.
    ASSERT_EQ(s.backend_mode, 0);
    dx12_submit_triangles(plain_key(), vertices(3));
    dx12_submit_native_draw(plain_key(), hw_constants(), vertices(3), {});
    EXPECT_FALSE(dx12_submit_packed_0115_draw(plain_key(), hw_constants(), packed(3), 3, {}));
    EXPECT_TRUE(s.vertices.empty() && s.packed_bytes.empty() && s.batches.empty());
    EXPECT_EQ(dx12_ge_status().draws, 0u);
    // Draws ignored in this state are not reported as overflows either.
    EXPECT_EQ(dx12_ge_status().vertex_overflows, 0u);
}

// The setting functions read the environment on each call, so one process can go through all the
// values. The two switches differ only when unset: merging is then on and indexed drawing off.
TEST(DrawRecordingSwitches, MergeAndIndexedDraw) {
    struct Case {
        std::optional<std::string> value;
        bool merge;
        bool indexed;
    };
    const Case cases[] = {
        {std::nullopt, true, false}, {"", false, false},    {"0", false, false},    {"off", false, false},
        {"OFF", false, false},       {"false", false, false}, {"FALSE", false, false}, {"Off", true, true},
        {"00", true, true},          {"1", true, true},       {"yes", true, true},
    };
    for (const Case& c : cases) {
        if (c.value && c.value->empty() && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        const std::string shown = c.value.value_or("(unset)");
        {
            // The inner block ends this variable's setting before the second switch is tested.
            orvix::test::ScopedEnv env("ORVIX_DX12_BATCH_MERGE", c.value);
            EXPECT_EQ(dx12_batch_merge_setting(), c.merge) << shown;
        }
        orvix::test::ScopedEnv env("ORVIX_DX12_NATIVE_INDEXED_DRAW", c.value);
        EXPECT_EQ(dx12_native_indexed_draw_setting(), c.indexed) << shown;
    }
}

// The enabled getters read their variable once and keep the answer for the life of the process,
// while the setting functions follow later changes.
TEST(DrawRecordingSwitches, GettersKeepTheirFirstValue) {
    struct Getter {
        const char* name;
        bool (*getter)();
        bool (*setting)();
    };
    const Getter getters[] = {
        {"ORVIX_DX12_BATCH_MERGE", dx12_batch_merge_enabled, dx12_batch_merge_setting},
        {"ORVIX_DX12_NATIVE_INDEXED_DRAW", dx12_native_indexed_draw_enabled, dx12_native_indexed_draw_setting},
    };
    for (const Getter& g : getters) {
        // The value may have been read by an earlier test already; the check works the same
        // whether this call is the first or not.
        const bool first = g.getter();
        EXPECT_EQ(first, g.setting()) << g.name;
        // Sets the opposite of the kept value: "off" when the switch is on, "1" when it is off.
        orvix::test::ScopedEnv env(g.name, first ? "off" : "1");
        // Shows that the environment really says something else now; without this the next check
        // could pass without proving anything.
        EXPECT_NE(g.setting(), first) << g.name;
        EXPECT_EQ(g.getter(), first) << g.name << " was read again";
    }
}

} // namespace
} // namespace mox::test
