// A guest program translated and run against the same object code run under qemu-mipsel: the outputs must agree,
// also without chaining, with a chain depth of one, and with a slice callback that switches to a second guest
// thread at every slice.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver/translated_driver.h"
#include "runtime/current_thread.h"
#include "tests/support/runtime_harness.h"

// One suite per program and form, so that the test names differ between the executables.
#define DIFF_TEST_IN(suite, name) TEST(suite, name)
#define DIFF_TEST(name) DIFF_TEST_IN(DIFF_SUITE, name)

namespace {

using orvix::test::returned_to_zero;
using orvix::test::run_translated_program;
using orvix::test::ScopedEnv;
using orvix::test::TranslatedRunOptions;

std::string reference_output() {
    std::ifstream in(REFERENCE_OUTPUT, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

DIFF_TEST(MatchesReferenceRun) {
    const std::string expected = reference_output();
    ASSERT_FALSE(expected.empty()) << "reference run gave no output: " << REFERENCE_OUTPUT;
    const auto run = run_translated_program(PROGRAM_PRX);
    EXPECT_EQ(run.stop_reason, returned_to_zero);
    EXPECT_EQ(run.output, expected);
}

DIFF_TEST(SameWithoutChaining) {
    ScopedEnv no_chain("ORVIX_NO_CHAIN", "1");
    const auto run = run_translated_program(PROGRAM_PRX);
    EXPECT_EQ(run.runtime->chain_depth_limit, 0u);
    EXPECT_EQ(run.stop_reason, returned_to_zero);
    EXPECT_EQ(run.output, reference_output());
}

DIFF_TEST(SameWithChainDepthOne) {
    ScopedEnv depth("ORVIX_CHAIN_DEPTH", "1");
    const auto run = run_translated_program(PROGRAM_PRX);
    EXPECT_EQ(run.runtime->chain_depth_limit, 1u);
    EXPECT_EQ(run.stop_reason, returned_to_zero);
    EXPECT_EQ(run.output, reference_output());
}

// Two guest threads on one context record: the program and its background loop, swapped at every slice. A thread
// that has not run since it was swapped in is left running (the slice counts of a deep chain of calls that unwinds
// after a switch can fill the next slice at once), so that both threads make progress.
orvix::AllegrexContext other_thread;
orvix::AllegrexContext swapped_in;
std::uint32_t other_uid = 2;
std::uint64_t switches = 0;

void switch_threads(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (switches != 0 && std::memcmp(&ctx, &swapped_in, sizeof ctx) == 0) {
        return;
    }
    std::swap(ctx, other_thread);
    swapped_in = ctx;
    const std::uint32_t uid = other_uid;
    other_uid = orvix::current_guest_thread_uid;
    orvix::set_current_thread(uid, uid == 1 ? "program" : "background");
    ++switches;
}

std::uint32_t find_background(orvix::Runtime& rt) {
    const auto& ram = rt.memory.ram();
    for (std::uint32_t off = 0x804000; off + 8 <= 0xA00000; off += 4) {
        std::uint32_t w;
        std::memcpy(&w, ram.data() + off, 4);
        if (w == 0x4D4F5842u) {
            std::uint32_t fn;
            std::memcpy(&fn, ram.data() + off + 4, 4);
            return fn;
        }
    }
    return 0;
}

DIFF_TEST(SameWhenSlicesSwitchThreads) {
    for (const std::uint64_t slice : {7u, 2u, 1u}) {
        SCOPED_TRACE(slice);
        // The driver builds the runtime; the first slice callback swaps in the background thread prepared here.
        std::uint32_t entry = 0;
        std::uint32_t gp = 0;
        auto probe = orvix::test::load_translated_program(PROGRAM_PRX, &entry, &gp);
        const std::uint32_t background = find_background(*probe);
        ASSERT_NE(background, 0u) << "program has no background loop";
        other_thread = orvix::AllegrexContext{};
        other_thread.pc = background;
        other_thread.gpr[orvix::reg::sp] = 0x09F00000;
        other_thread.gpr[orvix::reg::gp] = gp;
        other_uid = 2;
        switches = 0;
        orvix::set_current_thread(1, "program");
        TranslatedRunOptions options;
        options.slice_callback = &switch_threads;
        options.slice_length = slice;
        options.max_dispatches = 20000000;
        const auto run = run_translated_program(PROGRAM_PRX, options);
        EXPECT_EQ(run.stop_reason, returned_to_zero);
        EXPECT_EQ(run.output, reference_output());
        EXPECT_GT(switches, 100u);
    }
}

} // namespace
