#pragma once

// A runtime harness with the profile installed, the tick switched off unless a test asks for it, and guest threads
// whose bodies are host functions. Thread bodies reach the scheduler through import stubs of a test module, whose
// handlers call the kernel's own operations.

#include "base/format_hex.h"
#include "hle/kernel/install_profile.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/profile_handlers.h"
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
inline constexpr std::uint32_t stub_hle = 0x08A00020;      // runs the handler KernelFixture::invoke names

// Guest strings and buffers of the tests live from here up.
inline constexpr std::uint32_t test_data_base = 0x08C00000;

// One call of a thread script: a handler with its arguments (a0 to a3, then t0 to t2), logged under label.
struct Step {
    std::string label;
    HleFunction handler;
    std::vector<std::uint32_t> args;
};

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

    // Guest code that calls handler (through an import stub) with args and expects to come back at return_pc.
    orvix::test::Behaviour invoke(HleFunction handler, std::uint32_t return_pc, std::vector<std::uint32_t> args = {}) {
        return [this, handler, return_pc, args](Runtime&, AllegrexContext& c) {
            pending_handler_ = handler;
            set_arguments(c, args);
            c.gpr[reg::ra] = return_pc;
            c.pc = stub_hle;
        };
    }

    // Thread code at base that makes the calls of steps in order, appends "<name> <label>=<v0>" to the trace after
    // each returns (v0 in decimal below 0x80000000, else in hexadecimal), and ends with sceKernelExitThread(0).
    void script(std::uint32_t base, const std::string& name, const std::vector<Step>& steps) {
        for (std::size_t i = 0; i <= steps.size(); ++i) {
            const std::uint32_t pc = base + static_cast<std::uint32_t>(8 * i);
            harness_.define(
                pc, name + "#" + std::to_string(i), [this, i, pc, name, steps](Runtime& r, AllegrexContext& c) {
                    if (i > 0) {
                        trace.push_back(name + " " + steps[i - 1].label + "=" + result_text(c.gpr[reg::v0]));
                    }
                    if (i < steps.size()) {
                        invoke(steps[i].handler, pc + 8, steps[i].args)(r, c);
                    } else {
                        c.gpr[reg::a0] = 0;
                        c.gpr[reg::ra] = pc + 8;
                        c.pc = stub_exit;
                    }
                });
        }
    }

    // A handler run on the live context outside the run loop, for calls that never switch: returns v0.
    std::uint32_t call_now(HleFunction handler, std::vector<std::uint32_t> args = {}) {
        set_arguments(ctx(), args);
        handler(rt(), ctx());
        return ctx().gpr[reg::v0];
    }

    // A zero-terminated copy of text in guest memory.
    std::uint32_t guest_string(const std::string& text) {
        const std::uint32_t address = next_data_;
        rt().memory.copy_in(address, text.c_str(), text.size() + 1);
        next_data_ += static_cast<std::uint32_t>((text.size() + 16) & ~std::size_t{15});
        return address;
    }

    // size zeroed guest bytes, 16-byte aligned.
    std::uint32_t guest_buffer(std::uint32_t size) {
        const std::uint32_t address = next_data_;
        rt().memory.zero(address, size);
        next_data_ += (size + 15) & ~15u;
        return address;
    }

    static std::string result_text(std::uint32_t v0) {
        return v0 >= 0x80000000u ? orvix::format_hex32(v0) : std::to_string(v0);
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
        orvix::register_hle(rt(), "TestKernel", 5, [this](Runtime& r, AllegrexContext& c) {
            const HleFunction handler = pending_handler_;
            pending_handler_ = nullptr;
            handler(r, c);
        });
        harness_.define_import<254, "TestKernel", 5>(stub_hle);
    }

    static void set_arguments(AllegrexContext& c, const std::vector<std::uint32_t>& args) {
        static constexpr unsigned registers[] = {reg::a0, reg::a1, reg::a2, reg::a3, reg::t0, reg::t1, reg::t2};
        for (std::size_t i = 0; i < args.size() && i < std::size(registers); ++i) {
            c.gpr[registers[i]] = args[i];
        }
    }

    HleFunction pending_handler_ = nullptr;
    std::uint32_t next_data_ = test_data_base;

    orvix::test::ScopedEnv tick_env_;
    orvix::test::RuntimeHarness harness_;
};

} // namespace mox::test
