/*
 * Checks how command-line arguments become start-up options, by calling the parser directly
 * instead of starting a process. Each test passes its arguments through one helper, which returns
 * the options together with the text written to the error stream, so both results of a parse can
 * be compared. Every call parses from scratch, so no test depends on another.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace orvix {
namespace {

namespace fs = std::filesystem;

struct Parsed {
    StartupOptions options;
    std::string err;
};

Parsed parse(std::vector<const char*> args) {
    // The parser expects argv[0] to be the program's name; without it the first real argument
    // would be skipped.
    args.insert(args.begin(), "MoxNative");
    std::ostringstream err;
    // Braces evaluate their initialisers left to right, so err.str() is read after the parser has
    // written to the stream.
    Parsed p{parse_command_line(static_cast<int>(args.size()), args.data(), err), err.str()};
    return p;
}

TEST(CommandLine, Defaults) {
    const Parsed p = parse({});
    EXPECT_EQ(p.options.executable, fs::path("game") / "EBOOT.ELF");
    EXPECT_EQ(p.options.game_dir, fs::path("game"));
    EXPECT_EQ(p.options.max_seconds, 0.0);
    EXPECT_EQ(p.options.max_dispatches, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(p.err, "");
}

TEST(CommandLine, LaterFlagsOverrideEarlierOnes) {
    const Parsed a = parse({"--elf", "x.elf", "--game", "d"});
    // --game also resets the executable to its own EBOOT.ELF, whereas --elf leaves the game
    // directory alone.
    EXPECT_EQ(a.options.executable, fs::path("d") / "EBOOT.ELF");
    EXPECT_EQ(a.options.game_dir, fs::path("d"));
    const Parsed b = parse({"--game", "d", "--elf", "x.elf"});
    EXPECT_EQ(b.options.executable, fs::path("x.elf"));
    EXPECT_EQ(b.options.game_dir, fs::path("d"));
    // A value is taken whatever it looks like.
    const Parsed c = parse({"--elf", "--game"});
    EXPECT_EQ(c.options.executable, fs::path("--game"));
}

struct CountCase {
    const char* flag;
    const char* value;
    std::uint64_t dispatches;
    const char* err;
};

TEST(CommandLine, DispatchCounts) {
    const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    // The prefix picks the base: 0x100 is 256 and octal 010 is 8. A rejected count keeps the
    // default, and the message names the value, not its flag.
    const CountCase cases[] = {
        {"--dispatch-cap", "0x100", 256, ""},
        {"--max-dispatches", "010", 8, ""},
        {"--max-dispatches", "0", 0, ""},
        {"--dispatch-cap", "12x", none, "Ignoring unrecognised argument \"12x\"\n"},
        {"--dispatch-cap", "", none, "Ignoring unrecognised argument \"\"\n"},
        {"--dispatch-cap", "-5", none, "Ignoring unrecognised argument \"-5\"\n"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + " " + c.value);
        const Parsed p = parse({c.flag, c.value});
        EXPECT_EQ(p.options.max_dispatches, c.dispatches);
        EXPECT_EQ(p.err, c.err);
    }
}

TEST(CommandLine, SecondsAreReadAsTheStandardLibraryReadsThem) {
    EXPECT_EQ(parse({"--max-seconds", "2.5"}).options.max_seconds, 2.5);
    EXPECT_EQ(parse({"--max-seconds", "-1"}).options.max_seconds, -1.0);
    EXPECT_EQ(parse({"--max-seconds", "soon"}).options.max_seconds, 0.0);
}

TEST(CommandLine, UnrecognisedArgumentsAreReportedInOrder) {
    // --ELF takes no value, so "a" is reported separately; --max-seconds comes last with no value
    // and is itself reported.
    const Parsed p = parse({"--ELF", "a", "--elf=b", "--max-seconds"});
    EXPECT_EQ(p.err, "Ignoring unrecognised argument \"--ELF\"\n"
                     "Ignoring unrecognised argument \"a\"\n"
                     "Ignoring unrecognised argument \"--elf=b\"\n"
                     "Ignoring unrecognised argument \"--max-seconds\"\n");
    EXPECT_EQ(p.options.executable, fs::path("game") / "EBOOT.ELF");
}

} // namespace
} // namespace orvix
