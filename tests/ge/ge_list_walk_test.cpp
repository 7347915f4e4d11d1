// The display list's control flow as the executor and the finish scan share it: where JUMP, CALL, RET, BASE and
// OFFSETADDR send the walk, the call depth, and the two ends that are not END (a word outside guest memory and the
// command limit).
#include "ge/ge_list_walk.h"
#include "tests/ge/ge_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mox::test {
namespace {

constexpr std::uint32_t a = list_area;

// The addresses of the commands the walk fetches, from start until END or until fetch fails; and its last state.
struct Walked {
    std::vector<std::uint32_t> addresses;
    std::uint32_t base = 0;
    std::uint32_t offset = 0;
};

Walked walk_list(const orvix::GuestMemory& memory, std::uint32_t start) {
    GeListWalk walk(start, 0, 0);
    Walked out;
    std::uint32_t word;
    while (out.addresses.size() < 1000 && walk.fetch(memory, word)) {
        out.addresses.push_back(walk.address());
        if (word >> 24 == ge_cmd::end) {
            break;
        }
        walk.follow(word);
    }
    out.base = walk.base();
    out.offset = walk.offset();
    return out;
}

using Addresses = std::vector<std::uint32_t>;

TEST(GeListWalk, FollowsTheControlFlowCommands) {
    struct Case {
        const char* what;
        void (*build)(GeListBuilder&);
        Addresses want;
        std::uint32_t base = 0;
        std::uint32_t offset = 0;
    };
    const Case cases[] = {
        {"JUMP adds BASE's high bits and OFFSETADDR shifted by 8",
         [](GeListBuilder& l) {
             l.command(ge_cmd::base, 0x080000).command(ge_cmd::offset_address, 0x000010);
             l.command(ge_cmd::jump, 0x800000).at(0x08801000).end();
         },
         {a, a + 4, a + 8, 0x08801000}, 0x080000, 0x1000},
        {"BASE keeps only bits 16-19 of its parameter for a target",
         [](GeListBuilder& l) {
             l.command(ge_cmd::base, 0xF8FFFF).command(ge_cmd::jump, 0x800100).at(0x08800100).end();
         },
         {a, a + 4, 0x08800100}, 0xF8FFFF},
        {"CALL returns after itself; RET without a CALL goes on",
         [](GeListBuilder& l) {
             l.command(ge_cmd::base, 0x080000).command(ge_cmd::call, 0x802000).ret().end();
             l.at(0x08802000).word(0).ret();
         },
         {a, a + 4, 0x08802000, 0x08802004, a + 8, a + 12}, 0x080000},
        {"nested CALLs return in reverse order",
         [](GeListBuilder& l) {
             l.command(ge_cmd::base, 0x080000).command(ge_cmd::call, 0x802000).end();
             l.at(0x08802000).command(ge_cmd::call, 0x803000).ret();
             l.at(0x08803000).ret();
         },
         {a, a + 4, 0x08802000, 0x08803000, 0x08802004, a + 8}, 0x080000},
        {"OFFSETADDR set inside a sublist stays after its RET",
         [](GeListBuilder& l) {
             l.command(ge_cmd::base, 0x080000).command(ge_cmd::call, 0x802000).command(ge_cmd::jump, 0x800000);
             l.at(0x08802000).command(ge_cmd::offset_address, 0x000040).ret();
             l.at(0x08804000).end();
         },
         {a, a + 4, 0x08802000, 0x08802004, a + 8, 0x08804000}, 0x080000, 0x4000},
        {"a word outside guest memory ends the walk",
         [](GeListBuilder& l) { l.command(ge_cmd::jump, 0x000100); },
         {a}},
    };
    for (const Case& c : cases) {
        orvix::Runtime rt{0x2000000};
        GeListBuilder l(rt.memory, a);
        c.build(l);
        const Walked w = walk_list(rt.memory, a);
        EXPECT_EQ(w.addresses, c.want) << c.what;
        EXPECT_EQ(w.base, c.base) << c.what;
        EXPECT_EQ(w.offset, c.offset) << c.what;
    }
}

// Seventeen nested CALLs: the seventeenth pushes nothing, so the innermost RET returns to the sixteenth's return
// address and the RETs after it unwind the other fifteen.
TEST(GeListWalk, CallsPastTheDepthPushNothing) {
    orvix::Runtime rt{0x2000000};
    GeListBuilder l(rt.memory, a);
    l.command(ge_cmd::base, 0x080000);
    const auto level = [](std::uint32_t i) { return 0x08810000 + i * 0x100; };
    l.command(ge_cmd::call, level(0) & 0xFFFFFF).end();
    for (std::uint32_t i = 0; i < ge_call_depth; ++i) {
        l.at(level(i)).command(ge_cmd::call, level(i + 1) & 0xFFFFFF).ret();
    }
    l.at(level(ge_call_depth)).ret();

    Addresses want{a, a + 4};
    for (std::uint32_t i = 0; i <= ge_call_depth; ++i) {
        want.push_back(level(i));
    }
    // The CALL at level(15) was the seventeenth: level(15) + 4 is never returned to.
    for (std::uint32_t i = ge_call_depth - 1; i-- > 0;) {
        want.push_back(level(i) + 4);
    }
    want.push_back(a + 8);
    EXPECT_EQ(walk_list(rt.memory, a).addresses, want);
}

TEST(GeListWalk, TheCommandLimitEndsAnEndlessList) {
    orvix::Runtime rt{0x2000000};
    GeListBuilder(rt.memory, a).command(ge_cmd::base, 0x080000).command(ge_cmd::jump, 0x800004);
    GeListWalk walk(a, 0, 0);
    std::uint32_t fetched = 0;
    std::uint32_t word;
    while (walk.fetch(rt.memory, word)) {
        fetched += 1;
        walk.follow(word);
    }
    EXPECT_EQ(fetched, ge_command_limit);
    EXPECT_EQ(walk.address(), a + 4);
}

} // namespace
} // namespace mox::test
