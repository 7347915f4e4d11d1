// The finish scan walks a list as the executor runs it and changes nothing; and random lists, from a fixed seed,
// run to an end with the scan and the executor agreeing.
#include "tests/ge/ge_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace mox::test {
namespace {

// Everything the executor keeps, to show that the scan leaves it alone.
struct GeSnapshot {
    GeRegisterFile registers = ge_registers;
    GeMatrixState matrices = ge_matrices;
    std::uint32_t vertex = ge_executor.vertex_address;
    std::uint32_t index = ge_executor.index_address;
    std::uint32_t base = ge_executor.base.load();
    std::uint32_t offset = ge_executor.offset.load();
    bool finish_seen = ge_executor.finish_seen;
    std::uint32_t finish_data = ge_executor.finish_data;

    bool operator==(const GeSnapshot& o) const {
        return registers.words == o.registers.words && matrices.words == o.matrices.words && vertex == o.vertex &&
               index == o.index && base == o.base && offset == o.offset && finish_seen == o.finish_seen &&
               finish_data == o.finish_data;
    }
};

class GeScan : public GeExecutorFixture {
protected:
    // Scans the list, checks that nothing changed, runs it, and checks that both saw the same FINISH.
    std::uint64_t scan_then_run(std::uint32_t start) {
        const GeSnapshot before;
        const std::uint64_t scan = ge_scan_list_for_finish(rt(), start);
        EXPECT_TRUE(GeSnapshot{} == before) << "the scan changed the GE state";
        ge_run_list(rt(), start);
        EXPECT_EQ((scan & 1) != 0, ge_finish_seen());
        EXPECT_EQ(static_cast<std::uint32_t>(scan >> 32), ge_finish_data());
        return scan;
    }
};

TEST_F(GeScan, AgreesWithTheExecutor) {
    struct Case {
        const char* what;
        void (*build)(GeListBuilder&);
        std::uint64_t want;
        std::uint32_t start = list_area;
    };
    const Case cases[] = {
        {"FINISH and END", [](GeListBuilder& l) { l.finish(0x11).end(); }, 0x11'00000001},
        {"no FINISH", [](GeListBuilder& l) { l.word(GE_PRIM(3, 3)).end(); }, 0},
        {"FINISH after END", [](GeListBuilder& l) { l.end().finish(1); }, 0},
        {"the last FINISH counts", [](GeListBuilder& l) { l.finish(1).finish(0xFFFFFF).end(); }, 0xFFFFFF'00000001},
        {"FINISH data 0 is still found", [](GeListBuilder& l) { l.finish(0).end(); }, 1},
        {"FINISH in a CALLed sublist",
         [](GeListBuilder& l) {
             l.call(0x08900000).end();
             l.at(0x08900000).finish(0x33).ret();
         },
         0x33'00000001},
        {"FINISH behind a JUMP with BASE and OFFSETADDR",
         [](GeListBuilder& l) {
             l.words({GE_BASE(0x090000), GE_OFFSETADDR(0x000001), GE_JUMP(0x000100), GE_FINISH(1), GE_END()});
             l.at(0x09000200).finish(2).end();
         },
         0x2'00000001},
        {"FINISH reached by RET on an empty stack", [](GeListBuilder& l) { l.ret().finish(4).end(); }, 0x4'00000001},
        {"FINISH at the end of RAM", [](GeListBuilder& l) { l.at(0x09FFFFFC).finish(6); }, 0x6'00000001, 0x09FFFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_ge_state();
        GeListBuilder l = list();
        c.build(l);
        EXPECT_EQ(scan_then_run(c.start), c.want);
    }
}

TEST_F(GeScan, UsesTheBaseAndOffsetThePreviousListLeft) {
    list().words({GE_BASE(0x090000), GE_OFFSETADDR(0x000002), GE_END()});
    ge_run_list(rt(), list_area);
    list(0x08810000).word(GE_JUMP(0x000000));
    list(0x09000200).finish(8).end();
    EXPECT_EQ(scan_then_run(0x08810000), 0x8'00000001u);
}

TEST_F(GeScan, AddressZeroAndASelfJump) {
    EXPECT_EQ(ge_scan_list_for_finish(rt(), 0), 0u);
    base_in_ram();
    list().words({GE_FINISH(9), GE_JUMP(list_area)});
    EXPECT_EQ(scan_then_run(list_area), 0x9'00000001u);
}

// Random words over a 4 KiB window of RAM, EDRAM's end and the end of RAM: commands of every kind, with jumps, calls
// and returns among them and address parameters that mostly land in the window. The executor must end (END, memory,
// or the limit), the primitive path sees only what the executor hands it, and the scan agrees.
TEST_F(GeScan, RandomListsRunToAnEndAndAgreeWithTheScan) {
    std::mt19937 random(24);
    path.record = false;
    constexpr std::uint32_t windows[] = {0x08800000, 0x047FF000, 0x09FFF000};
    constexpr std::uint32_t window_words = 1024;
    const std::uint32_t commands[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x0A, 0x0B, 0x0C, 0x0F, 0x10, 0x12,
                                      0x13, 0x2A, 0x2B, 0x2C, 0x3A, 0x3B, 0x3E, 0x3F, 0x40, 0x41, 0x9C};
    for (int n = 0; n < 2000; ++n) {
        SCOPED_TRACE(n);
        const std::uint32_t start = windows[n % 3];
        for (std::uint32_t i = 0; i < window_words; ++i) {
            std::uint32_t cmd = random() % 8 == 0 ? random() % 256 : commands[random() % std::size(commands)];
            std::uint32_t param = random() & 0xFFFFFF;
            if (cmd == 0x08 || cmd == 0x0A) {
                param = (start + 4 * (random() % (window_words + 8))) & 0xFFFFFF; // some fall off the window
            } else if (cmd == 0x10) {
                param = random() % 4 == 0 ? random() & 0xFFFFFF : (start >> 8) & 0x0F0000;
            } else if (cmd == 0x13) {
                param = random() % 4 == 0 ? random() & 0xFF : 0;
            }
            memory().write32(start + 4 * i, GE_WORD(cmd, param));
        }
        ge_executor.base.store((start >> 8) & 0x0F0000);
        ge_executor.offset.store(0);
        path.flush_count = 0;
        scan_then_run(start + 4 * (random() % window_words));
        EXPECT_EQ(path.flush_count, 1u);
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
} // namespace mox::test
