// The display-list executor: the register store of every command, control flow (jumps, calls, returns, BASE and
// OFFSETADDR), the finish state, the primitive hand-off and its failure, the limits, and the finish scan.
#include "ge/ge_switches.h"
#include "tests/ge/ge_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mox::test {
namespace {

using Events = std::vector<std::string>;

// Each test writes a command list into guest memory, runs it with ge_run_list on the test's own
// thread, and compares the draws and flushes noted by the recording path with the registers and
// executor state left behind. A PRIM's vertex count serves as its name, so a list of counts shows
// which commands ran and in what order. Executor state such as BASE, OFFSETADDR and the vertex and
// index addresses carries over from one list to the next; the base fixture zeroes it around each
// test, but not the switches, so render_diag is cleared here.
class GeExecutor : public GeExecutorFixture {
protected:
    GeExecutor() { ge_switches().render_diag = false; }
    ~GeExecutor() override { ge_switches().render_diag = false; }
};

TEST_F(GeExecutor, EveryCommandStoresItsParameterAndNothingElse) {
    for (std::uint32_t cmd = 0; cmd < 256; ++cmd) {
        SCOPED_TRACE(cmd);
        reset_ge_state();
        // Has to follow the reset, which zeroes the base. The base is set in the executor and not
        // through a BASE command, so register 0x10 is still expected to be 0.
        base_in_ram();
        path.events.clear();
        // Jumps and calls go to the next word, so that every list runs its one command and then the END.
        const std::uint32_t next = list_area + 4;
        // Putting the command number into the parameter makes a value stored in the wrong register
        // show up. For jumps and calls the low 24 bits of 0x08800004 are 0x800004, which the base
        // turns back into the full address.
        const std::uint32_t param = (cmd == 0x08 || cmd == 0x0A) ? (next & 0xFFFFFF) : (0x5A0000 | cmd);
        list().command(cmd, param).end();
        ge_run_list(rt(), list_area);
        for (std::uint32_t other = 0; other < 256; ++other) {
            // The closing END also stores its parameter, but that is 0 and so agrees with the
            // expectation for its register.
            const std::uint32_t want = other == cmd ? param : 0;
            ASSERT_EQ(ge_registers.words[other], want) << "register " << other;
        }
        EXPECT_EQ(path.events.back(), "flush");
        // These commands may write matrix words, so the unchanged-matrix check covers only the
        // others.
        const bool matrix = cmd >= 0x2A && cmd <= 0x41;
        if (!matrix) {
            EXPECT_EQ(ge_matrices.words, GeMatrixState{}.words);
        }
    }
}

TEST_F(GeExecutor, ControlFlow) {
    struct Case {
        const char* what;
        void (*build)(GeListBuilder&);
        std::vector<std::uint32_t> drawn; // PRIM vertex counts in order
    };
    // A PRIM's vertex count names it.
    const Case cases[] = {
        {"CALL at 0x08800000 returns to 0x08800004",
         [](GeListBuilder& l) {
             // The return address is the word after the CALL: count 1 is drawn in the sublist,
             // then count 2 back here.
             l.words({GE_CALL(0x08900000), GE_PRIM(3, 2), GE_END()});
             l.at(0x08900000).words({GE_PRIM(3, 1), GE_RET()});
         },
         {1, 2}},
        {"RET on an empty stack continues with the next word",
         [](GeListBuilder& l) {
             l.words({GE_RET(), GE_PRIM(3, 1), GE_END()});
         },
         {1}},
        {"BASE 0x090000, OFFSETADDR 0x000001, JUMP 0x000100 continues at 0x09000200",
         [](GeListBuilder& l) {
             // BASE gives 0x09000000, OFFSETADDR 0x000001 gives 0x100, and the jump adds 0x100,
             // which makes 0x09000200. Count 9 would show a jump not taken, and count 7 the right
             // target.
             l.words({GE_BASE(0x090000), GE_OFFSETADDR(0x000001), GE_JUMP(0x000100), GE_PRIM(3, 9), GE_END()});
             l.at(0x09000200).words({GE_PRIM(3, 7), GE_END()});
         },
         {7}},
        {"a JUMP target keeps 28 bits",
         [](GeListBuilder& l) {
             l.words({GE_BASE(0x0F0000), GE_OFFSETADDR(0xF90000), GE_JUMP(0x000000)});
             // 0x0F000000 + 0xF9000000 wraps to 0x08000000
             l.at(0x08000000).words({GE_PRIM(3, 4), GE_END()});
         },
         {4}},
        {"FINISH does not end the list",
         [](GeListBuilder& l) {
             l.words({GE_FINISH(1), GE_PRIM(3, 5), GE_END()});
         },
         {5}},
        {"nothing after END runs",
         [](GeListBuilder& l) {
             l.words({GE_END(), GE_PRIM(3, 5), GE_END()});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Base and offset outlive a list; without this the OFFSETADDR of one case would shift the
        // jumps of the next.
        reset_ge_state();
        base_in_ram();
        path.draws.clear();
        GeListBuilder l = list();
        c.build(l);
        ge_run_list(rt(), list_area);
        EXPECT_EQ(path.drawn_counts(), c.drawn);
    }
}

TEST_F(GeExecutor, SeventeenNestedCallsPushSixteenReturnAddresses) {
    base_in_ram();
    // Level i at list_area + 0x100 i: CALL level i + 1, then PRIM(i); RET (level 0: END). Level 17 only returns.
    for (std::uint32_t i = 0; i <= 16; ++i) {
        // The PRIM of level i has count i + 1, because level 0 needs a count other than 0. The 16
        // drawn first is therefore level 15, and level 16 would have shown up as 17.
        list(list_area + 0x100 * i)
            .words({GE_CALL(list_area + 0x100 * (i + 1)), GE_PRIM(3, i + 1), i == 0 ? GE_END() : GE_RET()});
    }
    list(list_area + 0x100 * 17).ret();
    ge_run_list(rt(), list_area);
    // The 17th CALL pushed nothing: level 17's RET returns into level 15, and level 16's PRIM never runs.
    std::vector<std::uint32_t> want;
    // Level 15's PRIM comes first as the calls unwind, and level 0's PRIM, count 1, is last before
    // its END.
    for (std::uint32_t i = 16; i >= 1; --i) {
        want.push_back(i);
    }
    EXPECT_EQ(path.drawn_counts(), want);
}

TEST_F(GeExecutor, AddressCommandsAndPrimitivesCarryTheVertexAndIndexAddresses) {
    // The first PRIM is not indexed, so the recording path moves the vertex address on by 3 * 4 =
    // 12 bytes. The vertex type then selects 2-byte indices, and the second PRIM moves only the
    // index address, by 6 * 2 = 12 bytes.
    list().words({GE_BASE(0x090000), GE_OFFSETADDR(0x000010), GE_VADDR(0x001000), GE_IADDR(0x002000), GE_PRIM(3, 3),
                  GE_VERTEXTYPE(1u << 11), GE_PRIM(3, 6), GE_END()});
    ge_run_list(rt(), list_area);
    ASSERT_EQ(path.draws.size(), 2u);
    EXPECT_EQ(path.draws[0].vertex_address, 0x09002000u); // 0x1000 + 0x1000 (offset) + 0x09000000
    EXPECT_EQ(path.draws[0].index_address, 0x09003000u);
    EXPECT_EQ(path.draws[1].vertex_address, 0x0900200Cu); // after three 4-byte vertices
    EXPECT_EQ(path.draws[1].index_address, 0x09003000u);
    EXPECT_EQ(ge_executor.vertex_address, 0x0900200Cu);
    EXPECT_EQ(ge_executor.index_address, 0x0900300Cu); // after six 2-byte indices
    EXPECT_EQ(path.draws[1].prim_word, GE_PRIM(3, 6));
    // The executor's state carries over to the next list.
    list(0x08810000).words({GE_PRIM(3, 1), GE_END()});
    ge_run_list(rt(), 0x08810000);
    EXPECT_EQ(path.draws.back().index_address, 0x0900300Cu);
    // The base is kept as the raw parameter, while the offset is kept already shifted: 0x000010
    // became 0x1000.
    EXPECT_EQ(ge_executor.base.load(), 0x090000u);
    EXPECT_EQ(ge_executor.offset.load(), 0x1000u);
}

TEST_F(GeExecutor, FinishStateOfTheRun) {
    list().words({GE_FINISH(0x123456), GE_WORD(0x9C, 0x100000), GE_END()});
    ge_run_list(rt(), list_area);
    EXPECT_TRUE(ge_finish_seen());
    EXPECT_EQ(ge_finish_data(), 0x123456u);
    EXPECT_EQ(ge_registers.words[0x9C], 0x100000u); // executed after the FINISH
    // The low 24 bits come from register 0x9C, on top of the start of EDRAM at 0x04000000.
    EXPECT_EQ(ge_framebuffer_address(), 0x04100000u);

    list(0x08810000).end();
    ge_run_list(rt(), 0x08810000);
    // The finish state describes the latest run only; a list without FINISH clears both the flag
    // and the data.
    EXPECT_FALSE(ge_finish_seen());
    EXPECT_EQ(ge_finish_data(), 0u);
}

TEST_F(GeExecutor, ListAddressZeroRunsNothingAndFlushesNothing) {
    // Set to stale values first, so that the checks show the run clearing them even though it
    // executes no command.
    ge_executor.finish_seen = true;
    ge_executor.finish_data = 9;
    ge_run_list(rt(), 0);
    EXPECT_FALSE(ge_finish_seen());
    EXPECT_EQ(ge_finish_data(), 0u);
    EXPECT_TRUE(path.events.empty());
}

TEST_F(GeExecutor, AFailingPrimitiveEndsTheListAfterTheFlush) {
    // The second PRIM fails. It is the second word of the list, hence 0x08800004 in the message,
    // and the FINISH behind it is not reached.
    path.fail_counts = {2};
    path.fail_text = "GE index stream lies outside guest memory";
    list().words({GE_PRIM(3, 1), GE_PRIM(3, 2), GE_FINISH(1), GE_PRIM(3, 3), GE_END()});
    for (const bool diag : {false, true}) {
        SCOPED_TRACE(diag);
        ge_switches().render_diag = diag;
        path.events.clear();
        ::testing::internal::CaptureStderr();
        ge_run_list(rt(), list_area);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The flush still comes after the failure, so the work of the first PRIM is not left
        // pending.
        EXPECT_EQ(path.events, (Events{"draw 1", "draw 2", "flush"}));
        EXPECT_FALSE(ge_finish_seen());
        EXPECT_EQ(path.draws.back().render_diag, diag);
        EXPECT_EQ(err, diag ? "[ge-render] primitive failed at 0x08800004: GE index stream lies outside guest memory\n"
                            : "");
    }
}

TEST_F(GeExecutor, RenderDiagnosticsReportEveryThirtiethList) {
    ge_switches().render_diag = true;
    path.triangles = 2;
    path.pixels_tested = 10;
    path.pixels_written = 4;
    list().words({GE_PRIM(3, 3), GE_PRIM(3, 3), GE_END()});
    ::testing::internal::CaptureStderr();
    // Sixty runs give two reports. Each list has two PRIMs, so the totals are 2 * 2 triangles, 2 *
    // 10 tested and 2 * 4 written. The second report has the same numbers, so they cover one list
    // and do not add up over thirty.
    for (int i = 0; i < 60; ++i) {
        ge_run_list(rt(), list_area);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ge-render] list=30 tris=4 tested=20 written=8\n[ge-render] list=60 tris=4 tested=20 written=8\n");
}

TEST_F(GeExecutor, ListsEndQuietlyAtTheEndOfRamAndEdram) {
    // Each start leaves room for exactly two words before the memory ends, at 0x0A000000 or
    // 0x04800000, so there is no END to read. The third is the first with mirror bit 0x40000000
    // set.
    for (const std::uint32_t start : {0x09FFFFF8u, 0x047FFFF8u, 0x49FFFFF8u}) {
        SCOPED_TRACE(start);
        path.events.clear();
        list(start).words({GE_FINISH(5), GE_PRIM(3, 1)});
        ge_run_list(rt(), start);
        EXPECT_EQ(path.events, (Events{"draw 1", "flush"}));
        EXPECT_TRUE(ge_finish_seen());
    }
    // A jump out of guest memory ends the list there.
    path.events.clear();
    // With base 0 the target is 0x00100000, which lies in neither RAM nor EDRAM. The run still
    // ends with its flush.
    list().words({GE_BASE(0x000000), GE_JUMP(0x100000)});
    ge_run_list(rt(), list_area);
    EXPECT_EQ(path.events, (Events{"flush"}));
}

TEST_F(GeExecutor, ASelfJumpEndsAtTheCommandLimit) {
    base_in_ram();
    list().words({GE_PRIM(3, 1), GE_JUMP(list_area)});
    ge_run_list(rt(), list_area);
    // One round is two commands, PRIM and JUMP, so half of the limit are draws. Another command in
    // the loop would change the divisor.
    EXPECT_EQ(path.draws.size(), ge_command_limit / 2);
    EXPECT_EQ(path.events.back(), "flush");
    EXPECT_EQ(path.events.size(), ge_command_limit / 2 + 1);
}

TEST_F(GeExecutor, TheStartAddressKeepsItsMirrorBitsAndEveryFormedAddressLosesThem) {
    base_in_ram();
    // Started at the uncached mirror 0x48800000: the CALL returns to 0x08800008.
    list().words({GE_FINISH(3), GE_CALL(0x08900000), GE_PRIM(3, 2), GE_END()});
    list(0x08900000).words({GE_PRIM(3, 1), GE_RET()});
    // The words were written through 0x08800000 and are read through the mirror. FINISH is fetched
    // before any jump or call, so seeing it proves that the start address itself works with the
    // mirror bit set.
    ge_run_list(rt(), 0x48800000);
    EXPECT_EQ(path.drawn_counts(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(ge_finish_seen());
}

} // namespace
} // namespace mox::test
