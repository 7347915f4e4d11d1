// The upload arena's offsets and the staging copy of a mip chain.
#include "dx12/texture_levels.h"
#include "dx12/upload_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace mox::test {
namespace {

constexpr std::uint64_t mib = 1u << 20;

TEST(UploadArena, Offsets) {
    EXPECT_EQ(arena_offset_for(0, 32 * mib), 0u);
    EXPECT_EQ(arena_offset_for(1, 1000), 512u);
    EXPECT_EQ(arena_offset_for(512, 1000), 512u);
    EXPECT_EQ(arena_offset_for(31 * mib, 1 * mib), 31 * mib);
    EXPECT_EQ(arena_offset_for(31 * mib, 2 * mib), std::nullopt);     // through a fallback buffer instead
    EXPECT_EQ(arena_offset_for(32 * mib - 1, 0), 32 * mib);           // the rounded offset may reach the end
    EXPECT_EQ(arena_offset_for(32 * mib + 1, 0), std::nullopt);
    EXPECT_EQ(arena_offset_for(~std::uint64_t{0} - 3, 0), std::nullopt);
}

TEST(UploadStaging, SevenLevelsOfSixtyFourByThirtyTwo) {
    // Each texel holds its level in byte 0 and its row in byte 1; rows are padded to a pitch of 256 bytes.
    const std::uint32_t levels = 7;
    const std::uint64_t bytes = *rgba_level_bytes(64, 32, levels);
    std::vector<std::uint8_t> rgba;
    std::vector<Dx12Footprint> footprints;
    std::uint64_t offset = 1024; // the footprints' base offset
    LevelSize size{64, 32};
    std::vector<LevelSize> sizes;
    for (std::uint32_t i = 0; i < levels; ++i) {
        sizes.push_back(size);
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(y),
                                         static_cast<std::uint8_t>(x), 0xEE});
            }
        }
        footprints.push_back({offset, dxgi_format::r8g8b8a8_unorm, size.width, size.height, 1, 256});
        offset = (offset + 256 * size.height + 511) / 512 * 512;
        size = next_level_size(size);
    }
    ASSERT_EQ(rgba.size(), bytes);
    std::vector<std::uint8_t> staging(offset, 0x55);
    stage_rgba_levels(staging.data(), footprints, rgba.data(), 64, 32);
    const LevelSize expected[] = {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (std::uint32_t i = 0; i < levels; ++i) {
        EXPECT_EQ(sizes[i].width, expected[i].width);
        EXPECT_EQ(sizes[i].height, expected[i].height);
        const Dx12Footprint& fp = footprints[i];
        for (std::uint32_t y = 0; y < fp.height; ++y) {
            const std::uint8_t* row = staging.data() + fp.offset + y * fp.row_pitch;
            for (std::uint32_t x = 0; x < fp.width; ++x) {
                ASSERT_EQ(row[4 * x], i);
                ASSERT_EQ(row[4 * x + 1], y);
                ASSERT_EQ(row[4 * x + 2], x);
            }
            if (4 * fp.width < fp.row_pitch) {
                ASSERT_EQ(row[4 * fp.width], 0x55) << "past the row, level " << i; // padding untouched
            }
        }
    }
    EXPECT_EQ(staging[0], 0x55);
}

} // namespace
} // namespace mox::test
