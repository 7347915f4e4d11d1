// The fps meter and its label, on the fake clock.
#include "platform/fake/fake_platform.h"
#include "shell/settings_overlay.h"

#include <gtest/gtest.h>

#include <string>

namespace mox {
namespace {

constexpr std::int64_t ms = 1'000'000;

class FpsMeter : public ::testing::Test {
protected:
    FpsMeter() { reset_fps_meter(); }
    ~FpsMeter() override { reset_fps_meter(); }

    std::string label(std::size_t size = 24) {
        char buffer[24] = "unchanged";
        format_fps_label(buffer, size);
        return buffer;
    }

    platform::fake::FakePlatform fake_;
};

TEST_F(FpsMeter, NoFigureBeforeTheFirstHalfSecond) {
    EXPECT_EQ(label(), "FPS --");
    for (int i = 0; i < 5; ++i) {
        fps_meter_tick();
        fake_.clock.advance(99 * ms);
    }
    EXPECT_EQ(label(), "FPS --");
    fake_.clock.advance(5 * ms); // 500 ms after the first picture
    fps_meter_tick();
    EXPECT_EQ(label(), "FPS 12"); // six pictures in half a second
}

TEST_F(FpsMeter, EachWindowStartsAtTheTickThatEndedTheLast) {
    fps_meter_tick();
    fake_.clock.advance(500 * ms);
    fps_meter_tick(); // 2 in 0.5 s
    EXPECT_EQ(label(), "FPS 4");
    for (int i = 0; i < 29; ++i) {
        fake_.clock.advance(16'666'667);
        fps_meter_tick();
    }
    EXPECT_EQ(label(), "FPS 4"); // 29 frames after the tick that ended the first window: still measuring
    fake_.clock.advance(16'666'667);
    fps_meter_tick(); // 30 pictures in just over half a second
    EXPECT_EQ(label(), "FPS 60");
}

TEST_F(FpsMeter, TheFigureIsLimitedTo999BeforeFormatting) {
    for (int i = 0; i < 6171; ++i) {
        fps_meter_tick(); // all at one instant
    }
    fake_.clock.advance(5000 * ms);
    fps_meter_tick(); // 6172 pictures in 5 s: 1234.4
    EXPECT_EQ(label(), "FPS 999");
}

TEST_F(FpsMeter, TheLabelIsCutToTheBuffer) {
    EXPECT_EQ(label(4), "FPS");
    EXPECT_EQ(label(1), "");
    EXPECT_EQ(label(0), "unchanged");
    format_fps_label(nullptr, 24); // nothing happens
}

} // namespace
} // namespace mox
