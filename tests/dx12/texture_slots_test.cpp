// SRV slots after the fence, the texture pool's free ranges and the widescreen HUD parameters.
#include "dx12/free_ranges.h"
#include "dx12/hud_params.h"
#include "dx12/srv_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mox::test {
namespace {

using Releases = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Turns each release into a standard pair and keeps the queue's order, so one EXPECT_EQ covers
// slot, fence value and position.
Releases pairs(const std::vector<SrvRelease>& releases) {
    Releases out;
    for (const SrvRelease& r : releases) {
        out.emplace_back(r.slot, r.fence_value);
    }
    return out;
}

// A take first frees the releases whose fence has passed, then prefers the free list, and only
// then advances next. The counter starts at 1 because slot 0 is the null view.
TEST(SrvSlots, FreedSlotWaitsForTheLargerFenceAndIsReusedFirst) {
    std::vector<std::uint32_t> free_slots;
    std::vector<SrvRelease> releases;
    std::uint32_t next = 1;
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::nullopt), 1u);
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::uint64_t{0}), 2u);
    // Frame fences 5 and 6, the GPU at 5: the slot waits for 6.
    queue_srv_slot_release(free_slots, releases, 1, 6, std::uint64_t{5});
    EXPECT_EQ(pairs(releases), (Releases{{1, 6}}));
    EXPECT_TRUE(free_slots.empty());
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::uint64_t{5}), 3u);
    EXPECT_EQ(releases.size(), 1u);
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::uint64_t{6}), 1u);
    EXPECT_TRUE(releases.empty());
    EXPECT_EQ(next, 4u);
}

TEST(SrvSlots, ReleaseCases) {
    struct Case {
        std::uint32_t slot;
        std::uint64_t larger_fence;
        std::optional<std::uint64_t> completed;
        bool waits;
        bool freed;
    };
    const Case cases[] = {
        {0, 6, std::uint64_t{5}, false, false}, // slot 0 is the null view
        {7, 6, std::nullopt, false, true},      // no fence
        {7, 0, std::uint64_t{0}, false, true},  // nothing submitted yet
        {7, 6, std::uint64_t{6}, false, true},  // already passed
        {7, 6, std::uint64_t{5}, true, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> free_slots;
        std::vector<SrvRelease> releases;
        // Both lists start empty for each case, so their sizes tell where the slot went. Slot 0
        // must land in neither: once freed, a later take could hand it out.
        queue_srv_slot_release(free_slots, releases, c.slot, c.larger_fence, c.completed);
        EXPECT_EQ(releases.size(), c.waits ? 1u : 0u) << c.slot << " " << c.larger_fence;
        EXPECT_EQ(free_slots.size(), c.freed ? 1u : 0u) << c.slot << " " << c.larger_fence;
    }
}

TEST(SrvSlots, PassedReleasesMoveInOrderAndTheOthersKeepTheirs) {
    std::vector<std::uint32_t> free_slots{9};
    std::vector<SrvRelease> releases{{1, 4}, {2, 8}, {3, 3}, {4, 9}};
    std::uint32_t next = 65535;
    // With the GPU at 4, the releases for 4 and 3 pass although 8 stands between them, so the scan
    // must not stop at the first one still waiting. The free list becomes 9, 1, 3 and the take
    // pops 3.
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::uint64_t{4}), 3u);
    EXPECT_EQ(free_slots, (std::vector<std::uint32_t>{9, 1}));
    EXPECT_EQ(pairs(releases), (Releases{{2, 8}, {4, 9}}));
    free_slots.clear();
    // 65535 is the last index the counter gives; the take after it returns 0 for no slot. Without
    // a completed value the two queued releases stay where they are.
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::nullopt), 65535u);
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::nullopt), 0u);
    EXPECT_EQ(take_srv_slot(free_slots, releases, next, std::uint64_t{9}), 4u); // the newest freed
}

constexpr std::uint64_t heap_bytes = 0x4000000;

TEST(FreeRanges, AlignmentKeepsTheHead) {
    FreeRanges ranges{{0x1000, heap_bytes - 0x1000}};
    std::uint64_t offset = 0;
    ASSERT_TRUE(allocate_free_range(ranges, 0x20000, 0x10000, offset));
    EXPECT_EQ(offset, 0x10000u);
    // The aligned start is 0x10000, so 0x1000 up to there remains free as a range of 0xF000 bytes,
    // and the rest begins at 0x10000 + 0x20000.
    EXPECT_EQ(ranges, (FreeRanges{{0x1000, 0xF000}, {0x30000, heap_bytes - 0x30000}}));
}

TEST(FreeRanges, FirstFitInOffsetOrder) {
    FreeRanges ranges{{0x0, 0x1000}, {0x8000, 0x4000}, {0x20000, 0x10000}};
    std::uint64_t offset = 0;
    ASSERT_TRUE(allocate_free_range(ranges, 0x2000, 0x1000, offset));
    EXPECT_EQ(offset, 0x8000u);
    ASSERT_TRUE(allocate_free_range(ranges, 0x8000, 0x10000, offset));
    EXPECT_EQ(offset, 0x20000u);
    // The largest range left is 0x8000 bytes, so 0x10000 fails, and the failed call must leave the
    // list as it was.
    EXPECT_FALSE(allocate_free_range(ranges, 0x10000, 0x1000, offset));
    EXPECT_EQ(ranges, (FreeRanges{{0x0, 0x1000}, {0xA000, 0x2000}, {0x28000, 0x8000}}));
    // A range whose aligned start lies past its end is skipped.
    FreeRanges small{{0x1001, 0x10}};
    // 0x1001 rounds up to 0x2000, but the range ends at 0x1011. An unsigned end minus start would
    // wrap to a huge size here and seem to fit.
    EXPECT_FALSE(allocate_free_range(small, 1, 0x1000, offset));
}

TEST(FreeRanges, WholeHeapAndMergingOnRelease) {
    FreeRanges ranges{{0, heap_bytes}};
    std::uint64_t a = 0, b = 0, whole = 0;
    ASSERT_TRUE(allocate_free_range(ranges, 0x3000, 0x1000, a));
    ASSERT_TRUE(allocate_free_range(ranges, 0x5000, 0x1000, b));
    EXPECT_EQ(b, 0x3000u);
    release_free_range(ranges, a, 0x3000);
    // The block at 0x3000 is still in use and keeps the ranges at 0 and 0x8000 apart.
    EXPECT_EQ(ranges.size(), 2u);
    release_free_range(ranges, b, 0x5000); // joins both neighbours
    EXPECT_EQ(ranges, (FreeRanges{{0, heap_bytes}}));
    ASSERT_TRUE(allocate_free_range(ranges, heap_bytes, 0x10000, whole));
    EXPECT_EQ(whole, 0u);
    // A range used up completely is removed, not kept with size 0, and the release below has to
    // work on an empty list.
    EXPECT_TRUE(ranges.empty());
    EXPECT_FALSE(allocate_free_range(ranges, 1, 0x1000, whole));
    release_free_range(ranges, 0, heap_bytes);
    EXPECT_EQ(ranges, (FreeRanges{{0, heap_bytes}}));
}

TEST(FreeRanges, ReleaseWithoutNeighbours) {
    FreeRanges ranges{{0x0, 0x1000}, {0x9000, 0x1000}};
    release_free_range(ranges, 0x4000, 0x1000);
    EXPECT_EQ(ranges, (FreeRanges{{0x0, 0x1000}, {0x4000, 0x1000}, {0x9000, 0x1000}}));
    release_free_range(ranges, 0x1000, 0x3000); // ends at 0x4000, starts at the end of the first
    EXPECT_EQ(ranges, (FreeRanges{{0x0, 0x5000}, {0x9000, 0x1000}}));
}

TEST(HudParams, Cases) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        bool widescreen;
        float factor;
        std::optional<std::uint32_t> width;
        Dx12HudParams expected;
    };
    const Case cases[] = {
        {false, 1.25f, 960, {1.0f, 240.0f, 1.0f}},
        {true, 1.0f, 960, {1.0f, 240.0f, 1.0f}},
        {true, 1.000005f, 960, {1.0f, 240.0f, 1.0f}},
        {true, -1.25f, 960, {1.0f, 240.0f, 1.0f}},
        {true, inf, 960, {1.0f, 240.0f, 1.0f}},
        {true, std::nanf(""), 960, {1.0f, 240.0f, 1.0f}},
        {true, 1.25f, 960, {1.25f, 480.0f, 0.5f}},
        {true, 1.25f, std::nullopt, {1.25f, 240.0f, 1.0f}},
        {true, 0.75f, 0, {0.75f, 0.5f, 480.0f}},
    };
    // The expected rows fit a second value of half the width, with width 0 counted as 1, and a
    // third of 240 divided by the second: 960 gives 480 and 0.5, 0 gives 0.5 and 480. Factors that
    // are not finite, not positive or within rounding of 1 give the defaults.
    for (const Case& c : cases) {
        EXPECT_EQ(hud_params_for(c.widescreen, c.factor, c.width), c.expected) << c.factor;
    }
}

} // namespace
} // namespace mox::test
