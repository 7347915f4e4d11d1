// The host hook sites as the translator writes them, on a fixture with one entry of each kind at its own addresses
// (guest/programs/hook_sites.S, tests/translation/hook_sites.sites.in), run with the host shell's hooks while the
// settings change: what each site does to registers and guest memory, which guest code it skips, and the aim-target
// routine with its guest call on a context copy.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "driver/translated_driver.h"
#include "platform/fake/fake_platform.h"
#include "runtime/hle_dispatch.h"
#include "runtime/run_loop.h"
#include "runtime/time_slice.h"
#include "shell/config.h"
#include "shell/game_patches.h"
#include "shell/mouse_look.h"
#include "translation/game_sites.h"
#include "translation/host_hooks.h"

namespace {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

// Indices into the fixture's case table, in its order.
// clang-format off
enum Case : unsigned {
    w_block, w_call, w_latch, v_at, v_slot, v_block, m_blend, m_rate_y, m_scaled, m_stamp, m_axes, m_raw,
    a_set, a_disabled, a_const, a_scale, a_flag, a_aim, a_aim_import, c_button_b, c_button_a, k_a1, k_a1_other,
    k_branch, k_stick, k_skip, o_value, h_wait, aim_accept, aim_import,
    case_count
};
// clang-format on

constexpr std::uint32_t buffer = 0x09000000;   // case inputs and outputs
constexpr std::uint32_t record = 0x09100000;   // the aim routine's record
constexpr std::uint32_t accepted = 0x08B80000; // aim_accept: a0, ra, and the result it returns
constexpr std::uint32_t sixteen_ninths = 0x3FE38E39;

void back_at_zero(Runtime& rt, AllegrexContext&) { rt.stop(orvix::test::returned_to_zero); }

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float flt(std::uint32_t b) { return std::bit_cast<float>(b); }

// What the mouse-look hooks take from a motion of n counts: sign x n x Controls.MouseSensitivity (12) x 0.0001.
float taken(float sign, int n) { return sign * static_cast<float>(n) * (static_cast<float>(12u) * 0.0001f); }

// Contexts the time-slice callback saw that were not the live one.
std::vector<const AllegrexContext*> foreign_contexts;
void slice_watch(Runtime& rt, AllegrexContext& ctx) {
    if (&ctx != &rt.context()) {
        foreign_contexts.push_back(&ctx);
    }
}

class HookSites : public testing::Test {
protected:
    void SetUp() override {
        mox::get_config() = mox::Config{};
        mox::reset_mouse_look_state();
        mox::reset_game_patch_state();
        rt_ = orvix::test::load_translated_program(FIXTURE_ELF);
        rt_->register_function(0, &back_at_zero, "psp_thread_return");
        orvix::register_hle(*rt_, "IoFileMgrForUser", 0x810C4BC3,
                            [](Runtime&, AllegrexContext& c) { c.gpr[reg::v0] = 0; });
        // sceDisplayWaitVblankStart: the frame counter at s3 + 0x6920 counts the waits.
        orvix::register_hle(*rt_, "sceDisplay", 0x984C27E7, [this](Runtime& rt, AllegrexContext& c) {
            ++waits_;
            rt.memory.write32(c.gpr[reg::s3] + 0x6920, waits_);
            c.gpr[reg::v0] = 0;
        });
        mox::keep_guest_context(*rt_);
        const auto& ram = rt_->memory.ram();
        for (std::uint32_t off = 0x804000; off + 4 <= 0x900000 && table_.empty(); off += 4) {
            std::uint32_t w;
            std::memcpy(&w, ram.data() + off, 4);
            if (w == 0x4B4F4F48u) {
                table_.resize(case_count);
                std::memcpy(table_.data(), ram.data() + off + 4, 4 * case_count);
            }
        }
        ASSERT_EQ(table_.size(), case_count) << "case table not found";
    }
    void TearDown() override {
        orvix::set_time_slice(nullptr, 0);
        mox::reset_mouse_look_state();
        mox::reset_game_patch_state();
        mox::get_config() = mox::Config{};
    }

    AllegrexContext& ctx() { return rt_->context(); }
    std::uint32_t word(std::uint32_t a) { return rt_->memory.read32(a); }
    float real(std::uint32_t a) { return flt(word(a)); }
    void put(std::uint32_t a, std::uint32_t v) { rt_->memory.write32(a, v); }
    void put_real(std::uint32_t a, float f) { put(a, bits(f)); }

    // Settings take effect from the next hook call: the hooks' caches start over.
    mox::Config& settings() {
        mox::reset_mouse_look_state();
        return mox::get_config();
    }
    // A mouse motion that makes mouse look active.
    void move_mouse(int dx, int dy) { mox::mouse_accumulate(dx, dy); }

    // Runs the case from a fresh context with ra = 0, after the caller has set its inputs through `inputs`.
    template <typename Inputs>
    void run_case(Case c, Inputs inputs) {
        ctx() = AllegrexContext{};
        ctx().gpr[reg::sp] = 0x09F00000;
        inputs(ctx());
        ctx().gpr[reg::ra] = 0;
        orvix::run(*rt_, table_[c], 100000);
        ASSERT_EQ(rt_->stop_reason(), orvix::test::returned_to_zero);
    }
    void run_case(Case c) {
        run_case(c, [](AllegrexContext&) {});
    }

    mox::platform::fake::FakePlatform fake_;
    std::unique_ptr<Runtime> rt_;
    std::vector<std::uint32_t> table_;
    std::uint32_t waits_ = 0;
};

TEST_F(HookSites, TheRegistrationTableRecordsTheGameAndItsTablesAreWritten) {
    EXPECT_TRUE(orvix::game_sites_found());
    mox::install_game_tables(*rt_);
    EXPECT_EQ(word(0x08B58F34), 0xFFFFFFFFu);
    EXPECT_EQ(word(0x08B58FEC), 9u);
}

TEST_F(HookSites, WidescreenFactorOfExactlyOneKeepsTheGamesValues) {
    run_case(w_block, [](AllegrexContext& c) { c.gpr[reg::a1] = buffer; });
    EXPECT_EQ(word(buffer + 0xC68), sixteen_ninths);
    EXPECT_EQ(ctx().fpr[0], flt(sixteen_ninths));

    run_case(w_call, [](AllegrexContext& c) {
        c.gpr[reg::a0] = buffer;
        c.fpr[12] = 3.0f;
    });
    EXPECT_EQ(word(buffer), sixteen_ninths);
    EXPECT_EQ(real(buffer + 4), 3.0f);
}

TEST_F(HookSites, AnotherWidescreenFactorScalesTheHudValues) {
    mox::Config& c = settings();
    c.Widescreen.Enabled = true;
    c.Widescreen.AspectRatio = {21, 9};
    const float factor = mox::widescreen_hud_factor();
    ASSERT_NE(factor, 1.0f);

    run_case(w_block, [](AllegrexContext& x) { x.gpr[reg::a1] = buffer; });
    EXPECT_EQ(word(buffer + 0xC68), bits(flt(sixteen_ninths) * factor));

    run_case(w_call, [](AllegrexContext& x) {
        x.gpr[reg::a0] = buffer;
        x.fpr[12] = 3.0f;
    });
    EXPECT_EQ(word(buffer), bits(flt(sixteen_ninths) * factor));
    EXPECT_EQ(real(buffer + 4), 3.0f * factor);
}

TEST_F(HookSites, TheHudLatchesBracketTheCallThatWritesTheList) {
    put(0x08B8EBD0, 0x48A00000); // the list write position before the call, with cache bits
    run_case(w_latch, [](AllegrexContext& c) { c.gpr[reg::a1] = 0x08A10000; });
    mox::commit_hud_range();
    mox::set_current_list_address(0x08A00000);
    EXPECT_TRUE(mox::current_list_in_hud_range());
    mox::set_current_list_address(0x08A10000);
    EXPECT_FALSE(mox::current_list_in_hud_range());
}

TEST_F(HookSites, ViewDistanceScalesF12BeforeEachStore) {
    struct Row {
        Case c;
        unsigned base; // the register holding the buffer
        std::uint32_t offset;
    };
    const Row rows[] = {{v_at, reg::a0, 0x88}, {v_slot, reg::s0, 0x84}, {v_block, reg::s0, 0xE0}};
    for (const float distance : {1.0f, 2.0f}) {
        settings().Rendering.ViewDistance = distance;
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "case " << r.c << " distance " << distance);
            run_case(r.c, [&](AllegrexContext& c) {
                c.gpr[r.base] = buffer;
                c.fpr[12] = r.c == v_block ? 1.5f : 2.5f; // v_block adds f14 first
                c.fpr[14] = 1.0f;
            });
            EXPECT_EQ(real(buffer + r.offset), 2.5f * distance);
        }
    }
}

TEST_F(HookSites, TheCameraBlendKeepsTheGamesWeightUnlessSmoothingChangesIt) {
    const float frame_time = 1.0f / 60.0f, f12 = 0.25f, f13 = 0.8f, f20 = 0.3f, f26 = 0.7f;
    const auto inputs = [&](AllegrexContext& c) {
        c.gpr[reg::s4] = buffer;
        c.gpr[reg::s3] = buffer + 0x2000; // the frame time at s3 - 0x1FD0
        c.fpr[12] = f12;
        c.fpr[20] = f20;
        c.fpr[26] = f26;
    };
    put_real(buffer + 0xD0, f13);
    put_real(buffer + 0x30, frame_time);

    // Mouse look off: the rate hook returns f12 and the smoothing hook f20, so the blend is the game's own.
    run_case(m_blend, inputs);
    EXPECT_EQ(real(buffer + 0xC0), f26 * f12 + f20 * f13);
    EXPECT_EQ(ctx().fpr[20], f20);
    EXPECT_EQ(ctx().fpr[26], f26);

    // Mouse look on: the motion per frame time, blended with the smoothed weight r and 1 - r.
    move_mouse(10, 0);
    run_case(m_blend, inputs);
    const float x = taken(-1.0f, 10) / frame_time;
    const float r = f20 * 0.5f; // Controls.CameraSmoothing 50
    EXPECT_EQ(real(buffer + 0xC0), (1.0f - r) * x + r * f13);
    EXPECT_EQ(ctx().fpr[13], r * f13);
    EXPECT_EQ(ctx().fpr[20], f20);
}

TEST_F(HookSites, RateScaledAndPlainAxisHooksTakeTheMotionWhileMouseLookIsActive) {
    put_real(buffer + 0x30, 0.5f); // frame time
    put_real(buffer + 0xC0, 0.125f);
    put_real(buffer + 0xC4, 40.0f); // the scale of the scaled hooks
    const auto inputs = [](AllegrexContext& c) {
        c.gpr[reg::s1] = buffer;
        c.gpr[reg::s3] = buffer + 0x2000;
        c.gpr[reg::s4] = buffer;
        c.gpr[reg::a0] = buffer + 0x100;
        c.fpr[12] = 1.5f;
        c.fpr[13] = 2.5f;
        c.fpr[14] = 3.5f;
    };
    run_case(m_rate_y, inputs);
    EXPECT_EQ(real(buffer + 0xC0), 0.125f);
    run_case(m_scaled, inputs);
    EXPECT_EQ(real(buffer + 0xD0), 3.5f);
    run_case(m_axes, inputs);
    EXPECT_EQ(real(buffer + 0x100), 2.5f);
    EXPECT_EQ(real(buffer + 0x104), 1.5f);

    move_mouse(0, -4);
    run_case(m_rate_y, inputs);
    EXPECT_EQ(real(buffer + 0xC0), taken(-1.0f, -4) / 0.5f);
    move_mouse(6, 0);
    run_case(m_scaled, inputs);
    EXPECT_EQ(real(buffer + 0xD0), taken(-1.0f, 6) * (40.0f / 80.0f));
    move_mouse(3, 5);
    run_case(m_axes, inputs);
    EXPECT_EQ(real(buffer + 0x100), taken(-1.0f, 3));
    EXPECT_EQ(real(buffer + 0x104), taken(-1.0f, 5));
}

TEST_F(HookSites, RawHooksTakeTheStickReadingAfterItsConversion) {
    const auto inputs = [](AllegrexContext& c) {
        c.gpr[reg::v0] = 7;
        c.gpr[reg::sp] = buffer;
    };
    run_case(m_raw, inputs);
    EXPECT_EQ(real(buffer + 0x298), (7.0f * 0.0003f) / 0.0003f);
    move_mouse(5, 0);
    run_case(m_raw, inputs);
    EXPECT_EQ(real(buffer + 0x298), taken(1.0f, 5) / 0.0003f);
}

TEST_F(HookSites, TheActivityStampComesBeforeTheCall) {
    EXPECT_FALSE(mox::recent_input_activity());
    run_case(m_stamp);
    EXPECT_TRUE(mox::recent_input_activity());
}

// The record of the aim routine: its candidate's id (through the signed index byte), the distance test's x and z,
// and an aim slot whose a and b give the angle.
struct AimSetup {
    std::uint32_t id = 20;
    float x = 0.0f, z = 0.0f;
    std::uint32_t result = 1; // what the guest function returns
};

TEST_F(HookSites, WithAutoAimOnNoPlaceChangesAnything) {
    put(0x08B83420, 0xAAAAAAAA);
    put(0x08B83424, 0xAAAAAAAA);
    rt_->memory.write8(0x08B35BDC, 0xAA);
    mox::set_aim_flags(1);
    run_case(a_set);
    EXPECT_EQ(ctx().gpr[reg::v0], 0u);
    EXPECT_EQ(word(0x08B83420), 0xAAAAAAAAu);
    EXPECT_EQ(word(0x08B83424), 0xAAAAAAAAu);
    EXPECT_EQ(rt_->memory.read8(0x08B35BDC), 0xAAu);

    rt_->memory.write8(record + 0x6B8, 0);
    put(record + 0x594, 20);
    run_case(a_disabled, [](AllegrexContext& c) { c.gpr[reg::s0] = record; });
    EXPECT_EQ(ctx().gpr[reg::s3], 0u);

    run_case(a_const, [](AllegrexContext& c) {
        c.gpr[reg::a0] = buffer;
        c.fpr[12] = 1.0f;
        c.fpr[13] = 2.0f;
    });
    EXPECT_EQ(real(buffer), 1.0f);
    EXPECT_EQ(real(buffer + 4), 2.0f);

    run_case(a_scale, [](AllegrexContext& c) { c.gpr[reg::a1] = buffer; });
    EXPECT_EQ(word(buffer), 0x4199999Au); // 19.2
    run_case(a_flag);
    EXPECT_EQ(ctx().gpr[reg::v0], 0u);

    // The aim routine calls nothing but auto_aim_enabled: the guest function does not run, v0 keeps the call's
    // result and nothing is stored.
    put(accepted, 0xDEAD);
    put(record + 0x4E0, 0xBEEF);
    run_case(a_aim, [](AllegrexContext& c) {
        c.gpr[reg::s0] = record;
        c.gpr[reg::s2] = 0x1234;
        c.gpr[reg::a3] = 5;
    });
    EXPECT_EQ(ctx().gpr[reg::v0], 5u);
    EXPECT_EQ(ctx().gpr[reg::v1], 1u);
    EXPECT_EQ(word(accepted), 0xDEADu);
    EXPECT_EQ(word(record + 0x4E0), 0xBEEFu);
}

TEST_F(HookSites, WithAutoAimOffThePlacesForceTheirValues) {
    settings().Controls.AutoAim = false;
    run_case(a_set);
    EXPECT_EQ(ctx().gpr[reg::v0], 1u);
    EXPECT_EQ(word(0x08B83420), 0x3F000000u); // 0.5
    EXPECT_EQ(word(0x08B83424), 0x3ECCCCCDu); // 0.4
    EXPECT_EQ(rt_->memory.read8(0x08B35BDC), 1u);

    // The candidate's id through a signed index: -1 reads the id 28 bytes before the table.
    struct Row {
        std::uint8_t index;
        std::uint32_t id;
        std::uint32_t s3;
    };
    for (const Row& r : {Row{0, 17, 1}, Row{0, 27, 1}, Row{0xFF, 33, 1}, Row{0, 16, 0}, Row{0xFF, 28, 0}}) {
        SCOPED_TRACE(testing::Message() << "index " << int(r.index) << " id " << r.id);
        rt_->memory.write8(record + 0x6B8, r.index);
        put(record + 0x594 + 28 * static_cast<std::uint32_t>(static_cast<std::int8_t>(r.index)), r.id);
        run_case(a_disabled, [](AllegrexContext& c) { c.gpr[reg::s0] = record; });
        EXPECT_EQ(ctx().gpr[reg::s3], r.s3);
    }

    run_case(a_const, [](AllegrexContext& c) { c.gpr[reg::a0] = buffer; });
    EXPECT_EQ(real(buffer), 240.0f);
    EXPECT_EQ(real(buffer + 4), 108.8f);
    run_case(a_scale, [](AllegrexContext& c) { c.gpr[reg::a1] = buffer; });
    EXPECT_EQ(real(buffer), 19.2f * 0.6f);

    mox::set_aim_flags(0);
    run_case(a_flag);
    EXPECT_EQ(ctx().gpr[reg::v0], 0u);
    mox::set_aim_flags(1);
    run_case(a_flag);
    EXPECT_EQ(ctx().gpr[reg::v0], 1u);
}

class AimTarget : public HookSites {
protected:
    void SetUp() override {
        HookSites::SetUp();
        settings().Controls.AutoAim = false;
        rt_->memory.write8(record + 0x6B8, 1);
        rt_->memory.write8(0x08B8331F, 2);            // the aim slot
        put_real(0x08B835D0 + 2 * 0x290, 0.5f);       // a
        put_real(0x08B835D0 + 2 * 0x290 + 4, -0.25f); // b
        put(accepted, 0xDEAD);
        put(accepted + 4, 0xDEAD);
        put(record + 0x4E0, 0xBEEF);
        put(record + 0x4E4, 0xBEEF);
        mox::set_aim_flags(1);
    }
    // Runs the place with the call before it returning 7 in v0.
    void aim(Case c, const AimSetup& s, std::uint32_t candidate) {
        put(record + 0x594 + 28, s.id);
        put_real(record + 0x70, s.x);
        put_real(record + 0x74, s.z);
        put(accepted + 8, s.result);
        run_case(c, [&](AllegrexContext& x) {
            x.gpr[reg::s0] = record;
            x.gpr[reg::s2] = candidate;
            x.gpr[reg::a3] = 7;
            x.gpr[reg::a0] = 0x5555;
        });
    }
    void expect_refused() {
        EXPECT_EQ(ctx().gpr[reg::v0], 0u);
        EXPECT_EQ(ctx().gpr[reg::v1], 0u); // the guest's branch on v0 is taken
        EXPECT_EQ(mox::flag_without_auto_aim(), 0u);
        EXPECT_EQ(word(record + 0x4E0), 0xBEEFu);
        EXPECT_EQ(word(record + 0x4E4), 0xBEEFu);
    }
};

TEST_F(AimTarget, NoCandidateRefusesWithoutCallingTheGuest) {
    aim(a_aim, {}, 0);
    expect_refused();
    EXPECT_EQ(word(accepted), 0xDEADu);
}

TEST_F(AimTarget, ACandidateTooFarAwayRefusesWithoutCallingTheGuest) {
    aim(a_aim, {20, 0.03f, 0.0f}, 0x1234); // 0.0009 is not below 0.0004
    expect_refused();
    EXPECT_EQ(word(accepted), 0xDEADu);
}

TEST_F(AimTarget, ACandidateAutoAimTakesRefuses) {
    aim(a_aim, {16}, 0x1234);
    expect_refused();
}

TEST_F(AimTarget, TheGuestFunctionAcceptsOnACopyAndTheAngleIsStoredTwice) {
    aim(a_aim, {}, 0x1234);
    EXPECT_EQ(ctx().gpr[reg::v0], 1u);
    EXPECT_EQ(ctx().gpr[reg::v1], 1u);
    EXPECT_EQ(mox::flag_without_auto_aim(), 1u);
    EXPECT_EQ(word(accepted), 0x1234u);     // a0 = s2 in the copy
    EXPECT_EQ(word(accepted + 4), 0u);      // ra = 0 in the copy
    EXPECT_EQ(ctx().gpr[reg::a0], 0x5555u); // the live context keeps its a0
    const std::uint32_t angle = bits(std::atan2(-0.5f, -0.25f));
    EXPECT_EQ(word(record + 0x4E0), angle);
    EXPECT_EQ(word(record + 0x4E4), angle);
}

TEST_F(AimTarget, AGuestFunctionReturningZeroRefuses) {
    aim(a_aim, {20, 0.0f, 0.0f, 0}, 0x1234);
    expect_refused();
    EXPECT_EQ(word(accepted), 0x1234u);
}

TEST_F(AimTarget, AGuestFunctionThatLeavesThroughAnImportCallGivesNoResult) {
    aim(a_aim_import, {}, 0x1234); // it sets v0 = 1 on the way out
    expect_refused();
}

TEST_F(AimTarget, TheTimeSliceNeverSeesTheCopy) {
    foreign_contexts.clear();
    orvix::set_time_slice(&slice_watch, 1); // every dispatch and chained call ends a slice
    aim(a_aim, {}, 0x1234);
    orvix::set_time_slice(nullptr, 0);
    EXPECT_EQ(ctx().gpr[reg::v0], 1u);
    EXPECT_TRUE(foreign_contexts.empty());
}

TEST_F(HookSites, ControlSchemeFunctionsReadTheButtonHalfword) {
    constexpr std::uint32_t input = buffer;       // a0: the input record
    constexpr std::uint32_t current = 0x09200000; // the current record, whose flag decides
    struct Row {
        Case c;
        bool modern, probe, host_flag;
        std::uint32_t offset; // where the halfword is read
        std::uint16_t halfword;
        std::uint32_t v0;
    };
    const Row rows[] = {
        {c_button_b, true, false, true, 38, 0, 0},           // probe false: 38 whatever the scheme
        {c_button_a, true, false, true, 42, 0x1234, 0x1234}, // and 42
        {c_button_b, false, true, true, 38, 0, 0xFF},        // a halfword of 0 takes the host flag
        {c_button_b, false, true, false, 38, 0, 0},          {c_button_b, false, true, true, 38, 0x8000, 0xFFFF8000},
        {c_button_b, true, true, false, 10, 0x0042, 0x42}, // the modern scheme's offsets
        {c_button_a, true, true, true, 14, 0, 0xFF},
    };
    rt_->memory.write8(0x08B5E054, 3);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "case " << r.c << " modern " << r.modern << " probe " << r.probe);
        settings().Controls.ModernControlScheme = r.modern;
        put(0x08B89A10 + 3 * 368, r.probe ? current : 0);
        rt_->memory.write8(current + 1336, 1);
        for (std::uint32_t o = 0; o < 64; o += 2) {
            rt_->memory.write16(input + o, 0x7777);
        }
        rt_->memory.write16(input + r.offset, r.halfword);
        mox::set_host_button_flags(r.host_flag ? 1 : 0, r.host_flag ? 1 : 0);
        run_case(r.c, [](AllegrexContext& c) { c.gpr[reg::a0] = input; });
        EXPECT_EQ(ctx().gpr[reg::v0], r.v0);
        EXPECT_EQ(mox::recent_guest_activity(), r.probe);
    }
}

TEST_F(HookSites, TheMouseCameraSetsTheStickAndSkipsTheGamesReading) {
    for (const bool camera : {true, false}) {
        SCOPED_TRACE(testing::Message() << "camera " << camera);
        settings().Controls.CameraStick = camera;
        mox::set_host_stick(-100, 60);
        for (const Case c : {k_a1, k_a1_other}) {
            run_case(c, [](AllegrexContext& x) { x.gpr[reg::a1] = 3; });
            EXPECT_EQ(ctx().gpr[reg::a1], camera ? 7u : 3u);
        }
        // The branch that skips the game's call is taken whatever v0 holds; v0 keeps its value.
        run_case(k_branch, [](AllegrexContext& x) { x.gpr[reg::v0] = 5; });
        EXPECT_EQ(ctx().gpr[reg::v1], camera ? 0u : 1u);
        EXPECT_EQ(ctx().gpr[reg::v0], 5u);
        run_case(k_branch, [](AllegrexContext& x) { x.gpr[reg::v0] = 0; });
        EXPECT_EQ(ctx().gpr[reg::v1], 0u);

        run_case(k_stick, [](AllegrexContext& x) { x.gpr[reg::v0] = 5; });
        EXPECT_EQ(ctx().gpr[reg::v0], 5u);
        run_case(k_stick, [](AllegrexContext& x) { x.gpr[reg::v0] = 0; });
        EXPECT_EQ(ctx().gpr[reg::v0], camera ? 0xFFFFFF9Cu : 0u);

        // The call is skipped with its delay slot: v1 keeps its value.
        run_case(k_skip, [](AllegrexContext& x) { x.gpr[reg::v1] = 9; });
        EXPECT_EQ(ctx().gpr[reg::v1], camera ? 9u : 2u);
        if (camera) {
            EXPECT_EQ(ctx().gpr[reg::v0], 60u);
        }
    }
}

TEST_F(HookSites, TheOptionValueIsPassedOnWhereTheGuestLoadsIt) {
    put(0x08B59B5C, 0xAAAAAAAA);
    rt_->memory.write8(0x08B58DE0, 0);
    put(buffer + 0x10, 5);
    run_case(o_value, [](AllegrexContext& c) { c.gpr[reg::s0] = buffer; });
    EXPECT_EQ(word(0x08B59B5C), 0xAAAAAAAAu);
    EXPECT_EQ(rt_->memory.read8(0x08B58DE0), 0u);
    put(buffer + 0x10, 3);
    run_case(o_value, [](AllegrexContext& c) { c.gpr[reg::s0] = buffer; });
    EXPECT_EQ(word(0x08B59B5C), 3u);
    EXPECT_EQ(rt_->memory.read8(0x08B58DE0), 1u);
    EXPECT_EQ(ctx().gpr[reg::t0], 0u);
}

TEST_F(HookSites, AHighFrameRateLeavesTheWaitLoopAfterOneWait) {
    const auto inputs = [](AllegrexContext& c) {
        c.gpr[reg::s3] = buffer;
        c.gpr[reg::s5] = 3; // the loop waits until the third frame
        c.gpr[reg::s2] = buffer;
    };
    put(buffer + 0x6950, 2);
    for (const std::uint32_t rate : {30u, 60u}) {
        SCOPED_TRACE(testing::Message() << "frame rate " << rate);
        settings().Timing.FrameRate = rate;
        waits_ = 0;
        run_case(h_wait, inputs);
        EXPECT_EQ(waits_, rate == 60 ? 1u : 3u);
    }
}

} // namespace
