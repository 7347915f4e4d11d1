#include "hle/kernel/system_modules.h"
#include "hle/kernel/thread_calls.h"
#include "hle/kernel/time_calls.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using Trace = std::vector<std::string>;

constexpr std::uint32_t boot = 0x08800000;
constexpr std::uint32_t vblank_handler = 0x08830000;

class SystemModules : public KernelFixture {
protected:
    std::uint32_t read(std::uint32_t address) { return rt().memory.read32(address); }

    const std::uint32_t address_out_ = guest_buffer(4);
    const std::uint32_t size_out_ = guest_buffer(4);
};

TEST_F(SystemModules, TheVolatileAreaIsLockedOnceAndZeroed) {
    rt().memory.write32(0x08400000, 0x11111111);
    rt().memory.write32(0x087FFFFC, 0x22222222);
    EXPECT_EQ(call_now(volatile_mem_lock, {0, address_out_, size_out_}), 0u);
    EXPECT_EQ(read(address_out_), 0x08400000u);
    EXPECT_EQ(read(size_out_), 0x400000u);
    EXPECT_EQ(read(0x08400000), 0u);
    EXPECT_EQ(read(0x087FFFFC), 0u);

    rt().memory.write32(0x08400000, 0x33333333);
    rt().memory.write32(address_out_, 0);
    EXPECT_EQ(call_now(volatile_mem_lock, {0, address_out_, size_out_}), 0x80000021u);
    EXPECT_EQ(read(address_out_), 0u);
    EXPECT_EQ(read(0x08400000), 0x33333333u);

    EXPECT_EQ(call_now(sceKernelVolatileMemUnlock, {1}), 0x80000107u);
    EXPECT_EQ(call_now(sceKernelVolatileMemUnlock, {0}), 0u);
    EXPECT_EQ(call_now(sceKernelVolatileMemUnlock, {0}), 0x800201AEu);
}

TEST_F(SystemModules, ALockWithABadModeOrOutAddressChangesNothing) {
    rt().memory.write32(0x08400000, 0x44444444);
    EXPECT_EQ(call_now(volatile_mem_lock, {1, address_out_, size_out_}), 0x80000107u);
    EXPECT_EQ(call_now(volatile_mem_lock, {0, 0x00000040, size_out_}), 0x800200D3u);
    EXPECT_EQ(call_now(volatile_mem_lock, {0, address_out_, 0x0A000000}), 0x800200D3u);
    EXPECT_FALSE(kernel.volatile_mem_locked);
    EXPECT_EQ(read(0x08400000), 0x44444444u);
    EXPECT_EQ(read(size_out_), 0u);
}

TEST_F(SystemModules, PowerLockAcceptsOnlyModeZero) {
    EXPECT_EQ(call_now(power_lock, {0}), 0u);
    EXPECT_EQ(call_now(power_lock, {1}), 0x80000107u);
}

TEST_F(SystemModules, SubInterruptRegistration) {
    struct Case {
        HleFunction handler;
        std::vector<std::uint32_t> args;
        std::uint32_t result;
    };
    const Case cases[] = {
        {sceKernelRegisterSubIntrHandler, {66, 0, 0x08804000, 0}, 0},
        {sceKernelRegisterSubIntrHandler, {67, 0, 0x08804000, 0}, 0x80020064},
        {sceKernelRegisterSubIntrHandler, {30, 15, 0, 0x12}, 0x80020064},
        {sceKernelRegisterSubIntrHandler, {30, 15, 0x08804ABC, 0x1F}, 0},
        {sceKernelRegisterSubIntrHandler, {30, 15, 0x08805000, 0}, 0x80020067},
        {sceKernelEnableSubIntr, {30, 14}, 0x80020068},
        {sceKernelEnableSubIntr, {30, 15}, 0},
        {sceKernelReleaseSubIntrHandler, {66, 1}, 0x80020068},
        {sceKernelReleaseSubIntrHandler, {66, 0}, 0},
        {sceKernelReleaseSubIntrHandler, {66, 0}, 0x80020068},
    };
    ::testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(call_now(cases[i].handler, cases[i].args), cases[i].result) << i;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[mox] RegisterSubIntrHandler intr=66 sub=0 handler=0x8804000 arg=0x0\n"
              "[mox] RegisterSubIntrHandler intr=30 sub=15 handler=0x8804abc arg=0x1f\n");
    const SubIntrHandler& vblank = kernel.sub_intr_handlers.at(sub_intr_key(30, 15));
    EXPECT_EQ(vblank.handler, 0x08804ABCu); // the refused second registration left it alone
    EXPECT_EQ(vblank.arg, 0x1Fu);
    EXPECT_TRUE(vblank.enabled);
}

TEST_F(SystemModules, TheVblankHandlerRunsDuringADelayOnlyOnceEnabled) {
    harness().define(vblank_handler, "vblank", [this](Runtime&, AllegrexContext& c) {
        trace.push_back("vblank a0=" + std::to_string(c.gpr[reg::a0]) + " a1=" + std::to_string(c.gpr[reg::a1]) +
                        " t=" + std::to_string(kernel.clock.time_us));
        c.pc = c.gpr[reg::ra];
    });
    ::testing::internal::CaptureStderr();
    script(boot, "boot",
           {{"register", sceKernelRegisterSubIntrHandler, {30, 15, vblank_handler, 99}},
            {"delay", sceKernelDelayThread, {1000}},
            {"enable", sceKernelEnableSubIntr, {30, 15}},
            {"delay", sceKernelDelayThread, {1000}},
            {"t", system_time_low, {}}});
    run_from(boot);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace, (Trace{"boot register=0", "boot delay=0", "boot enable=0", "vblank a0=15 a1=99 t=2000",
                            "boot delay=0", "boot t=2000"}));
}

TEST_F(SystemModules, ModulesAreLoadedFromOpenFilesAndKeptAsBookkeeping) {
    kernel.io_state->open_files[3]; // a handle on no file: its number is all the module calls ask
    const std::uint32_t status = guest_buffer(4);
    rt().memory.write32(status, 0x77);
    const std::pair<HleFunction, std::vector<std::uint32_t>> calls[] = {
        {sceKernelLoadModuleByID, {3, 0, 0}},
        {sceKernelLoadModuleByID, {3, 0, 0}},
        {sceKernelLoadModuleByID, {4, 0, 0}},
        {sceKernelStartModule, {1024, 0, 0, status, 0}},
        {sceKernelStartModule, {1025, 0, 0, 0, 0}},
        {sceKernelStopModule, {1024, 0, 0, 0, 0}},
        {sceKernelStopModule, {1026, 0, 0, 0, 0}},
        {sceKernelUnloadModule, {1025}},
        {sceKernelUnloadModule, {1025}},
        {sceKernelStartModule, {1025, 0, 0, 0, 0}},
    };
    std::vector<std::uint32_t> results;
    for (const auto& [handler, args] : calls) {
        results.push_back(call_now(handler, args));
    }
    EXPECT_EQ(results, (std::vector<std::uint32_t>{1024, 1025, 0x80010009, 1024, 1025, 0, 0x8002012E, 0, 0x8002012E,
                                                   0x8002012E}));
    EXPECT_EQ(rt().memory.read32(status), 0u);
    EXPECT_EQ(kernel.modules.at(1024), 0u);
    EXPECT_EQ(kernel.modules.count(1025), 0u);
}

TEST_F(SystemModules, TheDiscIsAlwaysThereAndReady) {
    EXPECT_EQ(call_now(sceUmdCheckMedium), 1u);
    EXPECT_EQ(call_now(sceUmdGetDriveStat), 0x32u);
    EXPECT_EQ(call_now(sceUmdActivate, {1, guest_string("disc0:")}), 0u);
    EXPECT_TRUE(kernel.umd_activated);
}

} // namespace
} // namespace mox::test
