// The run loop's mode choice, its profile window and its diagnostic loop: the ring of recent dispatches, the traces
// and the game probes on small fixtures in guest memory at the game's fixed addresses.
#include "base/error.h"
#include "base/format_hex.h"
#include "runtime/current_thread.h"
#include "runtime/run_loop.h"
#include "runtime/run_switches.h"
#include "runtime/runtime.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvix {
namespace {

using test::RuntimeHarness;
using test::ScopedEnv;

constexpr std::uint32_t f0 = 0x08A00000; // plain functions outside every unit
// Fixture strings and words go here, 2 MB above f0, so even the ring of 40 functions (160 bytes of
// addresses) cannot reach them.
constexpr std::uint32_t data = 0x08C00000;

std::string hex(std::uint32_t v) { return format_hex32(v); }

// getline drops the newline, and a newline at the very end adds no empty entry. Empty output
// therefore gives an empty vector, and the sizes checked in the tests are counts of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every switch of the run loop cleared, then the test's own.
class RunModes : public ::testing::Test {
protected:
    // Without this, a switch set in the developer's own shell would change the run mode or add
    // lines. h is already built when this body runs, so the tests rely on run reading the switches
    // at its start and not on the harness reading them.
    RunModes() {
        for (const char* name :
             {"ORVIX_PROGRESS_EVERY", "ORVIX_STRICT_PC_PROGRESS", "ORVIX_REPORT_DISPATCH_COUNT",
              "ORVIX_PROFILE_DISPATCH", "ORVIX_PROFILE_DISPATCH_START", "ORVIX_PROFILE_DISPATCH_COUNT",
              "ORVIX_TRACE_ON_ERROR", "ORVIX_TRACE", "ORVIX_TRACE_PC", "ORVIX_TRACE_MEM", "ORVIX_HEAP_DIAG",
              "ORVIX_REQUEST_ALLOC_DIAG", "ORVIX_WORLD_STREAM_DIAG", "ORVIX_WORLD_STREAM_MANAGER",
              "ORVIX_WORLD_STREAM_STOP_AT_CALLBACK", "ORVIX_FILE_OBJECT_DIAG", "ORVIX_FILE_OBJECT_STOP_ON_NULL"}) {
            cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        // The current thread is set through a free function and not through h, so a thread made
        // current by an earlier test could otherwise still be in force. The uid 0xFFFFFFFF is
        // printed as -1, which the expected lines count on.
        set_current_thread(0xFFFFFFFF, "");
    }

    // The new value joins the cleared ones and lasts until the fixture goes away. A second call
    // for the same name takes over for the runs after it, as when one test moves the profile start
    // from 10 to 300.
    void set(const char* name, const std::string& value) {
        cleared_.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    // Runs from entry with standard error captured; returns its lines.
    std::vector<std::string> run_captured(std::uint32_t entry, std::uint64_t cap) {
        // Not for a run that is expected to throw: the exception would skip GetCapturedStderr and
        // leave the capture open. The test of the ring on an error therefore captures by hand
        // around its own try block.
        testing::internal::CaptureStderr();
        run(h.rt(), entry, cap);
        return lines_of(testing::internal::GetCapturedStderr());
    }

    // A ring of n functions at f0, f0 + 4, ..., each going on to the next, named fn0, fn1 ...
    void define_ring(std::uint32_t n) {
        // The modulo leads the last function back to f0, so the pc after k dispatches from f0 is
        // f0 + 4 * (k % n). The expected pc values follow from this. A smaller ring defined later
        // closes earlier, and functions left from a larger one are no longer reached.
        for (std::uint32_t i = 0; i < n; ++i) {
            h.define(f0 + 4 * i, "fn" + std::to_string(i), RuntimeHarness::jump(f0 + 4 * ((i + 1) % n)));
        }
    }

    // Declared before h and so destroyed after it: the switches stay in force while the harness is
    // torn down.
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
    RuntimeHarness h;
};

TEST(RunSwitchesRead, NumbersCountOnlyWhenTheWholeValueParses) {
    struct Case {
        std::optional<std::string> trace_pc, manager;
        std::optional<std::uint32_t> want_trace_pc;
        std::uint32_t want_manager;
    };
    // The first two columns are the texts, the last two the results. A trailing letter or a value
    // above 32 bits makes the whole text count as unset, so trace_pc stays empty and the manager
    // keeps its default. A leading 0 means octal, so "010" is 8, and "0" is a valid manager of 0
    // and not a request for the default.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 0x08E91200},
        {"0x08A00000", "0x08E00000", 0x08A00000, 0x08E00000},
        {"12x", "abc", std::nullopt, 0x08E91200},
        {"0x100000000", "0x100000000", std::nullopt, 0x08E91200},
        {"010", "0", 8, 0},
    };
    for (const Case& c : cases) {
        ScopedEnv trace_pc("ORVIX_TRACE_PC", c.trace_pc), manager("ORVIX_WORLD_STREAM_MANAGER", c.manager);
        const RunSwitches s = read_run_switches();
        EXPECT_EQ(s.trace_pc, c.want_trace_pc) << c.trace_pc.value_or("unset");
        EXPECT_EQ(s.world_stream_manager, c.want_manager) << c.manager.value_or("unset");
    }
    // Setting a variable to an empty string can remove it instead, as the Windows C runtime does,
    // so this case is checked just where an empty value can exist. It must give the default and
    // not 0.
    if (test::empty_env_values_supported()) {
        ScopedEnv manager("ORVIX_WORLD_STREAM_MANAGER", std::string());
        EXPECT_EQ(read_run_switches().world_stream_manager, 0x08E91200u);
    }
}

TEST(RunModeChoice, NineSwitchesSelectTheDiagnosticMode) {
    using Flag = bool RunSwitches::*;
    // Eight plain flags are checked here; the ninth switch, trace_pc, is an optional and is
    // checked below. Each flag must also win over a complete profile window, which on its own
    // would give ProfileWindow.
    for (const Flag flag :
         {&RunSwitches::trace_on_error, &RunSwitches::world_stream_diag, &RunSwitches::request_alloc_diag,
          &RunSwitches::world_stream_stop_at_callback, &RunSwitches::heap_diag, &RunSwitches::file_object_diag,
          &RunSwitches::file_object_stop_on_null, &RunSwitches::trace}) {
        RunSwitches s;
        s.*flag = true;
        EXPECT_EQ(choose_run_mode(s), RunMode::Diagnostic);
        s.profile_dispatch = true;
        s.profile_start = 100;
        EXPECT_EQ(choose_run_mode(s), RunMode::Diagnostic);
    }
    RunSwitches s;
    EXPECT_EQ(choose_run_mode(s), RunMode::Fast);
    // Neither the strict pc check nor a manager address chooses a mode by itself: both leave the
    // fast loop in place.
    s.strict_pc_progress = true;
    s.world_stream_manager = 0;
    EXPECT_EQ(choose_run_mode(s), RunMode::Fast);
    s.trace_pc = 0x08A00000;
    EXPECT_EQ(choose_run_mode(s), RunMode::Diagnostic);
    // trace_pc has to go first, or it would select the diagnostic mode by itself and hide what the
    // profile switch does.
    s.trace_pc.reset();
    s.profile_dispatch = true;
    EXPECT_EQ(choose_run_mode(s), RunMode::Diagnostic); // a start of 0
    // Any start above 0 would do; the start alone decides between the window and the diagnostic
    // loop's own profile.
    s.profile_start = 1;
    EXPECT_EQ(choose_run_mode(s), RunMode::ProfileWindow);
}

TEST_F(RunModes, ProfileWindowSamplesAfterItsStartUpToTheCap) {
    set("ORVIX_PROFILE_DISPATCH", "1");
    set("ORVIX_PROFILE_DISPATCH_START", "100");
    define_ring(2);
    // Of 250 dispatches the first 100 are not sampled, which leaves 150, or 75 for each of the two
    // functions. 250 is even, so the pc is back at f0 when the cap is reached.
    const auto err = run_captured(f0, 250);
    EXPECT_EQ(err, (std::vector<std::string>{
                       "[profile-window] start=100 executed=250 sampled=150 pc=0x08A00000 unique=2",
                       "[profile-window] 0x08A00000 count=75 name=fn0",
                       "[profile-window] 0x08A00004 count=75 name=fn1",
                   }));
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch profile window complete at 0x08A00000");
    // The dispatches before the start are left out of the counts but still run the guest's
    // functions.
    EXPECT_EQ(h.calls().size(), 250u);
}

TEST_F(RunModes, ProfileWindowWithACountAndWithAStartBeyondTheCap) {
    set("ORVIX_PROFILE_DISPATCH", "1");
    set("ORVIX_PROFILE_DISPATCH_START", "10");
    set("ORVIX_PROFILE_DISPATCH_COUNT", "3");
    define_ring(2);
    // The count ends the run after 10 + 3 dispatches, well before the cap of 250. Dispatches 10,
    // 11 and 12, counted from 0, hit f0, f0 + 4 and f0, which gives counts of 2 and 1, and f0 + 4
    // comes next.
    auto err = run_captured(f0, 250);
    EXPECT_EQ(err, (std::vector<std::string>{
                       "[profile-window] start=10 executed=13 sampled=3 pc=0x08A00004 unique=2",
                       "[profile-window] 0x08A00000 count=2 name=fn0",
                       "[profile-window] 0x08A00004 count=1 name=fn1",
                   }));
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch profile window complete at 0x08A00004");

    set("ORVIX_PROFILE_DISPATCH_START", "300");
    // The cap of 250 comes before the start of 300, so nothing is sampled. The header line and the
    // stop reason appear all the same, and no function line follows.
    err = run_captured(f0, 250);
    EXPECT_EQ(err, (std::vector<std::string>{
                       "[profile-window] start=300 executed=250 sampled=0 pc=0x08A00000 unique=0",
                   }));
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch profile window complete at 0x08A00000");
}

TEST_F(RunModes, ProfileWindowListsThirtyAndKeepsAStopOfItsOwn) {
    set("ORVIX_PROFILE_DISPATCH", "1");
    set("ORVIX_PROFILE_DISPATCH_START", "1");
    define_ring(40);
    auto err = run_captured(f0, 1 + 3 * 40); // every pc three times in the window
    ASSERT_EQ(err.size(), 31u);
    EXPECT_EQ(err[0], "[profile-window] start=1 executed=121 sampled=120 pc=0x08A00004 unique=40");
    // The window begins at fn1, since the start skips fn0, yet the list begins at fn0: equal
    // counts are ordered by address and not by first sight. Only 30 functions are listed while
    // unique still says 40.
    for (std::uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(err[1 + i], "[profile-window] " + hex(f0 + 4 * i) + " count=3 name=fn" + std::to_string(i));
    }

    // This takes the place of fn5. From f0 the run executes fn0 to fn4 and the stopper, six
    // dispatches, and samples all but the first. The pc printed is the f0 the stopper set, and its
    // own stop reason must not be replaced by the one for a complete window.
    h.define(f0 + 4 * 5, "stopper", [](Runtime& rt, AllegrexContext& ctx) {
        rt.stop("stopped by the guest");
        ctx.pc = f0;
    });
    err = run_captured(f0, 1000);
    EXPECT_EQ(err.front(), "[profile-window] start=1 executed=6 sampled=5 pc=0x08A00000 unique=5");
    EXPECT_EQ(h.rt().stop_reason(), "stopped by the guest");
}

TEST_F(RunModes, TheRingOnAnErrorHoldsTheDispatchesUpToTheFailingOne) {
    set("ORVIX_TRACE_ON_ERROR", "1");
    h.add_thread(3, "worker", f0);
    h.make_current(3);
    // Below, exactly at and above the ring's 64 entries, so both a part-filled ring and one that
    // has wrapped are read out.
    for (const std::uint32_t failing : {3u, 64u, 100u}) {
        // The registers outlive a run, and the counter compares a0 for equality, so each round has
        // to start again from 0.
        h.ctx().gpr[reg::a0] = 0;
        h.ctx().gpr[reg::sp] = 0;
        // The pc is never written, so f0 is dispatched again and again; this works because the
        // strict pc check is off. sp is set here and not before the run, so the first ring entry
        // can show that registers are recorded before the function runs.
        h.define(f0, "counter", [failing](Runtime&, AllegrexContext& ctx) {
            ctx.gpr[reg::a0] += 1;
            ctx.gpr[reg::sp] = 0x09F00000;
            if (ctx.gpr[reg::a0] == failing) {
                throw Error("boom");
            }
        });
        testing::internal::CaptureStderr();
        std::string message;
        try {
            run(h.rt(), f0, 1000);
        } catch (const Error& e) {
            message = e.what();
        }
        const auto err = lines_of(testing::internal::GetCapturedStderr());
        const std::uint32_t count = std::min(failing, 64u);
        ASSERT_EQ(err.size(), count + 1) << failing;
        EXPECT_EQ(err[0], "[recent-dispatches] oldest-to-newest count=" + std::to_string(count));
        for (std::uint32_t j = 0; j < count; ++j) {
            // For failing = 100 the ring has 64 entries: the first shows a0 = 100 - 64 + 0 = 36,
            // the last 99. Entry a0 = 0 is the very first dispatch, where sp has not been set yet;
            // it is present just when the ring has not wrapped.
            const std::uint32_t a0 = failing - count + j; // a0 as it was before that dispatch
            const std::string sp = a0 == 0 ? hex(0) : hex(0x09F00000);
            EXPECT_EQ(err[1 + j], "[recent] uid=3 name=worker pc=0x08A00000 a0=" + hex(a0) +
                                      " a1=0x00000000 a2=0x00000000 a3=0x00000000 sp=" + sp + " ra=0x00000000");
        }
        // The message shows a0 after the failing call added 1, so it is one more than in the last
        // ring line. rfind from position 0 with a result of 0 is a test for a prefix.
        EXPECT_EQ(
            message.rfind(
                "boom while executing counter dispatch=0x08A00000 guest_pc=0x08A00000 (a0=" + hex(failing) + ",", 0),
            0u)
            << message;
        EXPECT_NE(message.find("\n  gpr:\n    zero=0x00000000"), std::string::npos);
    }
}

TEST_F(RunModes, TheRingAtTheCapHoldsTheLastSixtyFour) {
    set("ORVIX_TRACE_ON_ERROR", "1");
    h.define(f0, "counter", [](Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::a0] += 1; });
    for (const std::uint64_t cap : {5u, 64u, 70u}) {
        h.ctx().gpr[reg::a0] = 0;
        // No error is thrown here: the cap alone makes the ring print, with its own header. With a
        // cap of 70 the ring has lost the first six dispatches, so its lines run from a0 = 6 to a0
        // = 69.
        const auto err = run_captured(f0, cap);
        const std::uint64_t count = std::min<std::uint64_t>(cap, 64);
        ASSERT_EQ(err.size(), count + 1);
        EXPECT_EQ(err[0], "[recent-dispatches] dispatch-limit oldest-to-newest count=" + std::to_string(count));
        // The spaces around the value are part of the search, so that a0 is matched as a whole
        // field.
        EXPECT_NE(err[1].find(" a0=" + hex(static_cast<std::uint32_t>(cap - count)) + " "), std::string::npos);
        EXPECT_NE(err.back().find(" a0=" + hex(static_cast<std::uint32_t>(cap - 1)) + " "), std::string::npos);
        EXPECT_EQ(err[1].rfind("[recent] uid=-1 name= pc=0x08A00000 ", 0), 0u) << err[1];
        EXPECT_EQ(h.rt().stop_reason(), "Dispatch limit reached at 0x08A00000");
    }
}

TEST_F(RunModes, TheDiagnosticProfileListsTwentyAtTheCap) {
    set("ORVIX_PROFILE_DISPATCH", "1"); // no start: the diagnostic mode
    define_ring(25);
    // 50 dispatches over 25 functions give each a count of 2. With all counts equal, address order
    // decides, so the twenty lines end with fn19 at f0 + 4 * 19 = 0x08A0004C, and the header still
    // counts all 25.
    auto err = run_captured(f0, 50);
    ASSERT_EQ(err.size(), 21u);
    EXPECT_EQ(err[0], "[profile] dispatch limit pc=0x08A00000 unique=25");
    EXPECT_EQ(err[1], "[profile] 0x08A00000 count=2 name=fn0");
    EXPECT_EQ(err[20], "[profile] 0x08A0004C count=2 name=fn19");
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch limit reached at 0x08A00000");

    define_ring(3);
    // Four dispatches on a ring of three reach fn0 twice, so it leads the list, and the next pc is
    // f0 + 4.
    err = run_captured(f0, 4);
    EXPECT_EQ(err, (std::vector<std::string>{
                       "[profile] dispatch limit pc=0x08A00004 unique=3", "[profile] 0x08A00000 count=2 name=fn0",
                       "[profile] 0x08A00004 count=1 name=fn1", "[profile] 0x08A00008 count=1 name=fn2"}));

    // A cap of 0 runs nothing and prints nothing. It also leaves the runtime not stopped, although
    // the runs before it ended at their dispatch limit, so the old stop must not survive into a
    // new run.
    err = run_captured(f0, 0);
    EXPECT_TRUE(err.empty());
    EXPECT_FALSE(h.rt().stopped());
}

TEST_F(RunModes, APcInsideAUnitThatIsNoLabelIsMissing) {
    set("ORVIX_TRACE_ON_ERROR", "1");
    // The unit spans 0x4000 bytes but names only its first address as a label. The handler at
    // 0x08804010 would go on to that label if it were run; the empty call list shows that the
    // lookup fails before the unit is entered.
    h.define_unit(0, 0x08804000, 0x4000, {0x08804000});
    h.on_unit_pc(0x08804010, RuntimeHarness::jump(0x08804000));
    const auto err = run_captured(0x08804010, 10);
    // A missing function is a stop and not an error, so the ring is not printed although it is
    // switched on.
    EXPECT_TRUE(err.empty());
    EXPECT_EQ(h.rt().stop_reason(), "No recompiled function registered at 0x08804010");
    EXPECT_TRUE(h.calls().empty());
}

TEST_F(RunModes, StopAtCallbackWithoutTheWorldStreamProbeNeverStops) {
    set("ORVIX_WORLD_STREAM_STOP_AT_CALLBACK", "1");
    h.define(0x089563C0, "callback", RuntimeHarness::jump(0x089563C0));
    // The switch selects the diagnostic loop, but the stop itself belongs to the world-stream
    // probe, which is off. The callback thus runs up to the cap of 3.
    const auto err = run_captured(0x089563C0, 3);
    EXPECT_TRUE(err.empty());
    EXPECT_EQ(h.calls().size(), 3u);
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch limit reached at 0x089563C0");
}

TEST_F(RunModes, TraceLinesAndUnchangedPc) {
    set("ORVIX_TRACE", "1");
    set("ORVIX_TRACE_PC", std::to_string(f0 + 4));
    set("ORVIX_STRICT_PC_PROGRESS", "1");
    set("ORVIX_TRACE_ON_ERROR", "1");
    h.poke_string(data, "disc0:/DATA.BIN");
    h.rt().memory.write8(0x09FFFFFF, 'x'); // a string that runs out of RAM
    h.define(f0, "first", [](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[reg::a0] = data;
        ctx.gpr[reg::a1] = 0x09FFFFFF;
        ctx.pc = f0 + 4;
    });
    // The pc stays at f0 + 4, so the strict check ends the run after the second dispatch, long
    // before the cap of 10.
    h.define(f0 + 4, "traced", [](Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = 7; });
    const auto err = run_captured(f0, 10);
    const std::string regs_after_first = " a0=0x08C00000 a1=0x09FFFFFF a2=0x00000000 a3=0x00000000";
    // For one dispatch the trace-pc line comes before the dispatch line, and both come before the
    // function runs: v0 is still 0 there and 7 in the unchanged-pc line. The string at the last
    // byte of RAM cuts its line off right after the opening quote. No ring follows, because an
    // unchanged pc is a stop and not an error.
    EXPECT_EQ(err, (std::vector<std::string>{
                       "[dispatch] 0x08A00000 first a0=0x00000000 a1=0x00000000 a2=0x00000000 a3=0x00000000 "
                       "sp=0x00000000 ra=0x00000000",
                       "[trace-pc] 0x08A00004 traced v0=0x00000000" + regs_after_first +
                           " s0=0x00000000 s1=0x00000000 s2=0x00000000 s3=0x00000000 sp=0x00000000 ra=0x00000000"
                           " a0str=\"disc0:/DATA.BIN\" a1str=\"",
                       "[dispatch] 0x08A00004 traced" + regs_after_first + " sp=0x00000000 ra=0x00000000",
                       "[unchanged-pc] pc=0x08A00004 function=traced v0=0x00000007" + regs_after_first +
                           " t0=0x00000000 t1=0x00000000 t2=0x00000000 t3=0x00000000 sp=0x00000000 ra=0x00000000",
                   }));
    EXPECT_EQ(h.rt().stop_reason(), "Recompiled function returned without changing PC: traced at 0x08A00004");
}

TEST_F(RunModes, TracePcWithTheWordsAtA0AndA1) {
    set("ORVIX_TRACE_PC", hex(f0));
    set("ORVIX_TRACE_MEM", "1");
    // Guest memory is little-endian, so 0x41424344 lies there as the bytes of DCBA, and the zero
    // word after it ends the string. The eight words are just as many as the trace prints.
    h.poke(data, {0x41424344, 0, 1, 2, 3, 4, 5, 0xFFFFFFFF});
    h.ctx().gpr[reg::a0] = data;
    h.ctx().gpr[reg::a1] = 0x09FFFFF0; // 16 bytes before the end of RAM: no words
    h.define(f0, "traced", RuntimeHarness::jump(f0 + 4));
    h.define(f0 + 4, "after", RuntimeHarness::jump(f0));
    const auto err = run_captured(f0, 2);
    // Two dispatches but one line: only the pc named by the switch is traced. The eight words at
    // a1 would need 32 bytes and only 16 are left, so the line must end with the words at a0.
    ASSERT_EQ(err.size(), 1u);
    const std::string& line = err[0];
    EXPECT_NE(line.find(" a0str=\"DCBA\" a1str=\"\""), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" a1str=\"\" a0mem=0x41424344,0x00000000,0x00000001,0x00000002,0x00000003,"
                               "0x00000004,0x00000005,0xFFFFFFFF"))
        << line;
}

TEST_F(RunModes, HeapProbeWalksTheFreeListToAnInvalidBlock) {
    set("ORVIX_HEAP_DIAG", "1");
    h.poke(0x08BADEF8, {0x12345678});
    // The third word of the manager is the head of the free list. In a block, word 0 is the size,
    // word 2 the previous block and word 3 the next one.
    h.poke(0x08BC6500, {0xAAAA0000, 0xAAAA0001, 0x08C00000, 0xAAAA0003});
    h.poke(0x08C00000, {0x100, 0, 0, 0x08C00100});
    h.poke(0x08C00100, {0x40, 0, 0x08C00000, 0x00001000});
    h.define(0x089345B0, "heap_callback", RuntimeHarness::jump(f0));
    h.define(f0, "other", RuntimeHarness::jump(0x089345B0));
    const auto err = run_captured(0x089345B0, 2);
    // One header line, 20 rows of four words each from 0x08BC6500 to 0x08BC6630, then two blocks
    // and the line for the invalid one. The dispatch of f0 prints nothing.
    ASSERT_EQ(err.size(), 1u + 20u + 3u);
    EXPECT_EQ(err[0], "[heapdiag] callback entered manager=0x08BC6500 global=0x12345678");
    EXPECT_EQ(err[1], "[heapdiag] 0x08BC6500 0xAAAA0000 0xAAAA0001 0x08C00000 0xAAAA0003");
    EXPECT_EQ(err[20], "[heapdiag] 0x08BC6630 0x00000000 0x00000000 0x00000000 0x00000000");
    EXPECT_EQ(err[21], "[heapdiag-free] index=0 block=0x08C00000 size=0x00000100 prev=0x00000000 next=0x08C00100 "
                       "end=0x08C00100");
    // end is the block's address plus its size: 0x08C00100 + 0x40 = 0x08C00140. The next pointer
    // 0x00001000 lies outside RAM, so it is reported and not followed.
    EXPECT_EQ(err[22], "[heapdiag-free] index=1 block=0x08C00100 size=0x00000040 prev=0x08C00000 next=0x00001000 "
                       "end=0x08C00140");
    EXPECT_EQ(err[23], "[heapdiag-free] invalid=0x00001000");
}

TEST_F(RunModes, RequestAllocatorProbeWithAndWithoutManagerAndRequest) {
    set("ORVIX_REQUEST_ALLOC_DIAG", "1");
    const std::uint32_t manager = 0x08D00000;
    const std::uint32_t request = 0x08C00200;
    // At 0x08939114 the manager is found through the pointer at gp + 0x1714 and the request
    // through v0. The other two probed addresses take the manager from a0. Its heads lie at 0x1AF4
    // for the free list and 0x1AFC for the active one.
    h.poke(0x08B00000 + 0x1714, {manager}); // gp + 0x1714
    h.poke(manager + 0x1AF4, {0x08D10000, 0, 0x08D20000});
    h.poke(request, {0x08C00300, 0x08C00400, 64, 0, 0x08E00000, 2048, 100, 50});
    h.poke(request + 0x30, {0x08930000});
    h.ctx().gpr[reg::gp] = 0x08B00000;
    h.ctx().gpr[reg::v0] = request;
    h.define(0x08939114, "new_request", RuntimeHarness::jump(0x089397CC));
    // The next manager's words below 0x1B00 lie before RAM while the word at 0x1B00 is inside it.
    h.define(0x089397CC, "queue", [](Runtime&, AllegrexContext& ctx) {
        // This makes a0 0x07FFE508. The free head at a0 + 0x1AF4 = 0x07FFFFFC then lies just
        // before RAM, while the active head at a0 + 0x1AFC = 0x08000004 lies inside it. One
        // unreadable head is enough for the whole manager part to be left out.
        ctx.gpr[reg::a0] = 0x08000000 - 0x1AF8;
        ctx.pc = 0x08939590;
    });
    h.define(0x08939590, "free", RuntimeHarness::jump(f0));
    h.define(f0, "other", RuntimeHarness::jump(0x08939114));
    const auto err = run_captured(0x08939114, 4);
    const std::string regs = " a1=0x00000000 a2=0x00000000 a3=0x00000000 t0=0x00000000 t1=0x00000000 s0=0x00000000 "
                             "s1=0x00000000 s2=0x00000000 sp=0x00000000 ra=0x00000000";
    ASSERT_EQ(err.size(), 3u);
    // The generation is a global counter, read here after the run; this holds because nothing
    // switches threads in between.
    EXPECT_EQ(err[0], "[reqalloc] pc=0x08939114 uid=-1 gen=" + std::to_string(thread_switch_generation) +
                          " v0=0x08C00200 a0=0x00000000" + regs +
                          " manager=0x08D00000 free_head=0x08D10000 active_head=0x08D20000 req=0x08C00200 "
                          "prev=0x08C00300 next=0x08C00400 size=64 source=0x08E00000 offset=2048 remaining=100 "
                          "progressed=50 callback=0x08930000");
    // a0 (the manager) and a1 (the request) are 0.
    EXPECT_EQ(err[1], "[reqalloc] pc=0x089397CC uid=-1 gen=" + std::to_string(thread_switch_generation) +
                          " v0=0x08C00200 a0=0x00000000" + regs);
    EXPECT_EQ(err[2], "[reqalloc] pc=0x08939590 uid=-1 gen=" + std::to_string(thread_switch_generation) +
                          " v0=0x08C00200 a0=0x07FFE508" + regs);
}

TEST_F(RunModes, WorldStreamProbeTrackingAndStop) {
    set("ORVIX_WORLD_STREAM_DIAG", "1");
    const std::uint32_t manager = 0x08E91200;
    const std::uint32_t object = 0x08C00000;
    const std::uint32_t first = 0x08C00800;  // the request made active by "open"
    const std::uint32_t second = 0x08C00A00; // and the one "step" makes active
    // These offsets feed the callback's line: 0x254 and 0x258 are 596 and 600 in decimal, as in
    // f596 and f600, then come event at 0x268, active at 0x274, mode at 0x27C, work at 0x280,
    // limit at 0x288 and stack at 0x40C.
    h.poke(object + 0x254, {0x11, 0x22});
    h.poke(object + 0x268, {5});
    h.poke(object + 0x274, {0x08C00900});
    h.poke(object + 0x27C, {2, 0x08C01000, 0, 4096});
    h.poke(object + 0x40C, {777});
    h.poke(second + 0x10, {0x08E00000, 10, 20, 30});
    h.poke(second + 0x30, {0x08930000});
    h.define(0x08953990, "open", [=](Runtime& rt, AllegrexContext& ctx) {
        rt.memory.write32(manager + 0x274, first);
        ctx.pc = 0x08955E7C;
    });
    // The write replaces one active request by another during a single dispatch, which is what the
    // transition line reports, with the fields of the new request. The registers set here are for
    // the callback, the next dispatch.
    h.define(0x08955E7C, "step", [=](Runtime& rt, AllegrexContext& ctx) {
        rt.memory.write32(manager + 0x274, second);
        ctx.gpr[reg::a0] = object;
        ctx.gpr[reg::a1] = first;
        ctx.gpr[reg::s1] = manager;
        ctx.pc = 0x089563C0;
    });
    h.define(0x089563C0, "callback", RuntimeHarness::jump(0x08953990));
    const std::string transition = "[worlddiag-transition] dispatch_pc=0x08955E7C uid_before=-1 uid_after=-1 "
                                   "manager=0x08E91200 active=0x08C00800->0x08C00A00 next_pc=0x089563C0 "
                                   "source=0x08E00000 offset=10 remaining=20 progressed=30 callback=0x08930000";
    const std::string after_step = "[worlddiag-after] dispatch_pc=0x08955E7C uid_before=-1 uid_after=-1 "
                                   "manager=0x08E91200 active_after=0x08C00A00 next_pc=0x089563C0";
    auto err = run_captured(0x08953990, 3);
    // The step's own line has no manager part because s1 is still 0 before it runs. In the
    // callback's line the manager is the object in a0, whereas the after line goes on reading the
    // tracked manager at 0x08E91200. The change from 0 to the first request in "open" yields no
    // transition line.
    EXPECT_EQ(err, (std::vector<std::string>{
                       "[worlddiag] pc=0x08953990 uid=-1 a0=0x00000000 a1=0x00000000 ra=0x00000000 "
                       "manager=0x08E91200 active_before=0x00000000 pending_v0=0x00000000",
                       "[worlddiag] pc=0x08955E7C uid=-1 a0=0x00000000 a1=0x00000000 ra=0x00000000",
                       transition,
                       after_step,
                       "[worlddiag] pc=0x089563C0 uid=-1 a0=0x08C00000 a1=0x08C00800 ra=0x00000000 req=0x08C00800 "
                       "f596=0x00000011 f600=0x00000022 event=5 active=0x08C00900 mode=2 work=0x08C01000 "
                       "limit=4096 stack=777 manager=0x08C00000 active_before=0x08C00900 pending_v0=0x00000000",
                       "[worlddiag-after] dispatch_pc=0x089563C0 uid_before=-1 uid_after=-1 manager=0x08E91200 "
                       "active_after=0x08C00A00 next_pc=0x08953990",
                   }));

    // With the stop, the callback is stopped before it runs; s1 still names the manager for the step's line.
    set("ORVIX_WORLD_STREAM_STOP_AT_CALLBACK", "1");
    // The call list would otherwise still hold the three calls of the first run, and the count of
    // 2 below covers just "open" and "step".
    h.clear_calls();
    err = run_captured(0x08953990, 10);
    ASSERT_EQ(err.size(), 5u);
    EXPECT_EQ(err[1], "[worlddiag] pc=0x08955E7C uid=-1 a0=0x08C00000 a1=0x08C00800 ra=0x00000000 "
                      "manager=0x08E91200 active_before=0x08C00800 pending_v0=0x00000000");
    EXPECT_EQ(err[2], transition);
    EXPECT_EQ(err[3], after_step);
    EXPECT_EQ(err[4].rfind("[worlddiag] pc=0x089563C0 ", 0), 0u);
    EXPECT_EQ(h.rt().stop_reason(), "World-stream diagnostic stop at callback 0x089563C0");
    EXPECT_EQ(h.calls().size(), 2u);
    // The pc still names the callback, so the stop leaves the guest in front of it and not past
    // it.
    EXPECT_EQ(h.ctx().pc, 0x089563C0u);
}

TEST_F(RunModes, WorldStreamManagerZeroTurnsTrackingAndTheManagerPartOff) {
    set("ORVIX_WORLD_STREAM_DIAG", "1");
    set("ORVIX_WORLD_STREAM_MANAGER", "0");
    h.define(0x08953990, "open", RuntimeHarness::jump(0x08955E7C));
    h.define(0x08955E7C, "step", RuntimeHarness::jump(0x08953990));
    const auto err = run_captured(0x08953990, 4);
    // Four dispatches give just their four entry lines: no transition and no after line. s1 is 0
    // here, so the step's line has no manager part either.
    ASSERT_EQ(err.size(), 4u);
    EXPECT_EQ(err[0], "[worlddiag] pc=0x08953990 uid=-1 a0=0x00000000 a1=0x00000000 ra=0x00000000");
    EXPECT_EQ(err[1], "[worlddiag] pc=0x08955E7C uid=-1 a0=0x00000000 a1=0x00000000 ra=0x00000000");
}

TEST_F(RunModes, FileObjectPrintedOnceThenAgainAfterAChangeAndTheNullSeekStop) {
    set("ORVIX_FILE_OBJECT_DIAG", "1");
    const std::uint32_t object = 0x08C40000; // no other test uses this object: the tracking lives for the process
    h.poke(object + 0x254, {0x11, 0x22});
    h.poke(object + 0x268, {3});
    h.poke(object + 0x270, {0x08C50000, 0x08C60000, 0, 1, 0x08C70000, 512, 1024});
    h.add_thread(5, "loader", 0x08955DCC);
    h.make_current(5);
    h.ctx().gpr[reg::a0] = object;
    int passes = 0;
    // The lines are printed before a function runs, so the mode written in the second pass is
    // first seen by the dispatch of object_b that follows. Of the five dispatches only the first
    // and the fourth print; the others find the object as last printed.
    h.define(0x08955DCC, "object_a", [&](Runtime& rt, AllegrexContext& ctx) {
        ctx.gpr[reg::s1] = object;
        if (++passes == 2) {
            rt.memory.write32(object + 0x27C, 2); // the mode changes
        }
        ctx.pc = 0x08955DFC;
    });
    h.define(0x08955DFC, "object_b", RuntimeHarness::jump(0x08955DCC));
    auto err = run_captured(0x08955DCC, 5);
    const std::string regs = " v0=0x00000000 a0=0x08C40000 a1=0x00000000 a2=0x00000000 a3=0x00000000 "
                             "s0=0x00000000 s1=";
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0], "[fileobj] pc=0x08955DCC uid=5 name=loader" + regs +
                          "0x00000000 sp=0x00000000 ra=0x00000000 manager=0x08C40000 f596=0x00000011 "
                          "f600=0x00000022 event=3 fileobj=0x08C50000 active=0x08C60000 mode=1 work=0x08C70000 "
                          "offset=512 length=1024");
    EXPECT_EQ(err[1].rfind("[fileobj] pc=0x08955DFC uid=5 name=loader" + regs + "0x08C40000 ", 0), 0u) << err[1];
    EXPECT_NE(err[1].find(" mode=2 "), std::string::npos);

    // The open prints its path; a seek on a null object stops before it runs.
    set("ORVIX_FILE_OBJECT_STOP_ON_NULL", "1");
    h.poke_string(data, "disc0:/WORLD.DAT");
    // The path is printed before this runs, while a0 still points at it. Clearing a0 then makes
    // the seek the one with a null object.
    h.define(0x08938F04, "open", [](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[reg::a0] = 0;
        ctx.pc = 0x08938F7C;
    });
    h.define(0x08938F7C, "seek", RuntimeHarness::jump(0x08938F04));
    h.ctx().gpr[reg::a0] = data;
    h.clear_calls();
    err = run_captured(0x08938F04, 10);
    ASSERT_EQ(err.size(), 2u);
    EXPECT_TRUE(err[0].ends_with(" path=\"disc0:/WORLD.DAT\"")) << err[0];
    EXPECT_EQ(err[1].rfind("[fileobj] pc=0x08938F7C uid=5 name=loader v0=0x00000000 a0=0x00000000 ", 0), 0u);
    // With a null object the line ends after the registers, and the single recorded call is the
    // open.
    EXPECT_TRUE(err[1].ends_with(" ra=0x00000000")) << err[1];
    EXPECT_EQ(h.rt().stop_reason(), "File-object diagnostic stop before null seek at 0x08938F7C");
    EXPECT_EQ(h.calls().size(), 1u);
}

} // namespace
} // namespace orvix
