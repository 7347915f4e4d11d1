// The sceCtrl calls on the fake platform: the record layout, counts and buffers that are refused without a write,
// one sample per read, and the two setters' results.
#include "hle/kernel/ctrl_calls.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/profile_handlers.h"
#include "platform/fake/fake_platform.h"
#include "platform/virtual_keys.h"
#include "shell/config.h"
#include "shell/game_patches.h"
#include "shell/input_sampling.h"
#include "shell/main_window.h"
#include "shell/mouse_look.h"
#include "tests/hle/kernel_fixture.h"
#include "translation/game_sites.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

constexpr std::uint32_t buffer = 0x09000000;
constexpr std::uint32_t invalid_buffer = 0x80000103;
constexpr std::uint32_t invalid_mode = 0x80000107;
constexpr std::uint8_t filler = 0xA5;

class CtrlCalls : public KernelFixture {
protected:
    CtrlCalls() {
        reset_ctrl_state();
        reset_main_window_state();
        reset_input_sampling_state();
        reset_mouse_look_state();
        get_config() = Config{};
        create_main_window();
    }
    ~CtrlCalls() override {
        reset_main_window_state();
        reset_input_sampling_state();
        reset_game_patch_state(); // the fixture's runtime goes away
        get_config() = Config{};
    }

    std::uint32_t call(HleFunction handler, std::uint32_t a0, std::uint32_t a1 = 0) {
        ctx().gpr[reg::a0] = a0;
        ctx().gpr[reg::a1] = a1;
        ctx().gpr[reg::v0] = 0xDEADBEEF;
        handler(rt(), ctx());
        return ctx().gpr[reg::v0];
    }
    std::uint32_t read(std::uint32_t address, std::uint32_t count) {
        return call(sceCtrlReadBufferPositive, address, count);
    }

    void fill(std::uint32_t address, std::uint32_t size) {
        for (std::uint32_t i = 0; i < size; ++i) {
            rt().memory.write8_checked(address + i, filler);
        }
    }
    bool untouched(std::uint32_t address, std::uint32_t size) {
        for (std::uint32_t i = 0; i < size; ++i) {
            if (rt().memory.read8_checked(address + i) != filler) {
                return false;
            }
        }
        return true;
    }

    platform::fake::FakePlatform fake_;
};

TEST_F(CtrlCalls, ARecordHoldsTheSampleAndTheVirtualTime) {
    fake_.input.keys = {'D', platform::vk_space};
    kernel.clock.time_us = 0x123456789ull;
    fill(buffer, 16);
    EXPECT_EQ(read(buffer, 1), 1u);
    const std::uint8_t expected[16] = {0x89, 0x67, 0x45, 0x23, 0x00, 0x40, 0x00, 0x00, 255, 128, 128, 128, 0, 0, 0, 0};
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rt().memory.read8_checked(buffer + i), expected[i]) << i;
    }
}

TEST_F(CtrlCalls, SixtyFourRecordsOfOneSample) {
    fake_.input.keys = {'W'};
    fill(buffer, 64 * 16 + 16);
    EXPECT_EQ(read(buffer, 64), 64u);
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t record = buffer + 16 * i;
        EXPECT_EQ(rt().memory.read32_checked(record + 4), 0u) << i;
        EXPECT_EQ(rt().memory.read32_checked(record + 8), 0x80800180u) << i; // x 128, y 1, right stick centred
        EXPECT_EQ(rt().memory.read32_checked(record + 12), 0u) << i;
    }
    EXPECT_TRUE(untouched(buffer + 64 * 16, 16));
}

TEST_F(CtrlCalls, RefusedCountsAndBuffersWriteNothing) {
    struct Case {
        std::uint32_t address, count, result;
    };
    const Case cases[] = {
        {buffer, 65, invalid_buffer},
        {buffer, 0x80000000, invalid_buffer}, // negative
        {buffer, 0xFFFFFFFF, invalid_buffer},
        {0, 1, invalid_buffer},
        {0x09FFFFF8, 1, invalid_buffer}, // the record does not fit before the end of RAM
        {0x09FFFFC0, 5, invalid_buffer},
        {0, 0, 0}, // no sample is taken
        {buffer, 0, 0},
    };
    fill(buffer, 65 * 16);
    fill(0x09FFFFC0, 0x40);
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.address, c.count), c.result) << std::hex << c.address << " " << c.count;
    }
    EXPECT_TRUE(untouched(buffer, 65 * 16));
    EXPECT_TRUE(untouched(0x09FFFFC0, 0x40));
    EXPECT_EQ(fake_.pad.reads, 0);      // no sample was taken
    EXPECT_EQ(read(0x09FFFFC0, 4), 4u); // the last 64 bytes of RAM
}

TEST_F(CtrlCalls, ReadsWithin4MsShareTheSampleButNotTheTime) {
    fake_.input.keys = {'A'};
    kernel.clock.time_us = 1000;
    EXPECT_EQ(read(buffer, 1), 1u);
    fake_.input.keys = {'D'};
    fake_.clock.advance(1'000'000);
    kernel.clock.time_us = 2000;
    EXPECT_EQ(read(buffer + 16, 1), 1u);
    EXPECT_EQ(rt().memory.read8_checked(buffer + 8), 1u);
    EXPECT_EQ(rt().memory.read8_checked(buffer + 16 + 8), 1u); // still the first sample
    EXPECT_EQ(rt().memory.read32_checked(buffer), 1000u);
    EXPECT_EQ(rt().memory.read32_checked(buffer + 16), 2000u);
}

TEST_F(CtrlCalls, SamplingModeAndCycleReturnThePreviousValue) {
    EXPECT_EQ(call(sceCtrlSetSamplingCycle, 5000), 0u);
    EXPECT_EQ(call(sceCtrlSetSamplingCycle, 0xFFFFFFFF), 5000u); // stored unchecked
    EXPECT_EQ(call(sceCtrlSetSamplingCycle, 0), 0xFFFFFFFFu);

    EXPECT_EQ(call(sceCtrlSetSamplingMode, 2), invalid_mode);
    EXPECT_EQ(call(sceCtrlSetSamplingMode, 1), 0u);
    EXPECT_EQ(call(sceCtrlSetSamplingMode, 0xFFFFFFFF), invalid_mode);
    EXPECT_EQ(call(sceCtrlSetSamplingMode, 0), 1u);
}

// Through the profile's registrations, by NID, with arguments on which each handler answers unlike the other two and
// unlike a handler that only returns 0.
TEST_F(CtrlCalls, TheProfileAnswersTheThreeCalls) {
    const auto by_nid = [&](std::uint32_t nid, std::uint32_t a0, std::uint32_t a1 = 0) {
        ctx().gpr[reg::a0] = a0;
        ctx().gpr[reg::a1] = a1;
        ctx().gpr[reg::v0] = 0xDEADBEEF;
        orvix::call_hle(rt(), "sceCtrl", nid, ctx());
        EXPECT_FALSE(rt().stopped()) << std::hex << nid;
        return ctx().gpr[reg::v0];
    };
    constexpr std::uint32_t cycle = 0x6A2774F3;
    constexpr std::uint32_t mode = 0x1F4011E6;
    constexpr std::uint32_t read_positive = 0x1F803938;

    EXPECT_EQ(by_nid(cycle, 2), 0u); // any cycle is kept; the previous one comes back
    EXPECT_EQ(by_nid(cycle, 3), 2u);
    EXPECT_EQ(by_nid(mode, 1), 0u);
    EXPECT_EQ(by_nid(mode, 2), invalid_mode); // only 0 and 1 are modes
    EXPECT_EQ(by_nid(mode, 0), 1u);
    EXPECT_EQ(by_nid(cycle, 0), 3u); // the mode calls left the cycle alone

    fake_.input.keys = {'W'};
    kernel.clock.time_us = 0x1234;
    fill(buffer, 32);
    EXPECT_EQ(by_nid(read_positive, buffer, 1), 1u);
    EXPECT_EQ(rt().memory.read32_checked(buffer), 0x1234u);
    EXPECT_EQ(rt().memory.read32_checked(buffer + 8), 0x80800180u); // x 128, y 1, right stick centred
    EXPECT_TRUE(untouched(buffer + 16, 16));
}

TEST_F(CtrlCalls, InstallProfileWritesTheGameTablesOnlyForTheGameAndKeepsTheRuntime) {
    // The fixture's program is not the game: install_profile wrote nothing there.
    EXPECT_EQ(rt().memory.read32_checked(0x08B58F34), 0u);
    EXPECT_EQ(rt().memory.read32_checked(0x08B58FEC), 0u);
    orvix::set_game_sites_found(true);
    install_profile(rt(), 0x08900000);
    orvix::set_game_sites_found(false);
    EXPECT_EQ(rt().memory.read32_checked(0x08B58F34), 0xFFFFFFFFu);
    EXPECT_EQ(rt().memory.read32_checked(0x08B58FEC), 9u);
    EXPECT_FALSE(guest_flag_set());
    rt().memory.write8_checked(0x08B8EE51, 1);
    EXPECT_TRUE(guest_flag_set());
}

} // namespace
} // namespace mox::test
