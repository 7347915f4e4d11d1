#pragma once

// A runtime harness with the profile installed, the tick switched off unless a test asks for it, and guest threads
// whose bodies are host functions. Thread bodies reach the scheduler through import stubs of a test module, whose
// handlers call the kernel's own operations.

#include "hle/kernel/install_profile.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/scheduler.h"
#include "runtime/hle_dispatch.h"
#include "runtime/run_loop.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mox::test {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

// Guest addresses of the test module's stubs.
inline constexpr std::uint32_t stub_delay = 0x08A00000;    // delay_current_thread(a0 us, result a1)
inline constexpr std::uint32_t stub_exit = 0x08A00008;     // exit_current_thread
inline constexpr std::uint32_t stub_wait_end = 0x08A00010; // wait for the end of thread a0
inline constexpr std::uint32_t stub_call = 0x08A00018;     // runs KernelFixture::on_call

inline constexpr std::uint32_t image_end = 0x08900000;

class KernelFixture : public ::testing::Test {
protected:
    explicit KernelFixture(std::optional<std::string> tick = std::string("0"))
        : tick_env_("ORVIX_TIME_TICK_DISPATCHES", tick) {
        install_profile(rt(), image_end);
        register_test_module();
    }

    Runtime& rt() { return harness_.rt(); }
    AllegrexContext& ctx() { return harness_.ctx(); }
    orvix::test::RuntimeHarness& harness() { return harness_; }

    // A started thread: a record in the table and a ready entry that resumes at entry.
    void spawn(std::uint32_t uid, const std::string& name, std::uint32_t priority, std::uint32_t entry) {
        ThreadRecord record;
        record.name = name;
        record.entry = entry;
        record.priority = priority;
        record.state = ThreadState::Dormant;
        kernel.threads[uid] = record;
        AllegrexContext start{};
        start.pc = entry;
        start.gpr[reg::ra] = 0;
        make_thread_ready(uid, start);
    }

    // Guest code at pc: appends name to the trace, then runs next (a call into a stub, or a jump).
    void body(std::uint32_t pc, const std::string& name, orvix::test::Behaviour next) {
        harness_.define(pc, name, [this, name, next](Runtime& r, AllegrexContext& c) {
            trace.push_back(name);
            next(r, c);
        });
    }

    static orvix::test::Behaviour call(std::uint32_t stub, std::uint32_t return_pc, std::uint32_t a0 = 0,
                                       std::uint32_t a1 = 0) {
        return [=](Runtime&, AllegrexContext& c) {
            c.gpr[reg::a0] = a0;
            c.gpr[reg::a1] = a1;
            c.gpr[reg::ra] = return_pc;
            c.pc = stub;
        };
    }

    // Boot entry that the run starts from; the boot thread is uid 0, already running.
    void run_from(std::uint32_t entry, std::uint64_t max_dispatches = 100000) {
        orvix::run(rt(), entry, max_dispatches);
    }

    std::vector<std::string> trace;
    std::function<void(Runtime&, AllegrexContext&)> on_call;

private:
    void register_test_module() {
        orvix::register_hle(rt(), "TestKernel", 1, [](Runtime& r, AllegrexContext& c) {
            delay_current_thread(r, c, c.gpr[reg::a0], c.gpr[reg::a1]);
        });
        orvix::register_hle(rt(), "TestKernel", 2, [](Runtime& r, AllegrexContext& c) { exit_current_thread(r, c); });
        orvix::register_hle(rt(), "TestKernel", 3, [](Runtime& r, AllegrexContext& c) {
            WaitEntry entry;
            entry.uid = kernel.current_uid;
            entry.context = c;
            entry.context.pc = c.gpr[reg::ra];
            entry.context.gpr[reg::v0] = 0;
            kernel.thread_end_waiters[c.gpr[reg::a0]].push_back(entry);
            block_current_thread(r, c, entry.context, "thread " + std::to_string(c.gpr[reg::a0]));
        });
        orvix::register_hle(rt(), "TestKernel", 4, [this](Runtime& r, AllegrexContext& c) {
            if (on_call)
                on_call(r, c);
        });
        harness_.define_import<250, "TestKernel", 1>(stub_delay);
        harness_.define_import<251, "TestKernel", 2>(stub_exit);
        harness_.define_import<252, "TestKernel", 3>(stub_wait_end);
        harness_.define_import<253, "TestKernel", 4>(stub_call);
    }

    orvix::test::ScopedEnv tick_env_;
    orvix::test::RuntimeHarness harness_;
};

} // namespace mox::test
