/*
 * Follows an import call from its module and nid to the handler that runs. register_hle puts
 * handlers in the runtime's table, and call_hle_import looks one up on the first use of a slot and
 * leaves a pointer to it in the slot cache. call_hle does the lookup without touching a slot,
 * which is what a handler uses to forward to another one. The tests tell which handler ran by its
 * value in v0 or by a counter. The later tests set an environment variable to switch the histogram
 * on or off, then compare its counts and its printed report.
 */
#include "runtime/hle_dispatch.h"
#include "runtime/runtime.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

using test::RuntimeHarness;
using test::ScopedEnv;

// Handlers that say which of them ran.
HleHandler sets_v0(std::uint32_t value, int* calls = nullptr) {
    // The counter is captured as a raw pointer, so the int it points to must outlive the calls of
    // this handler. Null means that nothing is counted.
    return [value, calls](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[reg::v0] = value;
        if (calls != nullptr) {
            ++*calls;
        }
    };
}

TEST(HleDispatch, FirstCallFillsTheSlotAndLaterCallsUseIt) {
    RuntimeHarness h;
    int calls = 0;
    register_hle(h.rt(), "sceCtrl", 0x1F803938, sets_v0(1, &calls));
    call_hle_import(h.rt(), 138, "sceCtrl", 0x1F803938, h.ctx());
    EXPECT_EQ(calls, 1);
    ASSERT_NE(h.rt().hle_slot_cache[138], nullptr);
    // The slot points at the table's own entry, not at a copy. This is what lets a later
    // registration reach callers that are already cached.
    EXPECT_EQ(h.rt().hle_slot_cache[138], &h.rt().hle_table.at("sceCtrl").at(0x1F803938));

    // The slot alone decides: the dispatcher never checks the pair against the cached entry.
    call_hle_import(h.rt(), 138, "sceNet", 0x39AF39A6, h.ctx());
    // sceNet has no handler here, so a lookup would have stopped the runtime. A count of 2 without
    // a stop shows that the handler in slot 138 ran.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(h.rt().stopped());
    EXPECT_EQ(h.rt().hle_slot_cache.size(), 256u);
}

TEST(HleDispatch, ASlotBeyondTheCacheGrowsIt) {
    RuntimeHarness h;
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, sets_v0(2));
    // Slot 300 needs a cache of 301 entries. The new entries below it, 256 to 299, must come out
    // null, because a null entry is what sends a call to the table.
    call_hle_import(h.rt(), 300, "sceRtc", 0x6FF40ACC, h.ctx());
    EXPECT_EQ(h.ctx().gpr[reg::v0], 2u);
    ASSERT_EQ(h.rt().hle_slot_cache.size(), 301u);
    for (std::size_t i = 256; i < 300; ++i) {
        EXPECT_EQ(h.rt().hle_slot_cache[i], nullptr);
    }
    EXPECT_NE(h.rt().hle_slot_cache[300], nullptr);
}

TEST(HleDispatch, ReRegisteringAfterCachingRunsTheNewHandler) {
    RuntimeHarness h;
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, sets_v0(1));
    call_hle_import(h.rt(), 5, "sceRtc", 0x6FF40ACC, h.ctx());
    // Registering the same pair again must replace the function inside the existing entry. Slot 5
    // still points there, so the next call gives 7. With a new entry elsewhere it would give 1 or
    // follow a dangling pointer.
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, sets_v0(7));
    call_hle_import(h.rt(), 5, "sceRtc", 0x6FF40ACC, h.ctx());
    EXPECT_EQ(h.ctx().gpr[reg::v0], 7u);
}

TEST(HleDispatch, HandlersKeepTheirAddressWhileTheTableGrows) {
    RuntimeHarness h;
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, sets_v0(3));
    call_hle_import(h.rt(), 0, "sceRtc", 0x6FF40ACC, h.ctx());
    // Adds 40 modules of 50 nids each, and 2000 more nids inside sceRtc, so both levels of the
    // table grow. The sceRtc nids run from 0x1000 to 0x17CF and so do not replace the cached
    // entry.
    for (std::uint32_t i = 0; i < 2000; ++i) {
        register_hle(h.rt(), "module" + std::to_string(i % 40), i, sets_v0(i));
        register_hle(h.rt(), "sceRtc", 0x1000 + i, sets_v0(i));
    }
    // The first call already left 3 in v0; clearing it makes the last check prove that the handler
    // ran again.
    h.ctx().gpr[reg::v0] = 0;
    call_hle_import(h.rt(), 0, "sceRtc", 0x6FF40ACC, h.ctx());
    EXPECT_EQ(h.ctx().gpr[reg::v0], 3u);
}

TEST(HleDispatch, MissingImportStopsWithTheKnownNameOrTheHexNid) {
    RuntimeHarness h;
    call_hle_import(h.rt(), 192, "sceNet", 0x39AF39A6, h.ctx());
    EXPECT_EQ(h.rt().stop_reason(), "Missing HLE import sceNet::0x39AF39A6");
    // A failed lookup leaves the slot null, so the next call through it searches the table again.
    EXPECT_EQ(h.rt().hle_slot_cache[192], nullptr);

    // Clears the earlier stop so that the next reason can come from the next call alone.
    h.rt().clear_stop();
    call_hle_import(h.rt(), 136, "sceCtrl", 0x02BAAD91, h.ctx());
    EXPECT_EQ(h.rt().stop_reason(), "Missing HLE import sceCtrl::sceCtrlGetSamplingCycle");

    h.rt().clear_stop();
    call_hle(h.rt(), "ThreadManForUser", 0xD979E9BF, h.ctx());
    EXPECT_EQ(h.rt().stop_reason(), "Missing HLE import ThreadManForUser::sceKernelAllocateFpl");
}

TEST(HleDispatch, CallHleForwardsWithoutCaching) {
    RuntimeHarness h;
    int allocate = 0;
    register_hle(h.rt(), "ThreadManForUser", 0xD979E9BF, sets_v0(0, &allocate));
    // The outer handler reaches the inner one through call_hle, which takes no slot number. After
    // the call just slot 40 may be filled.
    register_hle(h.rt(), "ThreadManForUser", 0x623AE665,
                 [](Runtime& rt, AllegrexContext& ctx) { call_hle(rt, "ThreadManForUser", 0xD979E9BF, ctx); });
    call_hle_import(h.rt(), 40, "ThreadManForUser", 0x623AE665, h.ctx());
    EXPECT_EQ(allocate, 1);
    for (std::size_t i = 0; i < h.rt().hle_slot_cache.size(); ++i) {
        if (i != 40) {
            EXPECT_EQ(h.rt().hle_slot_cache[i], nullptr) << i;
        }
    }
}

// The second value is written in lower case in the source and must still print in upper case. An
// empty module name keeps the colon.
TEST(HleKey, EightUpperCaseDigitsWithLeadingZeros) {
    EXPECT_EQ(hle_key("sceCtrl", 0x02BAAD91), "sceCtrl:0x02BAAD91");
    EXPECT_EQ(hle_key("IoFileMgrForUser", 0xabcdef01), "IoFileMgrForUser:0xABCDEF01");
    EXPECT_EQ(hle_key("", 0), ":0x00000000");
}

class HleHistogramTest : public ::testing::Test {
protected:
    // Member order matters: the variable is set before h is built, and h is destroyed before the
    // variable's guard.
    ScopedEnv on{"ORVIX_HLE_HISTOGRAM", "1"};
    RuntimeHarness h;
};

TEST_F(HleHistogramTest, CountsEveryCallMissingImportsAndForwardsIncluded) {
    register_hle(h.rt(), "ThreadManForUser", 0xD979E9BF, sets_v0(0));
    register_hle(h.rt(), "ThreadManForUser", 0x623AE665,
                 [](Runtime& rt, AllegrexContext& ctx) { call_hle(rt, "ThreadManForUser", 0xD979E9BF, ctx); });
    call_hle_import(h.rt(), 0, "ThreadManForUser", 0x623AE665, h.ctx());
    // This call finds slot 0 already filled and must still be counted. Two outer calls give 2 for
    // the outer key and 2 for the forwarded one.
    call_hle_import(h.rt(), 0, "ThreadManForUser", 0x623AE665, h.ctx());
    call_hle_import(h.rt(), 1, "sceNet", 0x39AF39A6, h.ctx());
    const HleHistogramSnapshot snapshot = hle_histogram_snapshot(h.rt());
    EXPECT_EQ(snapshot,
              (HleHistogramSnapshot{
                  {"ThreadManForUser:0x623AE665", 2}, {"ThreadManForUser:0xD979E9BF", 2}, {"sceNet:0x39AF39A6", 1}}));
}

TEST_F(HleHistogramTest, ReportOrdersByCountThenKeyAndNamesKnownFunctions) {
    register_hle(h.rt(), "ThreadManForUser", 0x446D8DE6, sets_v0(0));
    register_hle(h.rt(), "IoFileMgrForUser", 0x109F50BC, sets_v0(0));
    register_hle(h.rt(), "sceCtrl", 0x02BAAD91, sets_v0(0));
    for (int i = 0; i < 3; ++i) {
        call_hle_import(h.rt(), 1, "ThreadManForUser", 0x446D8DE6, h.ctx());
        call_hle_import(h.rt(), 2, "IoFileMgrForUser", 0x109F50BC, h.ctx());
    }
    call_hle_import(h.rt(), 3, "sceCtrl", 0x02BAAD91, h.ctx());
    // sceNet is not registered, yet the failed call counts: 3 + 3 + 1 + 1 gives calls=8. Equal
    // counts fall back to key order, which puts IoFileMgrForUser before ThreadManForUser.
    call_hle_import(h.rt(), 4, "sceNet", 0x39AF39A6, h.ctx());

    testing::internal::CaptureStderr();
    report_hle_histogram(h.rt(), 60);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[hle-histogram] unique=4 calls=8\n"
              "[hle-histogram] IoFileMgrForUser:0x109F50BC count=3 name=sceIoOpen\n"
              "[hle-histogram] ThreadManForUser:0x446D8DE6 count=3 name=sceKernelCreateThread\n"
              "[hle-histogram] sceCtrl:0x02BAAD91 count=1 name=sceCtrlGetSamplingCycle\n"
              "[hle-histogram] sceNet:0x39AF39A6 count=1 name=unknown\n");

    testing::internal::CaptureStderr();
    // The limit cuts the lines per function, not the totals: the first line still says 4 and 8. A
    // limit of 0 leaves just that first line.
    report_hle_histogram(h.rt(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[hle-histogram] unique=4 calls=8\n"
              "[hle-histogram] IoFileMgrForUser:0x109F50BC count=3 name=sceIoOpen\n");

    testing::internal::CaptureStderr();
    report_hle_histogram(h.rt(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hle-histogram] unique=4 calls=8\n");
}

TEST_F(HleHistogramTest, ReportWithNoCalls) {
    testing::internal::CaptureStderr();
    report_hle_histogram(h.rt(), 60);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hle-histogram] unique=0 calls=0\n");
}

TEST(HleHistogramOff, NothingCountedNothingReported) {
    ScopedEnv off("ORVIX_HLE_HISTOGRAM", std::nullopt);
    RuntimeHarness h;
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, sets_v0(0));
    call_hle_import(h.rt(), 0, "sceRtc", 0x6FF40ACC, h.ctx());
    EXPECT_TRUE(hle_histogram_snapshot(h.rt()).empty());
    testing::internal::CaptureStderr();
    report_hle_histogram(h.rt(), 60);
    // A histogram that is off prints nothing, unlike one that is on and has counted no calls,
    // which still prints its totals.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace orvix
