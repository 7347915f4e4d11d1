// The texture cache, the texture pool and the pending uploads against the recording device: the decode decision,
// image creation and its content check, eviction, SRV slots after the fence, placement and its fallbacks, the
// upload arena and its fallback, and each failure's text with nothing left alive.
#include "dx12/fake/fake_device_api.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_renderer.h"
#include "dx12/ge_state.h"
#include "dx12/pipeline_cache.h"
#include "dx12/texture_cache.h"
#include "dx12/texture_key.h"
#include "dx12/texture_levels.h"
#include "dx12/texture_pool.h"
#include "dx12/texture_upload.h"
#include "shell/config.h"
#include "tests/dx12/texture_state_fixture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace mox::test {
namespace {

// Builds the bytes of a whole level chain with a repeatable pattern. The size must be one
// rgba_level_bytes accepts, because the optional is dereferenced unchecked. With seed 1 the bytes
// run 1, 14, 27 and wrap at index 20 (261 becomes 5). Two different seeds differ in every byte,
// which is how a test makes changed content.
std::vector<std::uint8_t> pixels(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(*rgba_level_bytes(width, height, levels));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    }
    return bytes;
}

class TextureCache : public TextureStateFixture {};

// Walks one key through three frames. A true answer from the refresh check or the lookup means the
// caller has to decode. The frame stamp limits that question to once a frame, the guest hash
// settles it cheaply, and the comparison of decoded pixels in the create call is the last resort.
TEST_F(TextureCache, DecodeDecisionAcrossFrames) {
    Dx12GeState& s = dx12_ge_state();
    GeDrawStateKey k = rgba_texture_key(0x04100000);
    dx12_cache_texture_key(k);
    EXPECT_TRUE(dx12_texture_needs_refresh(k));
    EXPECT_TRUE(dx12_texture_lookup_for_draw(k));
    k.texture_hash = 0x1111;
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 4, pixels(4, 4, 1, 1)));
    EXPECT_EQ(s.status.texture_uploads, 1u);
    // The upload is only queued under its key hash here, so the entry counts as ready before any
    // copy has been recorded.
    EXPECT_EQ(s.pending_uploads, std::vector<std::uint64_t>{k.texture_key_hash});
    // Later draws of the frame carry no hash and never ask for a decode.
    k.texture_hash = 0;
    EXPECT_FALSE(dx12_texture_needs_refresh(k));
    EXPECT_FALSE(dx12_texture_lookup_for_draw(k));
    EXPECT_TRUE(dx12_texture_ready_for_draw(k));
    // A new frame makes the entry's stamp old, so the guest bytes have to be hashed again even
    // though the image is still cached.
    ++s.frame_stamp;
    EXPECT_TRUE(dx12_texture_needs_refresh(k));
    k.texture_hash = 0x1111; // the same guest bytes
    EXPECT_FALSE(dx12_texture_lookup_for_draw(k));
    EXPECT_FALSE(dx12_texture_needs_refresh(k)); // stamped by the lookup
    ++s.frame_stamp;
    k.texture_hash = 0x2222; // changed guest bytes, same decoded pixels: a hit, no upload
    EXPECT_TRUE(dx12_texture_lookup_for_draw(k));
    const std::size_t placed = fake.count("CreatePlacedResource");
    // The pixels equal the cached ones, so the call succeeds as a hit and places no new resource.
    // It still stores 0x2222 as the entry's hash; otherwise the lookup below would ask for a
    // decode again.
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 4, pixels(4, 4, 1, 1)));
    EXPECT_EQ(s.status.texture_hits, 1u);
    EXPECT_EQ(fake.count("CreatePlacedResource"), placed);
    k.texture_hash = 0x2222;
    EXPECT_FALSE(dx12_texture_lookup_for_draw(k)); // the entry's reference is the new hash
    // Keys that differ only in the texture function or the hash share the entry.
    GeDrawStateKey other = k;
    // The key hash is stored in the struct, so each edit needs a new dx12_cache_texture_key call.
    // Without it the lookup would use the hash copied from k and the comparison would prove
    // nothing.
    other.texture_function = 2;
    other.texture_hash = 0;
    dx12_cache_texture_key(other);
    EXPECT_EQ(find_cached_texture(other.texture_key_hash), find_cached_texture(k.texture_key_hash));
    // The palette hash is part of the key, so the same address with another palette is a different
    // texture and finds no entry.
    other.clut_hash = 5;
    dx12_cache_texture_key(other);
    EXPECT_EQ(find_cached_texture(other.texture_key_hash), nullptr);
}

TEST_F(TextureCache, InactiveRendererAnswersFalse) {
    Dx12GeState& s = dx12_ge_state();
    s.backend_mode = 0;
    const GeDrawStateKey k = rgba_texture_key(0x04100000);
    EXPECT_FALSE(dx12_texture_needs_refresh(k));
    EXPECT_FALSE(dx12_texture_lookup_for_draw(k));
    EXPECT_FALSE(dx12_texture_ready_for_draw(k));
    EXPECT_FALSE(dx12_create_texture_copy(k, 4, 4, pixels(4, 4, 1, 1)));
    EXPECT_EQ(dx12_hud_params_for_draw(k), Dx12HudParams{});
    s.backend_mode = 1;
}

TEST_F(TextureCache, BadSizesCreateNothing) {
    const GeDrawStateKey k = rgba_texture_key(0x04100000, 16, 16);
    // A 16 x 16 image has five levels (16, 8, 4, 2, 1), which is 4 * (256 + 64 + 16 + 4 + 1) =
    // 1364 bytes; this one has 1363.
    std::vector<std::uint8_t> short_by_one = pixels(16, 16, 5, 0);
    short_by_one.pop_back();
    fake.clear_calls();
    // The data is sized for the same nine levels, so it is the level count that is refused and not
    // a mismatch in bytes.
    EXPECT_FALSE(dx12_create_texture_move(k, 16, 16, 9, pixels(16, 16, 9, 0)));
    EXPECT_FALSE(dx12_create_texture_move(k, 16, 16, 5, std::move(short_by_one)));
    EXPECT_FALSE(dx12_create_texture_move(k, 16, 16, 0, {}));
    EXPECT_FALSE(dx12_create_texture_move(k, 0, 16, 1, {}));
    EXPECT_FALSE(dx12_create_texture_copy(k, 16, 16, {}));
    GeDrawStateKey untextured = k;
    untextured.texture_enabled = false;
    EXPECT_FALSE(dx12_create_texture_copy(untextured, 16, 16, pixels(16, 16, 1, 0)));
    EXPECT_TRUE(dx12_ge_state().texture_cache.empty());
    // No recorded call means that the arguments are rejected before the device is touched, so
    // there is nothing to undo.
    EXPECT_TRUE(fake.calls.empty());
    // The same key and size with all 1364 bytes succeeds, which shows that the refusals above came
    // from the altered arguments.
    EXPECT_TRUE(dx12_create_texture_move(k, 16, 16, 5, pixels(16, 16, 5, 0)));
}

TEST_F(TextureCache, ReplacedImageFreesItsSlotAfterTheLargerFence) {
    Dx12GeState& s = dx12_ge_state();
    const GeDrawStateKey k = rgba_texture_key(0x04100000);
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 4, pixels(4, 4, 1, 1)));
    const TextureCacheEntry* first = find_cached_texture(dx12_texture_key_hash(k));
    // Slot and resource are read out now because the replacement below changes the cache entry,
    // and the pointer is not used after it.
    const std::uint32_t old_slot = first->srv_slot;
    const std::uintptr_t old_resource = first->resource.get().value;
    // The two frame slots wait for fences 5 and 6 and only 5 has passed, so a frame that may still
    // read the old image is in flight.
    s.frame_slots[0].fence_value = 5;
    s.frame_slots[1].fence_value = 6;
    set_fence_completed(5);
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 4, pixels(4, 4, 1, 2))); // new pixels replace the image
    const TextureCacheEntry* second = find_cached_texture(dx12_texture_key_hash(k));
    EXPECT_NE(second->srv_slot, old_slot);
    EXPECT_EQ(s.srv_releases.size(), 1u);
    EXPECT_EQ(s.srv_releases[0].slot, old_slot);
    // The release carries the larger of the two fence values; with 5 the descriptor could be
    // overwritten while the frame behind fence 6 still uses it.
    EXPECT_EQ(s.srv_releases[0].fence_value, 6u);
    // The old image lives on in both frame slots until their fences pass.
    EXPECT_NE(fake.object(old_resource), nullptr);
    EXPECT_EQ(s.frame_slots[0].retired_placements.size(), 1u);
    EXPECT_EQ(s.frame_slots[1].retired_resources.size(), 1u);
    // This call takes a fresh slot for good. Once the fence reaches 6, the next call prefers the
    // released slot to another fresh one.
    EXPECT_EQ(allocate_srv_slot(), second->srv_slot + 1); // the fence is still at 5
    set_fence_completed(6);
    EXPECT_EQ(allocate_srv_slot(), old_slot);
    // Clears by hand what the frame slots hold. The image dies only when the last of these
    // references is gone.
    for (Dx12FrameSlot& slot : s.frame_slots) {
        slot.retired_resources.clear();
        slot.retired_placements.clear();
    }
    EXPECT_EQ(fake.object(old_resource), nullptr);
}

// An image used in the current frame can't be evicted, so a cache filled within one frame refuses
// the next image instead of dropping one that a recorded draw may need.
TEST_F(TextureCache, FullCacheRefusesThenEvictsTheOldestNextFrame) {
    Dx12GeState& s = dx12_ge_state();
    get_config().Rendering.TextureCacheEntries = 256;
    // The addresses lie 0x100 apart, so each image gets its own key and entry.
    for (std::uint32_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04100000 + 0x100 * i), 4, 4, pixels(4, 4, 1, 0)));
    }
    const GeDrawStateKey extra = rgba_texture_key(0x04200000);
    EXPECT_FALSE(dx12_create_texture_copy(extra, 4, 4, pixels(4, 4, 1, 0)));
    EXPECT_EQ(s.texture_cache.size(), 256u);
    ++s.frame_stamp; // every image but number 7 is drawn in frame 2
    for (std::uint32_t i = 0; i < 256; ++i) {
        if (i != 7) {
            // The ready check also stamps the entry as used in this frame, which leaves image 7
            // with the oldest stamp.
            ASSERT_TRUE(dx12_texture_ready_for_draw(rgba_texture_key(0x04100000 + 0x100 * i)));
        }
    }
    ++s.frame_stamp;
    EXPECT_TRUE(dx12_create_texture_copy(extra, 4, 4, pixels(4, 4, 1, 0)));
    EXPECT_EQ(s.texture_cache.size(), 256u);
    // 0x700 is 7 * 0x100, the image that was skipped above. Its neighbour at 0x600 was drawn later
    // and stays.
    EXPECT_EQ(find_cached_texture(dx12_texture_key_hash(rgba_texture_key(0x04100000 + 0x700))), nullptr);
    EXPECT_NE(find_cached_texture(dx12_texture_key_hash(rgba_texture_key(0x04100000 + 0x600))), nullptr);
    // Each 4 x 4 image counts 4 * 4 * 4 = 64 bytes. One left and one came, so the total is again
    // that of 256 images.
    EXPECT_EQ(s.cached_texture_bytes, 256u * 64);
    get_config().Rendering.TextureCacheEntries = 8192;
}

// The byte limit follows the same rule as the entry limit. A 2048 x 2048 image takes 16 MiB, so
// two fill the 32 MiB budget exactly and even 64 bytes more are refused until the next frame. Then
// one large image goes, which leaves 16 MiB + 64 bytes.
TEST_F(TextureCache, ByteBudgetEvicts) {
    Dx12GeState& s = dx12_ge_state();
    get_config().Rendering.TextureCacheMB = 32;
    ASSERT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04100000, 2048, 2048), 2048, 2048, pixels(2048, 2048, 1, 0)));
    ASSERT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04200000, 2048, 2048), 2048, 2048, pixels(2048, 2048, 1, 0)));
    EXPECT_EQ(s.cached_texture_bytes, 32u << 20);
    EXPECT_FALSE(dx12_create_texture_copy(rgba_texture_key(0x04300000), 4, 4, pixels(4, 4, 1, 0)));
    ++s.frame_stamp;
    EXPECT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04300000), 4, 4, pixels(4, 4, 1, 0)));
    EXPECT_EQ(s.texture_cache.size(), 2u);
    EXPECT_EQ(s.cached_texture_bytes, (16u << 20) + 64);
    get_config().Rendering.TextureCacheMB = 256;
}

TEST_F(TextureCache, HudParameters) {
    Config& c = get_config();
    const GeDrawStateKey k = rgba_texture_key(0x04100000);
    EXPECT_EQ(dx12_hud_params_for_draw(k), (Dx12HudParams{1.0f, 240.0f, 1.0f})); // widescreen off
    c.Widescreen.Enabled = true;
    // (20 / 9) / (16 / 9) = 20 / 16 = 1.25.
    c.Widescreen.AspectRatio = {20, 9}; // 1.25 times 16:9
    EXPECT_EQ(dx12_hud_params_for_draw(k), (Dx12HudParams{widescreen_hud_factor(), 240.0f, 1.0f})); // no target
    add_target(0x04000000, 960);
    // With a 960 wide target the centre is 960 / 2 = 480 and the scale 480 / 960 = 0.5. The
    // fallback values 240 and 1 are the same sums for a width of 480.
    const Dx12HudParams p = dx12_hud_params_for_draw(k);
    EXPECT_FLOAT_EQ(p.hud_factor, 1.25f);
    EXPECT_EQ(p.center_x, 480.0f);
    EXPECT_EQ(p.x_scale, 0.5f);
    c.Widescreen.AspectRatio = {16, 9};
    // At 16:9 there is nothing to correct, so the defaults come back although the 960 wide target
    // is still registered.
    EXPECT_EQ(dx12_hud_params_for_draw(k), (Dx12HudParams{1.0f, 240.0f, 1.0f}));
    c.Widescreen.Enabled = false;
    c.Widescreen.AspectRatio = {};
}

TEST_F(TextureCache, RenderTargetTexturesAreSampledNotDecoded) {
    // The two addresses differ only in bit 0x40000000, which the target lookup has to ignore. The
    // texture is ready without a cache entry because the target's own image is sampled.
    add_target(0x04088000, 480);
    GeDrawStateKey k = rgba_texture_key(0x44088000); // the uncached mirror of the same framebuffer
    EXPECT_TRUE(dx12_texture_is_render_target(k));
    EXPECT_FALSE(dx12_texture_needs_refresh(k));
    EXPECT_FALSE(dx12_texture_lookup_for_draw(k));
    EXPECT_TRUE(dx12_texture_ready_for_draw(k));
    k.texture_enabled = false;
    EXPECT_FALSE(dx12_texture_is_render_target(k));
}

TEST_F(TextureCache, CreationFailuresLeaveNothingAlive) {
    Dx12GeState& s = dx12_ge_state();
    const std::size_t alive = fake.live_objects();
    // Both ways of creating the image have to fail, since a failed placement alone falls back to a
    // committed resource.
    fake.fail_always("CreatePlacedResource", hr_out_of_memory);
    fake.fail("CreateCommittedResource", hr_out_of_memory);
    EXPECT_FALSE(dx12_create_texture_copy(rgba_texture_key(0x04100000), 4, 4, pixels(4, 4, 1, 0)));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"dx12 texture create: CreateTextureImage failed (HRESULT=0x8007000E)"});
    fake.clear_failures();
    EXPECT_TRUE(s.texture_cache.empty());
    EXPECT_EQ(fake.live_objects(), alive);
    // A single range over the whole heap means that the space taken for the failed placement was
    // returned.
    EXPECT_EQ(s.texture_pool->heaps[0].free_ranges, (FreeRanges{{0, texture_pool_heap_bytes}}));

    // Second failure point: the device calls work again, but no descriptor is left. The image, its
    // pool range, the byte count and the pending list must all end up as they were before the
    // call.
    s.next_srv = 65536; // no SRV slot is left
    EXPECT_FALSE(dx12_create_texture_copy(rgba_texture_key(0x04100000), 4, 4, pixels(4, 4, 1, 0)));
    EXPECT_EQ(log_lines().back(), "dx12 texture: SRV descriptor heap exhausted");
    EXPECT_TRUE(s.texture_cache.empty());
    EXPECT_EQ(fake.live_objects(), alive);
    EXPECT_EQ(s.texture_pool->heaps[0].free_ranges, (FreeRanges{{0, texture_pool_heap_bytes}}));
    EXPECT_EQ(s.cached_texture_bytes, 0u);
    EXPECT_TRUE(s.pending_uploads.empty());
}

class TexturePool : public TextureStateFixture {};

TEST_F(TexturePool, OneHeapAfterSetUp) {
    Dx12GeState& s = dx12_ge_state();
    release_dx12_objects(); // the renderer's own set-up this time
    fake.clear_calls();
    std::string error;
    ASSERT_TRUE(initialize_ge_backend(error)) << error;
    // The backend mode is checked apart from the return value, since the pool checks below need
    // the renderer to be active.
    ASSERT_EQ(s.backend_mode, 1) << s.status.status_text;
    ASSERT_TRUE(s.texture_pool);
    ASSERT_EQ(s.texture_pool->heaps.size(), 1u);
    EXPECT_EQ(s.texture_pool->heaps[0].free_ranges, (FreeRanges{{0, texture_pool_heap_bytes}}));
    EXPECT_EQ(fake.live(FakeDx12Api::Kind::Heap), 1u);
    const auto heaps = fake.calls_named("CreateHeap");
    ASSERT_EQ(heaps.size(), 1u);
    // 67108864 bytes are 64 MiB and the alignment of 65536 is 64 KiB.
    EXPECT_EQ(heaps[0].detail, "default 67108864 alignment=65536 flags=0x84");
}

TEST_F(TexturePool, WholeHeapPlacedOneByteMoreCommitted) {
    Dx12GeState& s = dx12_ge_state();
    TextureCacheEntry whole;
    // The fake reports this size for the next textures whatever their description says, so a 64 x
    // 64 texture can fill a heap exactly.
    fake.allocation_size = texture_pool_heap_bytes;
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), whole), hr_ok);
    EXPECT_TRUE(whole.placement);
    EXPECT_TRUE(s.texture_pool->heaps[0].free_ranges.empty());
    TextureCacheEntry bigger;
    fake.allocation_size = texture_pool_heap_bytes + 1;
    fake.clear_calls();
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), bigger), hr_ok);
    EXPECT_FALSE(bigger.placement);
    EXPECT_TRUE(bigger.resource);
    // An image larger than a heap can never be placed, so neither a placement is tried nor a heap
    // added; it goes straight to a committed resource.
    EXPECT_EQ(fake.count("CreatePlacedResource"), 0u);
    EXPECT_EQ(fake.count("CreateCommittedResource"), 1u);
    EXPECT_EQ(s.texture_pool->heaps.size(), 1u);
    // Destroying the placement returns its range to the heap, so its owner has to keep it for as
    // long as the resource is in use.
    whole.placement.reset();
    EXPECT_EQ(s.texture_pool->heaps[0].free_ranges, (FreeRanges{{0, texture_pool_heap_bytes}}));
}

TEST_F(TexturePool, NeighboursMergeWhenFreed) {
    Dx12GeState& s = dx12_ge_state();
    TextureCacheEntry a, b;
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), a), hr_ok);
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), b), hr_ok);
    EXPECT_EQ(a.placement->offset, 0u);
    EXPECT_EQ(b.placement->offset, a.placement->size);
    // Assigning an empty entry drops resource and placement. The range of a starts at 0 and that
    // of b follows it, so freeing b has to join it with the range before and the free rest behind
    // to give one range again.
    a = TextureCacheEntry{};
    b = TextureCacheEntry{};
    EXPECT_EQ(s.texture_pool->heaps[0].free_ranges, (FreeRanges{{0, texture_pool_heap_bytes}}));
}

TEST_F(TexturePool, FullPoolCommitsAndStaysAtTwentyFourHeaps) {
    Dx12GeState& s = dx12_ge_state();
    fake.allocation_size = texture_pool_heap_bytes;
    // The vector keeps the images alive through the test; a dropped one would free its heap for
    // the next image and the pool would stop growing.
    std::vector<TextureCacheEntry> entries(25);
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), entries[i]), hr_ok);
        ASSERT_TRUE(entries[i].placement);
    }
    EXPECT_EQ(s.texture_pool->heaps.size(), 24u);
    // Each image fills a heap, so the 24 before this one needed a heap each. At the limit the next
    // image gets a committed resource instead of an error.
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), entries[24]), hr_ok);
    EXPECT_FALSE(entries[24].placement);
    EXPECT_TRUE(entries[24].resource);
    EXPECT_EQ(s.texture_pool->heaps.size(), 24u);
    EXPECT_EQ(fake.live(FakeDx12Api::Kind::Heap), 24u);
}

TEST_F(TexturePool, FailedHeapOrPlacementFallsBackToCommitted) {
    Dx12GeState& s = dx12_ge_state();
    fake.allocation_size = texture_pool_heap_bytes;
    TextureCacheEntry first, second, third;
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), first), hr_ok);
    // The first image fills the only heap, so the second needs a new one and meets this failure.
    fake.fail("CreateHeap", hr_out_of_memory);
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), second), hr_ok);
    EXPECT_FALSE(second.placement);
    EXPECT_EQ(s.texture_pool->heaps.size(), 1u);
    // Empties the heap so that the third image finds room without CreateHeap and gets as far as
    // the failing placement.
    first = TextureCacheEntry{};
    fake.fail("CreatePlacedResource", hr_fail);
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), third), hr_ok);
    EXPECT_FALSE(third.placement);
    EXPECT_EQ(s.texture_pool->heaps[0].free_ranges, (FreeRanges{{0, texture_pool_heap_bytes}})); // given back
    // A refused 4 KiB alignment retries at the default one.
    fake.allocation_size = 0x10000;
    fake.refuse_small_alignment = true;
    TextureCacheEntry fourth;
    ASSERT_EQ(place_texture(dx12_texture2d_desc(64, 64, 1, dxgi_format::r8g8b8a8_unorm), fourth), hr_ok);
    EXPECT_TRUE(fourth.placement);
}

} // namespace
} // namespace mox::test
