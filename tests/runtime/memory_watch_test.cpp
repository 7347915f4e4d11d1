/*
 * Checks the write watch, which prints one stderr line for a guest store that overlaps a watched
 * address range. The range comes from the environment and is set by an initializer before main, so
 * all GuestMemory objects here watch the word at 0x08900000. The line also shows the current
 * thread and the last dispatched pc, which are process globals; a case that changes them must put
 * them back. The last case calls the parser directly with other values.
 */
#include "base/error.h"
#include "runtime/current_thread.h"
#include "runtime/guest_memory.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace orvix;

namespace {

// The watch reads its switches once per process, so they are set before any test runs.
const bool watch_switch_set = [] {
    // With the size left unset the watch covers four bytes, 0x08900000 to 0x08900003.
    test::set_env("ORVIX_WATCH_WRITE", "0x08900000");
    test::set_env("ORVIX_WATCH_WRITE_SIZE", std::nullopt);
    return true;
}();

template <typename F>
std::string stderr_of(F&& call) {
    ::testing::internal::CaptureStderr();
    // The call must not let an exception out: the capture would stay open, and gtest allows one
    // stderr capture at a time.
    call();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace

// Runs first: no guest thread has been recorded yet.
TEST(WriteWatch, StoreOverlappingTheWatchedWordPrintsOneLine) {
    ASSERT_TRUE(watch_switch_set);
    GuestMemory mem(0x2000000);
    EXPECT_TRUE(mem.write_watch);
    // The store covers 0x08900002 to 0x08900005, so two of its bytes overlap, and the line still
    // shows the whole store.
    EXPECT_EQ(stderr_of([&] { mem.write32(0x08900002, 0x1234); }),
              "[watch-write] uid=-1 name= pc=0x00000000 op=store32 address=0x08900002 size=4 old=0x0 new=0x1234\n");
    EXPECT_EQ(mem.read32(0x08900002), 0x1234u);
}

TEST(WriteWatch, LineShowsTheRunningThreadPcAndUnmaskedAddress) {
    GuestMemory mem(0x2000000);
    set_current_thread(0x04000012, "user_main");
    last_dispatched_pc = 0x08804A20;
    mem.write16(0x08900000, 0xBEEF);
    // 0x48900000 is a mirror of 0x08900000, so it hits the watched word while the line keeps the
    // address as given. The value is cut to the store's width, 0x1C0DE to 0xC0DE, and the uid
    // 0x04000012 prints in decimal.
    EXPECT_EQ(stderr_of([&] { mem.write16(0x48900000, 0x1C0DE); }),
              "[watch-write] uid=67108882 name=user_main pc=0x08804A20 op=store16 address=0x48900000 size=2 "
              "old=0xbeef new=0xc0de\n");
    EXPECT_EQ(mem.read16(0x08900000), 0xC0DEu);
    last_dispatched_pc = 0;
    // The next case expects uid=-1 and an empty name, so the globals go back to that state.
    set_current_thread(0xFFFFFFFF, "");
}

TEST(WriteWatch, OnlyOverlappingStoresAreReported) {
    GuestMemory mem(0x2000000);
    const struct {
        const char* what;
        std::function<void()> store;
        std::string line;
    } cases[] = {
        {"byte just before", [&] { mem.write8(0x088FFFFF, 1); }, ""},
        {"byte just after", [&] { mem.write8(0x08900004, 1); }, ""},
        {"word ending just before", [&] { mem.write32(0x088FFFFC, 1); }, ""},
        {"last watched byte", [&] { mem.write8(0x08900003, 0x1AB); },
         "[watch-write] uid=-1 name= pc=0x00000000 op=store8 address=0x08900003 size=1 old=0x0 new=0xab\n"},
        {"zero around the word", [&] { mem.zero(0x088FFFF0, 0x20); },
         "[watch-write] uid=-1 name= pc=0x00000000 op=zero address=0x088FFFF0 size=32 old=0x0 new=0x0\n"},
        {"copy into the word", [&] { mem.copy_in(0x08900001, "ab", 2); },
         "[watch-write] uid=-1 name= pc=0x00000000 op=copy_in address=0x08900001 size=2 old=0x0 new=0x0\n"},
        {"swr merges as an aligned store32", [&] { mem.store_word_right(0x08900002, 0x7788); },
         "[watch-write] uid=-1 name= pc=0x00000000 op=store32 address=0x08900000 size=4 old=0x626100 new=0x77886100\n"},
        {"zero of length 0", [&] { mem.zero(0x08900000, 0); }, ""},
        {"copy from the host",
         [&] {
             std::uint8_t b[4];
             mem.copy_out(0x08900000, b, 4);
         },
         ""},
        {"store through the EDRAM", [&] { mem.write32(0x04100000, 1); }, ""},
    };
    // The rows run in order on one memory. The copy leaves 0x00626100 in the word, the old value
    // in the swr row; swr at offset 2 then puts 0x7788 in the upper half and keeps 0x6100. Bulk
    // stores print zeros for old and new, even where the zeroed word held 0xAB000000.
    for (const auto& c : cases) {
        EXPECT_EQ(stderr_of(c.store), c.line) << c.what;
    }
}

TEST(WriteWatch, FailedStoreLogsNothing) {
    GuestMemory mem(0x2000000);
    // The throw is caught inside the captured call, so the capture is still closed and its text
    // can be compared.
    std::string out = stderr_of([&] { EXPECT_THROW(mem.write32(0x0A000000, 1), Error); });
    EXPECT_EQ(out, "");
}

TEST(WriteWatch, ConfigParsing) {
    struct Case {
        std::optional<std::string> address, size;
        bool enabled;
        std::uint32_t want_address, want_size;
    };
    // Numbers take C prefixes, so "010" is 8. A zero or unreadable size falls back to 4, while an
    // unreadable address turns the watch off and resets the size as well.
    const Case cases[] = {
        {"0x08900000", std::nullopt, true, 0x08900000, 4},
        {"010", "16", true, 8, 16},
        {"4096", "0x20", true, 4096, 32},
        {"0x10", "0", true, 0x10, 4},
        {"0x10", "big", true, 0x10, 4},
        {"junk", "16", false, 0, 4},
        {"0x", std::nullopt, false, 0, 4},
        {"12abc", std::nullopt, false, 0, 4},
        {std::nullopt, "16", false, 0, 4},
    };
    for (const Case& c : cases) {
        test::ScopedEnv address("ORVIX_WATCH_WRITE", c.address);
        test::ScopedEnv size("ORVIX_WATCH_WRITE_SIZE", c.size);
        const WriteWatchConfig config = load_watch_write_config();
        SCOPED_TRACE(c.address.value_or("(unset)"));
        EXPECT_EQ(config.enabled, c.enabled);
        EXPECT_EQ(config.address, c.want_address);
        EXPECT_EQ(config.size, c.want_size);
    }
}
