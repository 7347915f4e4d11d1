// The frames that the guest program ge_golden wrote (scene_NAME.bin: the region's colour rows in the scene's pixel
// format, then its 16-bit depth rows) are the golden scenes' goldens.
#include "tests/ge/golden_frames.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

TEST(GoldenGuestFrames, EqualTheGoldens) {
    const std::filesystem::path dir(MOX_GOLDEN_GUEST_DIR);
    for (int i = 0; i < gs_scene_count(); ++i) {
        const GsScene& s = *gs_scene(i);
        SCOPED_TRACE(s.name);
        const std::filesystem::path file = dir / ("scene_" + std::string(s.name) + ".bin");
        const std::string bytes = orvix::test::read_file_bytes(file);
        const std::size_t color_row = std::size_t{s.width} * scene_bytes_per_pixel(s);
        const std::size_t size = (color_row + std::size_t{s.width} * 2) * s.height;
        ASSERT_EQ(bytes.size(), size) << file.string();
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        expect_golden_frame(s, golden_frame_from_rows(s, p, color_row, p + color_row * s.height, s.width * 2u),
                            "guest");
    }
}

} // namespace
} // namespace mox::test
