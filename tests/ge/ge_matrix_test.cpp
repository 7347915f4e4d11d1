// The matrix commands: the five load cursors, what each data command stores and drops, the morph weights.
#include "ge/ge_registers.h"
#include "guest/sdk/include/ge_commands.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using M = GeMatrixState;

// Every parameter differs and even value(0) is nonzero, so a word that lands in the wrong place,
// or one that should have been dropped, shows up in the comparison with the expected state.
constexpr std::uint32_t value(std::uint32_t i) { return 0x400000 + i; } // a parameter per data command
// A matrix word keeps the 24-bit parameter in its upper bits with the low byte zero: value(1) =
// 0x400001 is stored as 0x40000100.
constexpr std::uint32_t stored(std::uint32_t i) { return value(i) << 8; }

TEST(GeMatrixCommand, FourByThreeMatricesDropPositionsTwelveToFifteen) {
    struct Case {
        const char* what;
        std::uint32_t number, data;
        // Both index GeMatrixState::words. The cursors live in the same array as the matrices, so
        // comparing the whole array checks the data and the cursor together.
        std::size_t first, cursor;
    };
    const Case cases[] = {
        {"world", 0x3A, 0x3B, M::world, M::world_cursor},
        {"view", 0x3C, 0x3D, M::view, M::view_cursor},
        {"texture generation", 0x40, 0x41, M::tgen, M::tgen_cursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        M m;
        ge_matrix_command(m, c.number, 0x31); // only the low four bits count
        EXPECT_EQ(m.words[c.cursor], 1u);
        ge_matrix_command(m, c.number, 0);
        // Seventeen writes go once around the 16 cursor positions and one further. Positions 12-15
        // store nothing but still advance the cursor, which therefore ends at 1.
        for (std::uint32_t i = 0; i < 17; ++i) {
            ge_matrix_command(m, c.data, value(i));
        }
        M want;
        for (std::uint32_t i = 1; i < 12; ++i) {
            want.words[c.first + i] = stored(i);
        }
        want.words[c.first] = stored(16); // data 13-16 dropped, the 17th lands on word 0 again
        want.words[c.cursor] = 1;
        // Comparing all the words also catches a write that spills into a neighbouring matrix or
        // another cursor.
        EXPECT_EQ(m.words, want.words);
    }
}

TEST(GeMatrixCommand, TheProjectionTakesAllSixteenPositions) {
    M m;
    // 0x1E keeps its low four bits, 14, which is a valid position here because this matrix has 16
    // words.
    ge_matrix_command(m, 0x3E, 0x1E);
    EXPECT_EQ(m.words[M::projection_cursor], 14u);
    ge_matrix_command(m, 0x3E, 0);
    for (std::uint32_t i = 0; i < 17; ++i) {
        ge_matrix_command(m, 0x3F, value(i));
    }
    M want;
    for (std::uint32_t i = 1; i < 16; ++i) {
        want.words[M::projection + i] = stored(i);
    }
    want.words[M::projection] = stored(16);
    want.words[M::projection_cursor] = 1;
    EXPECT_EQ(m.words, want.words);
}

TEST(GeMatrixCommand, BoneDataPastWordNinetyFiveIsDroppedWhileTheCursorWrapsAtOneHundredTwentyEight) {
    M m;
    ge_matrix_command(m, 0x2A, 0x80 + 94); // the cursor keeps seven bits
    EXPECT_EQ(m.words[M::bone_cursor], 94u);
    // The 40 writes split into 2 stored at words 94 and 95, 32 dropped, and 6 stored at words 0-5.
    // That leaves the cursor at 6.
    for (std::uint32_t i = 0; i < 40; ++i) {
        ge_matrix_command(m, 0x2B, value(i));
    }
    M want;
    want.words[94] = stored(0);
    want.words[95] = stored(1);
    for (std::uint32_t i = 0; i < 6; ++i) {
        want.words[i] = stored(34 + i); // 32 words dropped at cursor 96-127, then 0-5
    }
    want.words[M::bone_cursor] = 6;
    EXPECT_EQ(m.words, want.words); // the world matrix after the bones is untouched
}

TEST(GeMatrixCommand, MorphWeightsAndCommandsWithoutAnAction) {
    M m;
    // Commands 0x2C-0x33 each name their own weight, so no cursor takes part.
    for (std::uint32_t i = 0; i < 8; ++i) {
        ge_matrix_command(m, 0x2C + i, value(i));
    }
    for (const std::uint32_t cmd : {0x34u, 0x35u, 0x36u, 0x37u, 0x38u, 0x39u, 0x12u, 0x00u}) {
        ge_matrix_command(m, cmd, 0xFFFFFF);
    }
    M want;
    for (std::uint32_t i = 0; i < 8; ++i) {
        want.words[M::morph_weights + i] = stored(i);
    }
    EXPECT_EQ(m.words, want.words);
}

// The guest header is the tests' list builder: its numbers must be the executor's.
TEST(GeCommandHeader, AgreesWithTheExecutor) {
    EXPECT_EQ(GE_CMD_VADDR, ge_cmd::vaddr);
    EXPECT_EQ(GE_CMD_IADDR, ge_cmd::iaddr);
    EXPECT_EQ(GE_CMD_PRIM, ge_cmd::prim);
    EXPECT_EQ(GE_CMD_JUMP, ge_cmd::jump);
    EXPECT_EQ(GE_CMD_CALL, ge_cmd::call);
    EXPECT_EQ(GE_CMD_RET, ge_cmd::ret);
    EXPECT_EQ(GE_CMD_END, ge_cmd::end);
    EXPECT_EQ(GE_CMD_FINISH, ge_cmd::finish);
    EXPECT_EQ(GE_CMD_BASE, ge_cmd::base);
    EXPECT_EQ(GE_CMD_OFFSETADDR, ge_cmd::offset_address);
    EXPECT_EQ(GE_CMD_BONEMATRIXNUMBER, ge_cmd::bone_matrix_number);
    EXPECT_EQ(GE_CMD_MORPHWEIGHT0, ge_cmd::morph_weight0);
    EXPECT_EQ(GE_CMD_PROJMATRIXDATA, ge_cmd::proj_matrix_data);
    EXPECT_EQ(GE_CMD_TGENMATRIXDATA, ge_cmd::tgen_matrix_data);
    EXPECT_EQ(GE_CMD_FRAMEBUFPTR, ge_cmd::framebuffer_pointer);
    EXPECT_EQ(GE_CMD_FRAMEBUFWIDTH, ge_cmd::framebuffer_width);

    // Oversized arguments are masked: the command to 8 bits (0x1FF gives 0xFF) and the parameter
    // to 24 bits (0x345678).
    EXPECT_EQ(GE_WORD(0x1FF, 0x12345678), 0xFF345678u);
    // Address bits 24-27 (9) move to parameter bits 16-19, and the top four bits (4) are dropped.
    EXPECT_EQ(GE_BASE_OF(0x49123456), 0x10090000u);
    // The count is cut to 16 bits, so 0x12345 becomes 0x2345 and cannot spill into the type above
    // it.
    EXPECT_EQ(GE_PRIM(GE_PRIM_TRIANGLE_STRIP, 0x12345), 0x04042345u);
    EXPECT_EQ(ge_float_param(1.0f), 0x3F8000u);
    // -240.0f is 0xC3700000; its upper 24 bits follow the command byte 0x42.
    EXPECT_EQ(ge_float_word(GE_CMD_VIEWPORTXSCALE, -240.0f), 0x42C37000u);
    unsigned int words[4];
    const float values[] = {1.0f, 2.0f};
    // One number word and two data words are written, and the returned pointer is just past them.
    EXPECT_EQ(ge_put_matrix(words, GE_CMD_WORLDMATRIXNUMBER, 3, values, 2), words + 3);
    EXPECT_EQ(words[0], 0x3A000003u);
    EXPECT_EQ(words[1], 0x3B3F8000u);
    EXPECT_EQ(words[2], 0x3B400000u);
}

} // namespace
} // namespace mox::test
