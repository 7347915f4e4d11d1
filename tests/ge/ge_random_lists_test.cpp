// Random display lists with draws over random guest memory: random command words, vertex types, counts and
// addresses. Nothing may touch memory outside the guest's (the sanitizers watch this test), and every list ends at
// its END or at a primitive's failure, with one of the path's texts.
#include "ge/deferred_batches.h"
#include "ge/ge_executor.h"
#include "ge/ge_primitive.h"
#include "ge/raster_pool.h"
#include "runtime/runtime.h"
#include "tests/ge/ge_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace mox::test {
namespace {

// Builds 3000 random display lists, one per seed, writes each into guest memory and runs it
// through the executor with the real drawing code behind it. ListMaker turns a seed into command
// words. CheckedPath registers itself as the primitive path, forwards the draws it is given and
// keeps counts, which the test compares with the executor's finish flag after each list. The
// raster pool must be sized before anything starts it, and the GE state is reset before each list,
// but guest memory is filled only once and carries over from list to list.
constexpr std::uint32_t data_area = 0x08800000;
constexpr std::uint32_t data_size = 0x40000;
// The longest list is 6 opening words, 43 steps of at most 3 words and 2 closing words, 137 in
// all, so it ends far below data_area and never overwrites the random data.
constexpr std::uint32_t list_at = 0x08700000;

// The real path, remembering each failure's text and each flush.
class CheckedPath final : public GePrimitivePath {
public:
    std::vector<std::string> failures;
    int flushes = 0;
    std::uint64_t calls = 0;
    // Not reset between lists. It is read only when the current list has failed, and that failure
    // has just set it.
    std::uint64_t failed_at_call = 0;
    std::uint64_t drawn = 0; // draws that wrote pixels at once

    // The executor reaches this object through the registered pointer, so it has to stay alive
    // while lists run.
    CheckedPath() { set_ge_primitive_path(this); }
    ~CheckedPath() override { set_ge_primitive_path(nullptr); }

    bool draw_primitive(orvix::Runtime& rt, const GeRegisterFile& registers, const GeMatrixState& matrices,
                        std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                        GePrimResult& result, std::string& error, bool) override {
        // Counted before the draw, so a failing draw is included and failed_at_call equals calls
        // as long as no further draw follows it.
        ++calls;
        // The caller's own last flag is ignored and true is passed for each draw.
        if (!ge_draw_primitive(rt, registers, matrices, vertex_address, index_address, prim_word, result, error,
                               true)) {
            failures.push_back(error);
            failed_at_call = calls;
            return false;
        }
        drawn += result.stats.pixels_written != 0 ? 1 : 0;
        return true;
    }
    void flush_pending_work() override {
        ++flushes;
        ge_flush_pending_work();
    }
};

// Accepts exactly 0x and eight digits with upper-case letters: 0x09FFFFC4 passes, while 0x9FFFFC4
// and 0x0a000000 do not.
bool is_hex_address(const std::string& s) {
    if (s.size() != 10 || s.compare(0, 2, "0x") != 0) {
        return false;
    }
    for (std::size_t i = 2; i < s.size(); ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool known_failure(const std::string& text) {
    const std::string vertex = "GE vertex lies outside guest memory at ";
    // The two fixed texts must match whole. For the vertex text the prefix is compared first, so
    // substr runs only when the text is at least that long.
    return text == "GE index stream lies outside guest memory" ||
           text == "GE vertex type has no valid position format" ||
           (text.compare(0, vertex.size(), vertex) == 0 && is_hex_address(text.substr(vertex.size())));
}

// The state the draws read, each with a random parameter.
constexpr std::uint8_t state_commands[] = {0x12, 0x12, 0x12, 0x9C, 0x9D, 0x9E, 0x9F, 0xD2, 0xD3, 0xD4, 0x1E, 0x1E, 0x1C,
                                           0x1D, 0x9B, 0x50, 0x21, 0xDF, 0xE0, 0xE1, 0x22, 0xDB, 0x23, 0xDE, 0xE7, 0xE8,
                                           0xE9, 0xC9, 0xCA, 0xA0, 0xA8, 0xB8, 0xC3, 0xC2, 0xC5, 0xC6, 0xC7, 0xC8, 0xB0,
                                           0xB1, 0xC0, 0xC1, 0x17, 0x18, 0x1F, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x4C,
                                           0x4D, 0x48, 0x49, 0x4A, 0x4B, 0xCD, 0xCE, 0x2C, 0x2D, 0x55, 0x58};

class ListMaker {
public:
    // The words depend on the seed alone, so the seed in a failure's trace is enough to build the
    // same list again.
    explicit ListMaker(std::uint32_t seed) : rng_(seed) {}

    std::vector<std::uint32_t> make() {
        // A start that draws: addresses in the random data, a vertex type with a position, a small target.
        const std::uint32_t vertices = data_area + below(data_size);
        const std::uint32_t indices = data_area + below(data_size);
        // The base word comes before the two address words because those carry only the low 24
        // bits. The mask 0x80067F leaves bits 7 and 8 clear, and 1 to 3 is then put there, so the
        // first vertex type has a position.
        std::vector<std::uint32_t> words = {GE_BASE_OF(vertices),
                                            GE_VADDR(vertices & 0xFFFFFF),
                                            GE_IADDR(indices & 0xFFFFFF),
                                            GE_VERTEXTYPE((rng_() & 0x80067F) | ((1 + below(3)) << 7)),
                                            GE_WORD(0x9D, 64),
                                            GE_WORD(0xD5, rng_() & ((0x3F << 10) | 0x3F))};
        const int length = 4 + static_cast<int>(below(40));
        for (int i = 0; i < length; ++i) {
            // Out of 100 picks, 35 give a state word, 15 an address, 22 a draw and 28 a random
            // word.
            const std::uint32_t pick = below(100);
            if (pick < 35) {
                words.push_back(state_word());
            } else if (pick < 50) {
                address_words(words);
            } else if (pick < 72) {
                words.push_back(prim_word());
            } else {
                words.push_back(random_word());
            }
        }
        // The generator puts FINISH nowhere else, so seeing it means the run got past all the
        // words before it.
        words.push_back(GE_FINISH(0x77));
        words.push_back(GE_END());
        return words;
    }

private:
    std::mt19937 rng_;

    std::uint32_t below(std::uint32_t n) { return rng_() % n; }

    std::uint32_t state_word() {
        // The entries are single bytes, so sizeof is also their count; a wider element type would
        // let the index run past the table. A repeated entry is picked more often: 0x12 fills 3 of
        // the 63 places.
        const std::uint32_t cmd = state_commands[below(sizeof state_commands)];
        std::uint32_t param = rng_() & 0xFFFFFF;
        switch (cmd) {
        case 0x12: // mostly well-formed vertex types
            // Three times in four only bits 0 to 12 and 23 stay random, with bits 14 to 16 and 18
            // to 20 each set as a whole group or left clear. Otherwise the parameter stays fully
            // random, to reach the failure paths.
            if (below(4) != 0) {
                param &= 0x801FFF | (below(2) ? 0x1C000 : 0) | (below(4) == 0 ? 0x1C0000 : 0);
            }
            break;
        case 0x9D: {
            // The last choice is a random multiple of four up to 2044.
            const std::uint32_t strides[] = {0, 64, 128, 480, 512, param & 0x7FC};
            param = strides[below(6)];
            break;
        }
        case 0xD4:
        case 0xD5: // mostly small scissor boxes, to keep the draws small
            if (below(10) != 0) {
                param &= (0x3F << 10) | 0x3F;
            }
            break;
        default: break;
        }
        return GE_WORD(cmd, param);
    }

    void address_words(std::vector<std::uint32_t>& words) {
        const std::uint32_t kind = below(10);
        std::uint32_t address;
        if (kind < 7) {
            address = data_area + below(data_size);
        } else if (kind < 9) {
            // Gives 0x09FFFFC1 to 0x0A000000, so even a short vertex or index read can cross the
            // end, and the last value is already outside.
            address = 0x0A000000 - below(64); // the end of RAM
        } else {
            address = rng_() & 0x0FFFFFFF;
        }
        words.push_back(GE_BASE_OF(address));
        words.push_back(below(2) ? GE_VADDR(address & 0xFFFFFF) : GE_IADDR(address & 0xFFFFFF));
        if (below(4) == 0) {
            words.push_back(GE_WORD(0xD5, rng_() & ((0x3F << 10) | 0x3F)));
        }
    }

    std::uint32_t prim_word() {
        const std::uint32_t type = below(8);
        std::uint32_t count = below(24);
        // About one draw in 200 gets a count of up to 65535; the others stay below 24 to keep the
        // test quick.
        if (below(200) == 0) {
            count = rng_() & 0xFFFF;
        }
        return GE_PRIM(type, count);
    }

    std::uint32_t random_word() {
        for (;;) {
            const std::uint32_t w = rng_();
            const std::uint32_t cmd = w >> 24;
            // Draws are left to prim_word, which bounds their counts. A stray END or FINISH would
            // break the link between the finish flag and reaching the list's end, and jumps, calls
            // and returns would leave the list's own words.
            if (cmd != 0x04 && cmd != 0x08 && cmd != 0x0A && cmd != 0x0B && cmd != 0x0C && cmd != 0x0F) {
                return w;
            }
        }
    }
};

TEST(GeRandomLists, EndAtTheirEndOrAtAFailureWithItsText) {
    // Two raster threads: the pool's paths run, and a busy host does not make each flush wait on many workers.
    ASSERT_EQ(raster_thread_count(), 1) << "the pool started before the test could size it";
    // Has to be set before the pool starts, since the thread count is checked right after the
    // start.
    orvix::test::set_env("ORVIX_RASTER_THREADS", "2");
    start_raster_pool();
    ASSERT_EQ(raster_thread_count(), 2);
    orvix::Runtime rt{0x2000000};
    // Declared after the runtime, so it is destroyed first and unregistered while the runtime
    // still exists.
    CheckedPath path;
    std::mt19937 fill(27);
    for (std::uint32_t i = 0; i < data_size; i += 4) {
        rt.memory.write32(data_area + i, fill());
    }
    // Video memory gets random content too, as draws may read from it as well as write to it.
    // Later lists see what earlier ones drew, so a seed run alone may behave differently.
    for (std::uint32_t i = 0; i < orvix::edram_size; i += 4) {
        rt.memory.write32(orvix::edram_base + i, fill());
    }
    int failed = 0;
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        SCOPED_TRACE(seed);
        reset_ge_state();
        const std::vector<std::uint32_t> words = ListMaker(seed).make();
        for (std::size_t i = 0; i < words.size(); ++i) {
            rt.memory.write32(list_at + 4 * static_cast<std::uint32_t>(i), words[i]);
        }
        path.failures.clear();
        path.flushes = 0;
        path.calls = 0;
        ge_run_list(rt, list_at);
        // Expected once per list, whether it ended at END or at a failure.
        ASSERT_EQ(path.flushes, 1);
        ASSERT_LE(path.failures.size(), 1u);
        if (path.failures.empty()) {
            ASSERT_TRUE(ge_finish_seen()); // the FINISH just before END ran
        } else {
            ++failed;
            ASSERT_TRUE(known_failure(path.failures[0])) << path.failures[0];
            ASSERT_EQ(path.failed_at_call, path.calls); // nothing ran after the failure
            ASSERT_FALSE(ge_finish_seen());
        }
        // No triangle may stay queued, or it would be drawn during the next list.
        ASSERT_EQ(deferred_triangle_count(), 0u);
    }
    // Both endings occur often enough to matter.
    EXPECT_GT(failed, 100);
    EXPECT_LT(failed, 2900);
    // Summed over all the lists; it keeps the test from passing when hardly anything is drawn.
    EXPECT_GT(path.drawn, 100u);
    reset_ge_state();
}

} // namespace
} // namespace mox::test
