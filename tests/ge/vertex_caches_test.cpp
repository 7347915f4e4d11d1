// The per-thread vertex and index remap caches: the hashes, the keys of contiguous and sparse draws, reuse and
// misses, the vertex limit and the budget, the material colour of colourless vertices, the remap cache's minimum
// count and capacity. Each test runs on a thread of its own, so that it starts with empty caches.
#include "ge/decode_ring.h"
#include "ge/draw_path_switches.h"
#include "ge/vertex_caches.h"
#include "tests/ge/recording_renderer.h"
#include "tests/ge/staging_fixture.h"

#include <cstdint>
#include <vector>

namespace mox::test {
namespace {

// Drives the vertex and index remap caches from outside and judges them by hits, misses and
// running totals. Most vertex tests write guest RAM and registers first, then build a key that
// sums up that state, look it up, stage the vertices on a miss and store the list under the key.
// The order matters: a key describes memory as it was when built, so it has to be built again
// after a write. The budget and thread tests fill in their keys by hand, and the remap tests pass
// the key parts straight to store and lookup.
constexpr std::uint32_t float_position = 3 << 7;
constexpr std::uint32_t s16_position = 2 << 7;
// Combined by OR with a position format. With float positions a vertex takes 16 bytes: the colour
// at offset 0, then x, y and z from offset 4.
constexpr std::uint32_t color_8888 = 7 << 2;

// Adds short ways to build both forms of key and to stage a draw from the fixture's memory and
// registers. The keys read the current registers, so a test can change the material between two
// calls and compare the results.
class VertexCaches : public StagingFixture {
protected:
    VertexCacheKey contiguous_key(std::uint32_t word, std::uint32_t count, std::uint32_t base = 0) {
        const GeVertexLayout l = layout_of(word);
        const std::uint32_t start = vertex_area + base * l.vertex_size;
        VertexCacheKey key;
        // The table address and the base go in separately, while the host view already starts at
        // the first vertex used. View and length have to describe the same bytes: 300 vertices of
        // 16 bytes give 4,800.
        build_vertex_cache_key(key, memory, vertex_area, base, true,
                               memory.host_pointer(start, std::uint64_t{count} * l.vertex_size),
                               std::uint64_t{count} * l.vertex_size, {}, l, count, registers);
        return key;
    }
    // Builds the key of a draw that uses scattered vertices. There is no host view and the length
    // is 0, so the bytes have to come through guest memory, one listed index at a time. The count
    // is the number of distinct indices, not of indices drawn.
    VertexCacheKey sparse_key(std::uint32_t word, const std::vector<std::uint32_t>& distinct,
                              std::uint32_t address = vertex_area) {
        VertexCacheKey key;
        build_vertex_cache_key(key, memory, address, 0, false, nullptr, 0, distinct, layout_of(word),
                               static_cast<std::uint32_t>(distinct.size()), registers);
        return key;
    }
    std::vector<GpuVertex> staged(std::uint32_t word, std::uint32_t count) {
        GeDecodeJob job = job_for(word, count);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function. After a failure the list is still returned, as the job left it.
        EXPECT_TRUE(stage(job)) << job.error;
        return job.staged;
    }
};

TEST(VertexHash, BytesAndIndices) {
    std::uint8_t bytes[11];
    for (std::uint8_t i = 0; i < 11; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    // One whole word, then three bytes padded and marked with their count.
    EXPECT_EQ(vertex_hash_bytes(vertex_hash_seed, bytes, 11), 0x96C9C346EFC4816Dull);
    // With no bytes the seed comes back unchanged, so an empty range adds nothing to a chained
    // hash.
    EXPECT_EQ(vertex_hash_bytes(vertex_hash_seed, bytes, 0), vertex_hash_seed);
    // 70000 does not fit in 16 bits; cut down it would be 4464. The expected value therefore also
    // holds the hash to full 32-bit indices.
    const std::uint32_t indices[] = {5, 0, 70000};
    EXPECT_EQ(index_list_hash(indices), 0x41AFBF0234E1368Eull);
}

TEST_F(VertexCaches, ThreeHundredVerticesReusedUntilOneByteChanges) {
    // With the switch off, the builder itself refuses by leaving the key invalid, and the rest of
    // the test has nothing to check.
    if (!vertex_cache_enabled()) {
        EXPECT_FALSE(contiguous_key(float_position | color_8888, 300).valid);
        return;
    }
    for (std::uint32_t i = 0; i < 300; ++i) {
        // The low bits of each colour carry the vertex number, so a staged vertex can be told from
        // its neighbours: vertex 299 is 0x12B and comes back as 0xFF00012B.
        put32(vertex_area + 16 * i, {0xFF000000u | i});
        putf(vertex_area + 16 * i + 4, {static_cast<float>(i), 1, 2});
    }
    on_fresh_thread([&] {
        const VertexCacheKey key = contiguous_key(float_position | color_8888, 300);
        ASSERT_TRUE(key.valid);
        EXPECT_EQ(key.start_address, vertex_area);
        EXPECT_EQ(key.vertex_count, 300u);
        EXPECT_EQ(key.vertex_size, 16u);
        std::vector<GpuVertex> out;
        EXPECT_FALSE(lookup_vertex_cache(key, out));
        const std::vector<GpuVertex> first = staged(float_position | color_8888, 300);
        store_vertex_cache(key, first);
        EXPECT_EQ(vertex_cache_total(), 300u);

        // The next frame, same bytes: the staged list comes back.
        const VertexCacheKey again = contiguous_key(float_position | color_8888, 300);
        EXPECT_EQ(again.data_hash, key.data_hash);
        ASSERT_TRUE(lookup_vertex_cache(again, out));
        ASSERT_EQ(out.size(), 300u);
        EXPECT_EQ(out[299].x, 299.0f);
        EXPECT_EQ(out[299].color, 0xFF00012Bu);

        // One byte of vertex 150 changes: a miss, and the store replaces the entry.
        memory.write8(vertex_area + 16 * 150 + 1, 0x77);
        const VertexCacheKey changed = contiguous_key(float_position | color_8888, 300);
        ASSERT_TRUE(changed.valid);
        EXPECT_NE(changed.data_hash, key.data_hash);
        EXPECT_FALSE(lookup_vertex_cache(changed, out));
        store_vertex_cache(changed, staged(float_position | color_8888, 300));
        // Still 300 and not 600: the new list took the place of the old one, whose vertices left
        // the total. The old key misses below for the same reason.
        EXPECT_EQ(vertex_cache_total(), 300u);
        EXPECT_TRUE(lookup_vertex_cache(changed, out));
        EXPECT_EQ(out[150].color, 0xFF007796u);
        EXPECT_FALSE(lookup_vertex_cache(key, out));

        // A list that is not exactly the key's count is not stored.
        VertexCacheKey other = changed;
        // One vertex further on, so this key has no entry yet and a hit could only come from the
        // 299-vertex store.
        other.start_address += 16;
        store_vertex_cache(other, std::vector<GpuVertex>(299));
        EXPECT_FALSE(lookup_vertex_cache(other, out));
    });
}

TEST_F(VertexCaches, KeysOfDrawsThatCannotBeCached) {
    // 65,536 vertices can be keyed, 65,537 never.
    EXPECT_EQ(contiguous_key(s16_position, 65536).valid, vertex_cache_enabled());
    EXPECT_FALSE(contiguous_key(s16_position, 65537).valid);
    EXPECT_FALSE(contiguous_key(s16_position, 0).valid);

    const GeVertexLayout l = layout_of(s16_position);
    VertexCacheKey key;
    // The data length must be the vertices' bytes, and there must be a host view.
    build_vertex_cache_key(key, memory, vertex_area, 0, true, memory.host_pointer(vertex_area, 60), 59, {}, l, 10,
                           registers);
    EXPECT_FALSE(key.valid);
    build_vertex_cache_key(key, memory, vertex_area, 0, true, nullptr, 60, {}, l, 10, registers);
    EXPECT_FALSE(key.valid);
    // A start beyond 2^32.
    build_vertex_cache_key(key, memory, 0xFFFFFFF0u, 100, true, memory.host_pointer(vertex_area, 60), 60, {}, l, 10,
                           registers);
    EXPECT_FALSE(key.valid);
    // Sparse: a vertex past the end of RAM, or an address past 2^32.
    EXPECT_FALSE(sparse_key(s16_position, {0, (ram_end - vertex_area) / 6}).valid);
    EXPECT_FALSE(sparse_key(s16_position, {0, 0x30000000}).valid);
    EXPECT_EQ(sparse_key(s16_position, {0, (ram_end - vertex_area) / 6 - 1}).valid, vertex_cache_enabled());
}

TEST_F(VertexCaches, SparseKeysCoverTheIndicesAndTheirBytes) {
    if (!vertex_cache_enabled()) {
        return;
    }
    // Three vertices: (1, 2, 3), (4, 5, 6) and (7, 8, 9). The two keys share vertex 0 and differ
    // in the second one, so both the index hash and the data hash must differ.
    put16(vertex_area, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const VertexCacheKey a = sparse_key(s16_position, {0, 2});
    const VertexCacheKey b = sparse_key(s16_position, {0, 1});
    ASSERT_TRUE(a.valid);
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(a.start_address, vertex_area);
    EXPECT_EQ(a.vertex_count, 2u);
    EXPECT_NE(a.index_hash, b.index_hash);
    EXPECT_NE(a.data_hash, b.data_hash);
    put16(vertex_area + 6, {100}); // vertex 1: only b's bytes
    // The data hash covers only the listed vertices. Changing vertex 1, which lies between 0 and 2
    // in memory, must not cost the draw of 0 and 2 its entry.
    EXPECT_EQ(sparse_key(s16_position, {0, 2}).data_hash, a.data_hash);
    EXPECT_NE(sparse_key(s16_position, {0, 1}).data_hash, b.data_hash);
}

TEST(VertexCache, BudgetEmptiesTheWholeCacheFirst) {
    on_fresh_thread([] {
        // Keys made by hand need no guest memory and are marked valid directly, so this test does
        // not depend on the cache switch. 0x180 with 12 bytes is the three-float position format.
        const auto key_at = [](std::uint32_t start, std::uint32_t count) {
            VertexCacheKey key;
            key.start_address = start;
            key.vertex_type = 0x180;
            key.vertex_size = 12;
            key.vertex_count = count;
            key.index_hash = 1;
            key.data_hash = 7;
            key.valid = true;
            return key;
        };
        std::vector<GpuVertex> out;
        store_vertex_cache(key_at(0x08800000, 250000), std::vector<GpuVertex>(250000));
        EXPECT_EQ(vertex_cache_total(), 250000u);
        // 250,000 + 12,144 is exactly the budget: it fits.
        store_vertex_cache(key_at(0x08900000, 12144), std::vector<GpuVertex>(12144));
        EXPECT_EQ(vertex_cache_total(), 262144u);
        EXPECT_TRUE(lookup_vertex_cache(key_at(0x08800000, 250000), out));
        // One more vertex would pass it: everything goes first.
        store_vertex_cache(key_at(0x08A00000, 1), std::vector<GpuVertex>(1));
        EXPECT_EQ(vertex_cache_total(), 1u);
        EXPECT_FALSE(lookup_vertex_cache(key_at(0x08800000, 250000), out));
        EXPECT_TRUE(lookup_vertex_cache(key_at(0x08A00000, 1), out));
    });
    // The same rule with a larger second list: 250,000 + 20,000 = 270,000 passes 262,144, so the
    // first list goes and only the new 20,000 are counted.
    on_fresh_thread([] {
        VertexCacheKey big;
        big.start_address = 0x08800000;
        big.vertex_count = 250000;
        big.valid = true;
        store_vertex_cache(big, std::vector<GpuVertex>(250000));
        VertexCacheKey more = big;
        more.start_address = 0x08900000;
        more.vertex_count = 20000;
        store_vertex_cache(more, std::vector<GpuVertex>(20000));
        EXPECT_EQ(vertex_cache_total(), 20000u);
        std::vector<GpuVertex> out;
        EXPECT_FALSE(lookup_vertex_cache(big, out));
        EXPECT_TRUE(lookup_vertex_cache(more, out));
    });
}

TEST(VertexCache, EachThreadHasItsOwn) {
    VertexCacheKey key;
    key.start_address = 0x08800000;
    key.vertex_count = 3;
    key.data_hash = 5;
    key.valid = true;
    on_fresh_thread([&] { store_vertex_cache(key, std::vector<GpuVertex>(3)); });
    // The same key, valid and stored a moment ago on another thread, finds nothing here, and the
    // total starts from 0.
    on_fresh_thread([&] {
        std::vector<GpuVertex> out;
        EXPECT_FALSE(lookup_vertex_cache(key, out));
        EXPECT_EQ(vertex_cache_total(), 0u);
    });
}

TEST_F(VertexCaches, AMaterialChangeOnACachedColourlessDrawIsAMiss) {
    if (!vertex_cache_enabled()) {
        return;
    }
    putf(vertex_area, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Register 0x55 gives the low 24 bits of the staged colour and 0x58 the top byte, hence
    // 0x80302010 below.
    registers.words[0x55] = 0x302010;
    registers.words[0x58] = 0x80;
    on_fresh_thread([&] {
        const VertexCacheKey before = contiguous_key(float_position, 3);
        std::vector<GpuVertex> vertices = staged(float_position, 3);
        EXPECT_EQ(vertices[0].color, 0x80302010u);
        store_vertex_cache(before, vertices);

        registers.words[0x55] = 0x605040;
        // The vertex bytes are the same as before. A key made from them alone would hit and bring
        // back the old colour baked into the staged list, so the material has to be part of the
        // data hash.
        const VertexCacheKey after = contiguous_key(float_position, 3);
        std::vector<GpuVertex> out;
        EXPECT_FALSE(lookup_vertex_cache(after, out));
        EXPECT_EQ(staged(float_position, 3)[0].color, 0x80605040u);
        // The alpha register counts as well, even when it changes by a single step.
        registers.words[0x58] = 0x81;
        EXPECT_NE(contiguous_key(float_position, 3).data_hash, after.data_hash);

        // A vertex with its own colour does not stage the material: its key ignores it.
        const VertexCacheKey colored = contiguous_key(float_position | color_8888, 2);
        registers.words[0x55] = 0x123456;
        EXPECT_EQ(contiguous_key(float_position | color_8888, 2).data_hash, colored.data_hash);
    });
}

// Frame after frame through the decode job's run and commit, as the GPU vertex submission keys and looks up each
// draw: an unchanged colourless draw is taken from the cache, and a new material colour reaches the renderer.
TEST_F(VertexCaches, CachedDrawsReachTheRendererWithTheirMaterial) {
    if (!vertex_cache_enabled()) {
        return;
    }
    putf(vertex_area, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    registers.words[0x55] = 0x302010;
    registers.words[0x58] = 0xFF;
    on_fresh_thread([&] {
        RecordingRenderer renderer;
        RecordingRendererScope scope(renderer);
        std::vector<bool> hits;
        // The key is built and looked up before the job runs, and a hit fills the staged list in
        // advance. Nothing here calls the store, so the hits expected below also show that running
        // and committing a missed job leaves its list in the cache.
        const auto frame = [&] {
            GeDecodeJob job = job_for(float_position, 3);
            job.cache_key = contiguous_key(float_position, 3);
            job.cache_hit = lookup_vertex_cache(job.cache_key, job.staged);
            hits.push_back(job.cache_hit);
            ASSERT_TRUE(run_decode_job(job)) << job.error;
            commit_decode_job(job);
        };
        frame();
        frame();
        registers.words[0x55] = 0x605040;
        frame();
        frame();
        // The second frame repeats the first and hits. The new material makes the third miss, and
        // the fourth hits the list staged with the new colour.
        EXPECT_EQ(hits, (std::vector<bool>{false, true, false, true}));
        ASSERT_EQ(renderer.draws.size(), 4u);
        // Either switch can replace the vertex colours, so only the colour check is skipped then;
        // positions and counts still apply.
        const bool overridden = force_white_vertex_enabled() || geometry_debug_colors_enabled();
        const std::uint32_t colors[] = {0xFF302010u, 0xFF302010u, 0xFF605040u, 0xFF605040u};
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(renderer.draws[i].vertices.size(), 3u);
            EXPECT_EQ(renderer.draws[i].vertices[1].x, 1.0f);
            if (!overridden) {
                EXPECT_EQ(renderer.draws[i].vertices[2].color, colors[i]) << "frame " << i;
            }
        }
    });
}

TEST(IndexRemapCache, CountsFromNinetySixAndHoldsAHundredAndTwentyEight) {
    on_fresh_thread([] {
        // Stands for a draw that alternates between vertices 0 and 70000: the distinct list holds
        // the two real indices and the remapped list holds positions in it, 0, 1, 0, 1 and so on.
        const auto lists = [](std::uint32_t count) {
            std::vector<std::uint32_t> distinct{0, 70000};
            std::vector<std::uint32_t> remapped(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                remapped[i] = i % 2;
            }
            return std::make_pair(distinct, remapped);
        };
        std::vector<std::uint32_t> distinct, remapped;
        // The same lists on both sides of the minimum: 95 indices are not kept, 96 are.
        for (const std::uint32_t count : {95u, 96u}) {
            const auto [d, r] = lists(count);
            store_index_remap(0x08900000, 2, count, 42, d, r);
            const bool hit = lookup_index_remap(0x08900000, 2, count, 42, distinct, remapped);
            EXPECT_EQ(hit, count == 96) << count;
            if (hit) {
                EXPECT_EQ(distinct, d);
                EXPECT_EQ(remapped, r);
            }
        }
        // Every part of the key counts.
        EXPECT_FALSE(lookup_index_remap(0x08900000, 2, 96, 43, distinct, remapped));
        EXPECT_FALSE(lookup_index_remap(0x08900000, 3, 96, 42, distinct, remapped));
        EXPECT_FALSE(lookup_index_remap(0x08900004, 2, 96, 42, distinct, remapped));
        // A remapped list of the wrong length is not stored.
        const auto [d, r] = lists(100);
        // The list has 100 entries but the count says 101. Both are above the minimum of 96, so
        // only the mismatch can keep it out.
        store_index_remap(0x08A00000, 2, 101, 1, d, r);
        EXPECT_FALSE(lookup_index_remap(0x08A00000, 2, 101, 1, distinct, remapped));

        // 128 entries fit (the 96-index one is the first); the 129th empties the cache first.
        for (std::uint32_t i = 1; i < 128; ++i) {
            store_index_remap(0x09000000 + 4 * i, 2, 100, i, d, r);
        }
        EXPECT_TRUE(lookup_index_remap(0x08900000, 2, 96, 42, distinct, remapped));
        EXPECT_TRUE(lookup_index_remap(0x09000000 + 4 * 127, 2, 100, 127, distinct, remapped));
        store_index_remap(0x09800000, 2, 100, 9, d, r);
        // Both the oldest and the newest of the earlier entries are gone, so the cache was emptied
        // as a whole and not by dropping one entry.
        EXPECT_FALSE(lookup_index_remap(0x08900000, 2, 96, 42, distinct, remapped));
        EXPECT_FALSE(lookup_index_remap(0x09000000 + 4 * 127, 2, 100, 127, distinct, remapped));
        EXPECT_TRUE(lookup_index_remap(0x09800000, 2, 100, 9, distinct, remapped));
    });
}

} // namespace
} // namespace mox::test
