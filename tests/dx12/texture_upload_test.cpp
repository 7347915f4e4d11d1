// The pending uploads against the recording device: the arena and its fallback buffer, the copies of every level,
// the bytes that arrive, skipped keys, and the fallback's failure texts.
#include "dx12/ge_renderer.h"
#include "dx12/texture_cache.h"
#include "dx12/texture_key.h"
#include "dx12/texture_levels.h"
#include "dx12/texture_upload.h"
#include "tests/dx12/texture_state_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mox::test {
namespace {

constexpr std::uint64_t mib = 1u << 20;

// Test bytes for a whole mip chain, tightly packed. The product i * 7 repeats every 256 bytes,
// exactly one row of 64 texels, so i / 251 is added to make rows differ: byte 0 is 0 and byte 256
// is 1. Without it a swapped row would go unnoticed.
std::vector<std::uint8_t> pixels(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::vector<std::uint8_t> bytes(*rgba_level_bytes(width, height, levels));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

class TextureUpload : public TextureStateFixture {
protected:
    // Slot 0 is the one whose allocator the fixture's command list was created with.
    Dx12FrameSlot& slot() { return dx12_ge_state().frame_slots[0]; }
};

TEST_F(TextureUpload, SevenLevelsGoThroughTheArena) {
    const GeDrawStateKey k = rgba_texture_key(0x04100000, 64, 32);
    const std::vector<std::uint8_t> bytes = pixels(64, 32, 7);
    // The move variant takes its vector over, so it gets a copy and bytes stays available for the
    // comparison below.
    ASSERT_TRUE(dx12_create_texture_move(k, 64, 32, 7, std::vector<std::uint8_t>(bytes)));
    const TextureCacheEntry* e = find_cached_texture(dx12_texture_key_hash(k));
    slot().arena_used = 1000;
    fake.clear_calls();
    upload_pending_textures(slot());
    EXPECT_TRUE(dx12_ge_state().pending_uploads.empty());
    const auto copies = fake.calls_named("CopyTextureRegion");
    ASSERT_EQ(copies.size(), 7u);
    EXPECT_EQ(fake.count("CreateCommittedResource"), 0u);
    // The levels' footprints start at the used bytes rounded up to 512, and every row arrives in the arena.
    Dx12CopyableFootprints fp;
    // Asking the device for the same layout at base 1024, which is 1000 rounded up to 512, gives
    // the expected offsets. They include the base, while total_bytes does not.
    fake.copyable_footprints(dx12_ge_state().device.get(), dx12_texture2d_desc(64, 32, 7, dxgi_format::r8g8b8a8_unorm),
                             0, 7, 1024, fp);
    EXPECT_EQ(slot().arena_used, 1024 + fp.total_bytes);
    const auto* arena = static_cast<const std::uint8_t*>(slot().arena_mapping);
    const std::uint32_t sizes[7][2] = {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    // The source has no padding, so it advances by the row's own bytes, while the arena advances
    // by row_pitch. A row of the 8x4 level is 32 bytes in the source.
    std::size_t source = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(fp.layouts[i].width, sizes[i][0]);
        EXPECT_EQ(fp.layouts[i].height, sizes[i][1]);
        for (std::uint32_t r = 0; r < sizes[i][1]; ++r) {
            ASSERT_EQ(std::memcmp(arena + fp.layouts[i].offset + r * fp.layouts[i].row_pitch, bytes.data() + source,
                                  sizes[i][0] * 4),
                      0)
                << "level " << i << " row " << r;
            source += sizes[i][0] * 4;
        }
    }
    const auto barriers = fake.calls_named("ResourceBarrier");
    // A single barrier covers all seven levels, so it has to come after the last level's copy.
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_NE(barriers[0].detail.find("0x400->0x80"), std::string::npos) << barriers[0].detail;
    EXPECT_NE(e, nullptr);
}

TEST_F(TextureUpload, FullArenaSendsTheTextureThroughAFallbackBuffer) {
    const GeDrawStateKey k = rgba_texture_key(0x04100000, 1024, 512); // 2 MiB
    ASSERT_TRUE(dx12_create_texture_copy(k, 1024, 512, pixels(1024, 512, 1)));
    // 31 MiB used plus 2 MiB of texels goes past the arena's 32 MiB. The fallback must leave
    // arena_used alone, so that smaller textures can still use the last MiB.
    slot().arena_used = 31 * mib;
    fake.clear_calls();
    upload_pending_textures(slot());
    EXPECT_EQ(slot().arena_used, 31 * mib);
    const auto buffers = fake.calls_named("CreateCommittedResource");
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].detail, "upload buffer 2097152 state=0xAC3");
    // The one Unmap belongs to the fallback buffer; the arena stays mapped from set-up on.
    EXPECT_EQ(fake.count("Unmap"), 1u);
    ASSERT_EQ(slot().retired_resources.size(), 1u); // lives until this slot's fence has passed
    EXPECT_EQ(fake.count("CopyTextureRegion"), 1u);
}

TEST_F(TextureUpload, RingOffGivesEveryTextureItsOwnBuffer) {
    dx12_ge_state().upload_ring_enabled = 0;
    ASSERT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04100000, 1, 1), 1, 1, pixels(1, 1, 1)));
    ASSERT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04110000, 8, 8), 8, 8, pixels(8, 8, 1)));
    fake.clear_calls();
    upload_pending_textures(slot());
    const auto buffers = fake.calls_named("CreateCommittedResource");
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].detail, "upload buffer 256 state=0xAC3"); // 4 bytes of texels, at least 256
    EXPECT_EQ(buffers[1].detail, "upload buffer 1824 state=0xAC3"); // 7 rows at a pitch of 256 and one of 32
    EXPECT_EQ(slot().retired_resources.size(), 2u);
    EXPECT_EQ(slot().arena_used, 0u);
    const std::size_t alive = fake.live_objects();
    slot().retired_resources.clear(); // the slot's fence has passed
    // Both buffers go when the list is cleared, which shows that the retired list held the last
    // references to them.
    EXPECT_EQ(fake.live_objects(), alive - 2);
}

TEST_F(TextureUpload, SkippedKeysAreDroppedToo) {
    Dx12GeState& s = dx12_ge_state();
    const GeDrawStateKey k = rgba_texture_key(0x04100000, 4, 4);
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 4, pixels(4, 4, 1)));
    s.texture_cache.clear(); // evicted before the frame
    // Reset together with the cache, so that no pointer to an erased entry is left behind.
    s.memo_entry = nullptr;
    s.pending_uploads.push_back(0x1234); // never created
    fake.clear_calls();
    upload_pending_textures(slot());
    EXPECT_TRUE(s.pending_uploads.empty());
    EXPECT_EQ(fake.count("CopyTextureRegion"), 0u);
    // An unknown key is skipped before its layout is even asked for.
    EXPECT_EQ(fake.count("GetCopyableFootprints"), 0u);
}

TEST_F(TextureUpload, AnImageReplacedBeforeItsUploadGoesUpOnce) {
    Dx12GeState& s = dx12_ge_state();
    GeDrawStateKey k = rgba_texture_key(0x04100000, 4, 4);
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 4, pixels(4, 4, 1)));
    ++s.frame_stamp; // a frame without draws leaves the queue alone
    std::vector<std::uint8_t> changed = pixels(4, 4, 1);
    changed[0] ^= 1;
    k.texture_hash = 77;
    ASSERT_TRUE(dx12_texture_lookup_for_draw(k));
    ASSERT_TRUE(dx12_create_texture_copy(k, 4, 4, changed));
    // Each creation queued a key, so the length of the queue is not the number of uploads to
    // expect.
    ASSERT_EQ(s.pending_uploads.size(), 2u);
    fake.clear_calls();
    upload_pending_textures(slot());
    // One copy and one transition out of COPY_DEST: a second would copy into a texture that left that state.
    EXPECT_EQ(fake.count("CopyTextureRegion"), 1u);
    EXPECT_EQ(fake.count("ResourceBarrier"), 1u);
    const auto* arena = static_cast<const std::uint8_t*>(slot().arena_mapping);
    // The first image starts with byte 0 and the changed one with 0 ^ 1 = 1, so this byte tells
    // that the newer image went up. It lies at offset 0 because nothing had used the arena before.
    EXPECT_EQ(arena[0], changed[0]);
}

TEST_F(TextureUpload, FallbackFailuresAreLoggedAndLeaveNothingAlive) {
    Dx12GeState& s = dx12_ge_state();
    s.upload_ring_enabled = 0;
    ASSERT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04100000, 4, 4), 4, 4, pixels(4, 4, 1)));
    ASSERT_TRUE(dx12_create_texture_copy(rgba_texture_key(0x04110000, 4, 4), 4, 4, pixels(4, 4, 1)));
    const std::size_t alive = fake.live_objects();
    // The first texture uses up the creation failure, so the second gets its buffer and fails one
    // step later, at Map. One run thus reaches both error paths, and the log has to show them in
    // queue order.
    fake.fail("CreateCommittedResource", hr_out_of_memory);
    fake.fail("Map", hr_fail, 1, "upload buffer");
    upload_pending_textures(slot());
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{
                  "dx12 texture upload: CreateCommittedResource(texture upload fallback) failed (HRESULT=0x8007000E)",
                  "dx12 texture upload: Map(texture upload fallback) failed (HRESULT=0x80004005): Unspecified error"}));
    // The buffer that was created but could not be mapped must be released at once: no copy refers
    // to it, so it need not wait for a fence in the retired list.
    EXPECT_EQ(fake.live_objects(), alive);
    EXPECT_TRUE(slot().retired_resources.empty());
    EXPECT_EQ(fake.count("CopyTextureRegion"), 0u);
    EXPECT_TRUE(s.pending_uploads.empty()); // not retried
    upload_pending_textures(slot());
    EXPECT_EQ(fake.count("CopyTextureRegion"), 0u);
}

} // namespace
} // namespace mox::test
