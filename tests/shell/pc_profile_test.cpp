// The PC profile's hook and its trace, and the comma-list reader. The trace list is read once per process, at the
// hook's first call: every test here sees the MOX_PC_TRACE set before the first one runs.
#include "hle/kernel/kernel_state.h"
#include "shell/comma_list.h"
#include "shell/pc_profile.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mox {
namespace {

using orvix::test::ScopedEnv;
namespace reg = orvix::reg;

class TraceList : public ::testing::Environment {
public:
    void SetUp() override { orvix::test::set_env("MOX_PC_TRACE", std::string("0x08804000, 0x08A98040")); }
};
const auto* const trace_list = ::testing::AddGlobalTestEnvironment(new TraceList);

TEST(SplitCommaList, PiecesInAutomaticBase) {
    using List = std::vector<std::uint32_t>;
    EXPECT_EQ(split_comma_list(nullptr), List{});
    EXPECT_EQ(split_comma_list(""), List{});
    EXPECT_EQ(split_comma_list("0x08804000, 0x08A98040"), (List{0x08804000, 0x08A98040}));
    EXPECT_EQ(split_comma_list("0x08804000,,x"), (List{0x08804000, 0}));
    EXPECT_EQ(split_comma_list("010,0X1f,7,"), (List{8, 31, 7}));
    EXPECT_EQ(split_comma_list("12abc,0x123456789"), (List{12, 0x23456789}));
}

class PcProfile : public ::testing::Test {
protected:
    PcProfile() {
        kernel.current_uid = 3;
        kernel.clock.time_us = 5000;
        ctx().gpr[reg::s4] = 0x44;
        ctx().gpr[reg::s5] = 0x55;
        ctx().gpr[reg::s6] = 0x66;
    }
    ~PcProfile() override {
        reset_pc_profile();
        kernel.current_uid = 0;
        kernel.clock.time_us = 0;
    }

    orvix::AllegrexContext& ctx() { return h_.ctx(); }

    // One hook call from return address ra; returns what it wrote to standard error.
    std::string call(std::uint32_t target, std::uint32_t ra) {
        ctx().gpr[reg::ra] = ra;
        testing::internal::CaptureStderr();
        pc_profile_hook(h_.rt(), ctx(), target, 0);
        return testing::internal::GetCapturedStderr();
    }

    ScopedEnv mem_watch_{"MOX_MEM_WATCH", std::nullopt};
    orvix::test::RuntimeHarness h_;
};

TEST_F(PcProfile, CountsPerTargetAndPerCaller) {
    EXPECT_FALSE(pc_profile_has_counts());
    EXPECT_EQ(call(0x08900000, 0x08800010), "");
    EXPECT_EQ(call(0x08900000, 0x08800020), "");
    EXPECT_EQ(call(0x08900000, 0x08800020), "");
    EXPECT_EQ(pc_target_counts.size(), 1u);
    EXPECT_EQ(pc_target_counts.at(0x08900000), 3u);
    EXPECT_EQ(pc_caller_counts.size(), 2u);
    EXPECT_EQ(pc_caller_counts.at(0x0890000008800010ull), 1u);
    EXPECT_EQ(pc_caller_counts.at(0x0890000008800020ull), 2u);
    EXPECT_TRUE(pc_profile_has_counts());
    reset_pc_profile();
    EXPECT_FALSE(pc_profile_has_counts());
}

TEST_F(PcProfile, TracedTargetsWriteALineWithTheWatchedWords) {
    EXPECT_EQ(call(0x08804000, 0x08800010),
              "[mox-trace] 0x08804000 uid=3 t=5000 ra=0x08800010 s4=0x00000044 s5=0x00000055 s6=0x00000066\n");

    h_.rt().memory.write32(0x08800000, 0xFFFFFFFE);
    h_.rt().memory.write32(0x08800004, 7);
    ScopedEnv watch("MOX_MEM_WATCH", std::string("0x08800000,0x10,,0x08800004")); // read again at every call
    EXPECT_EQ(call(0x08A98040, 0x08800018), "[mox-trace] 0x08A98040 uid=3 t=5000 ra=0x08800018 s4=0x00000044 "
                                            "s5=0x00000055 s6=0x00000066 [0x08800000]=-2 [0x08800004]=7\n");

    // The list was fixed at the first call.
    ScopedEnv other("MOX_PC_TRACE", std::string("0x08900000"));
    EXPECT_EQ(call(0x08900000, 0x08800010), "");
}

} // namespace
} // namespace mox
