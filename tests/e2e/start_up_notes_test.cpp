// The texts start-up builds from what it found: the note on relocation records not applied, and the command that
// builds MoxNative for another executable.
#include "app/image_check.h"
#include "app/relocation_note.h"

#include <gtest/gtest.h>

#include <string>

namespace orvix {
namespace {

namespace fs = std::filesystem;

// Checks the texts by whole-string comparison, so a change of wording, plural or punctuation in
// either builder fails here. The two tests share no state: one hands made-up counters to
// relocation_note, the other hands paths to rebuild_command, and no executable is loaded.
TEST(RelocationNote, SaysWhatWasNotApplied) {
    const std::string rejected = "rejected (a target outside guest memory, a segment past the program headers, or a "
                                 "HI16 without its LO16)";
    struct Case {
        std::uint32_t unsupported, gp_relative, types, invalid;
        std::string note;
    };
    // The unsupported count includes the GP-relative ones. In the third row 2 - 1 leaves one
    // relocation, and of the type bits 12 and 3 only type 3 is named.
    const Case cases[] = {
        {0, 0, 0, 0, ""},
        {14, 14, 1u << 7, 0, "[load] 14 GP-relative relocations need no change"},
        {2, 1, 1u << 12 | 1u << 3, 0,
         "[load] 1 GP-relative relocation needs no change; 1 relocation of a type the loader does not apply (type 3) "
         "left unchanged"},
        {3, 0, 1u << 0 | 1u << 9 | 1u << 15, 0,
         "[load] 3 relocations of a type the loader does not apply (types 0, 9, 15) left unchanged"},
        {0, 0, 0, 2, "[load] 2 relocations " + rejected},
    };
    for (const Case& c : cases) {
        RelocationStats stats;
        // Nonzero in every row, so the first row also shows that applied relocations alone give an
        // empty note.
        stats.total = 100;
        stats.r32 = 50;
        stats.unsupported = c.unsupported;
        stats.gp_relative = c.gp_relative;
        stats.unsupported_types = static_cast<std::uint16_t>(c.types);
        stats.invalid = c.invalid;
        EXPECT_EQ(relocation_note(stats), c.note);
    }
}

TEST(RebuildCommand, NamesTheGameOrTheExecutable) {
#ifndef _WIN32
    EXPECT_EQ(rebuild_command("/games/a/EBOOT.ELF"), "scripts/run --game /games/a");
    // Inside single quotes an apostrophe has to close the quotes, stand escaped and open them
    // again.
    EXPECT_EQ(rebuild_command("/games/it's here/EBOOT.ELF"), "scripts/run --game '/games/it'\\''s here'");
    EXPECT_EQ(rebuild_command("/games/a/../b/demo.prx"),
              "cmake -B build/run-game -DMOX_GAME_ELF=/games/b/demo.prx && cmake --build build/run-game --target "
              "MoxNative");
#endif
    // A relative path is made absolute.
    const std::string command = rebuild_command(fs::path("g") / "EBOOT.ELF");
    // The absolute path depends on where the test runs, so only the prefix and the current
    // directory's name are checked.
    EXPECT_EQ(command.rfind("scripts/run --game ", 0), 0u) << command;
    EXPECT_NE(command.find(fs::current_path().filename().string()), std::string::npos) << command;
}

} // namespace
} // namespace orvix
