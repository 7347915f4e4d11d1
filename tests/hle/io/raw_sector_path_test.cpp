#include "hle/io/raw_sector_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mox::test {
namespace {

struct RawCase {
    const char* path;
    std::optional<RawSectorPath> raw;
};

TEST(RawSectorPath, TheSectorConvertsWholeTheSizeFromItsFirstDigit) {
    const RawCase cases[] = {
        {"disc0:/sce_lbn0x20_size0x800", RawSectorPath{0x20, 0x800}},
        {"disc0:/sce_lbn0x1a_size0xAbC", RawSectorPath{0x1A, 0xABC}},
        {"disc0:/sce_lbn0x20_size0x800.bin", RawSectorPath{0x20, 0x800}},      // text after the size
        {"disc0:/sce_lbn0x20_size0x800_size0x10", RawSectorPath{0x20, 0x800}}, // the first "_size0x" counts
        {"disc0:/sce_lbn0xFFFFFFFF_size0xFFFFFFFFFFFFFFFF", RawSectorPath{0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF}},
        {"disc0:/sce_lbn0x0_size0x0", RawSectorPath{0, 0}},
        {"disc0:/sce_lbn0x20x_size0x800", std::nullopt}, // text between sector and size
        {"disc0:/sce_lbn0xZZ_size0x800", std::nullopt},
        {"disc0:/sce_lbn0x_size0x800", std::nullopt}, // no sector digits
        {"disc0:/sce_lbn0x20_size0x", std::nullopt},  // no size digits
        {"disc0:/sce_lbn0x20_size0xG", std::nullopt},
        {"disc0:/sce_lbn0x20", std::nullopt},                // no size at all
        {"disc0:/sce_lbn0x100000000_size0x1", std::nullopt}, // the sector passes 32 bits
        {"disc0:/SCE_LBN0x20_size0x800", std::nullopt},      // the prefix is exact
        {"umd0:/sce_lbn0x20_size0x800", std::nullopt},
        {"disc0:sce_lbn0x20_size0x800", std::nullopt},
        {"disc0:/sce_lbn0", std::nullopt},
        {"", std::nullopt},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.path);
        const auto raw = parse_raw_sector_path(c.path);
        ASSERT_EQ(raw.has_value(), c.raw.has_value());
        if (raw) {
            EXPECT_EQ(raw->sector, c.raw->sector);
            EXPECT_EQ(raw->size, c.raw->size);
        }
    }
}

TEST(RawSectorPath, TheConversionIsTheCLibrarys) {
    // strtoull in base 16 takes leading blanks, a sign and a "0x" of its own.
    EXPECT_EQ(parse_raw_sector_path("disc0:/sce_lbn0x 20_size0x800")->sector, 0x20u);
    EXPECT_EQ(parse_raw_sector_path("disc0:/sce_lbn0x0x20_size0x800")->sector, 0x20u);
    EXPECT_EQ(parse_raw_sector_path("disc0:/sce_lbn0x+7_size0x800")->sector, 7u);
    EXPECT_FALSE(parse_raw_sector_path("disc0:/sce_lbn0x-1_size0x800")); // wraps to 2^64 - 1
    EXPECT_EQ(parse_raw_sector_path("disc0:/sce_lbn0x20_size0x-1")->size, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(parse_raw_sector_path("disc0:/sce_lbn0x20_size0x1FFFFFFFFFFFFFFFF")->size, 0xFFFFFFFFFFFFFFFFull);
}

} // namespace
} // namespace mox::test
