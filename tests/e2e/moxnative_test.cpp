// MoxNative as a user starts it: a process with a command line, a working directory and an environment, judged by
// its standard output, standard error and exit code.

#include "base/sha256.h"
#include "tests/runtime/fixtures/elf_image.h"
#include "tests/support/process.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvix::test::ScopedEnv;

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> out_lines;
    std::vector<std::string> err_lines;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string native(const fs::path& path) { return orvix::test::native_path(path); }

// Each test works in a folder of its own, made empty first.
fs::path work_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(E2E_WORK_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs program (a path, or a bare name looked up through PATH) with args in cwd.
Outcome run(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
    const orvix::test::ProcessOutcome p = orvix::test::run_process(program, args, cwd);
    Outcome o;
    o.exit_code = p.exit_code;
    o.out = p.out;
    o.err = p.err;
    o.out_lines = lines_of(o.out);
    o.err_lines = lines_of(o.err);
    return o;
}

Outcome run_demo(const std::vector<std::string>& args, const fs::path& cwd) {
    return run(native(MOXNATIVE_EXE), args, cwd);
}

// A game folder holding the demo as its executable.
void make_game(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(DEMO_PRX, dir / "EBOOT.ELF", fs::copy_options::overwrite_existing);
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool contains_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    }
    return lines.size();
}

const std::string ge_line = "[ge] backend requested=software active=software status=Software GE backend active";
const std::string display_line = "[display] window=480x272 internal=480x272 view_distance=1 texture_lod_bias=0";
const std::string gpu_line =
    "[ge-gpu] frames=0 draws=0 tris=0 verts=0 hw_transform_draws=0 tex_uploads=0 tex_hits=0 rejected=0 no_texture=0 "
    "vertex_overflows=0 no_display_target=0 presented=0";

// The lines of presents from the guest buffer (there is no GPU renderer) in a run of 600 vertical blanks, each
// presented: the first five, then every 300th.
const std::vector<std::string> present_lines = [] {
    std::vector<std::string> lines;
    for (int n : {1, 2, 3, 4, 5, 300, 600}) {
        const std::string k = std::to_string(n);
        lines.push_back("[present] no gpu frame shown missed=" + k + " ready=0 holding=0 vblank=" + k);
    }
    return lines;
}();

// Settings from the environment only: no settings file, the software GE, no histogram; no display and no pacing,
// so the demo's 600 frames pass at once.
class MoxNative : public ::testing::Test {
protected:
    ScopedEnv config_{"ORVIX_CONFIG", native(fs::path(E2E_WORK_DIR) / "no-such-settings.ini")};
    ScopedEnv backend_{"ORVIX_GE_BACKEND", std::string("software")};
    ScopedEnv histogram_{"ORVIX_HLE_HISTOGRAM", std::nullopt};
    ScopedEnv scale_{"MOX_WINDOW_SCALE", std::nullopt};
    ScopedEnv phase_{"ORVIX_GE_PHASE_DIAG", std::nullopt};
    ScopedEnv mem_watch_{"MOX_MEM_WATCH", std::nullopt};
    ScopedEnv pc_profile_{"MOX_PC_PROFILE", std::nullopt};
    ScopedEnv display_{"DISPLAY", std::nullopt};
    ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv uncapped_{"MOX_UNCAPPED", std::string("1")};
    ScopedEnv sound_{"SDL_AUDIODRIVER", std::string("dummy")}; // the demo's melody plays nowhere, quietly
};

void expect_loaded_line(const Outcome& o, const std::string& path) {
    ASSERT_FALSE(o.out_lines.empty()) << o.err;
    const std::regex loaded("Loaded " + std::regex_replace(path, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                            R"( \([0-9]+ relocations applied\))");
    EXPECT_TRUE(std::regex_match(o.out_lines[0], loaded)) << o.out_lines[0];
}

// Without a display the run goes on without a window; the demo ends by itself.
TEST_F(MoxNative, DemoRunsToTheEndOfAllThreads) {
    ScopedEnv inline_presents("MOX_GE_ASYNC", std::string("0")); // every vertical blank presents
    const fs::path dir = work_dir();
    const Outcome o = run_demo({"--elf", native(DEMO_PRX)}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    ASSERT_EQ(o.out_lines.size(), 4u) << o.out;
    expect_loaded_line(o, native(DEMO_PRX));
    EXPECT_TRUE(std::regex_match(o.out_lines[1], std::regex("Registered [0-9]+ generated functions")));
    EXPECT_EQ(o.out_lines[2], "Running from entry 0x08804000");
    EXPECT_EQ(o.out_lines[3], "Runtime stopped: All PSP threads completed");
    // The end-of-run reports come between the present lines and the GPU counters: the thread table (the main thread,
    // the melody's and the sound effect's, no objects), the three fixed frame-buffer probes and the colours of the
    // demo's last picture.
    const std::size_t reports = 5 + 3 + 1 + 6;
    ASSERT_EQ(o.err_lines.size(), 2 + present_lines.size() + reports + 1) << o.err;
    std::vector<std::string> err = {display_line, ge_line};
    err.insert(err.end(), present_lines.begin(), present_lines.end());
    const auto first_report = o.err_lines.begin() + static_cast<std::ptrdiff_t>(err.size());
    std::vector<std::string> rest(o.err_lines.begin(), first_report);
    rest.insert(rest.end(), first_report + reports, o.err_lines.end());
    err.push_back(gpu_line);
    EXPECT_EQ(rest, err);
    const std::vector<std::string> tags = {"[mox-debug] thread_table.current_uid=0 threads=3 continuations=0 ",
                                           "[mox-debug]   thread uid=0 name=\"module_start\" state=5 ",
                                           "[mox-debug]   thread uid=1 name=\"melody\" state=5 ",
                                           "[mox-debug]   thread uid=2 name=\"effect\" state=5 ",
                                           "[mox-debug] semaphores=0 event_flags=0 partitions=0",
                                           "[mox-fb-probe] 0x04000000 ",
                                           "[mox-fb-probe] 0x04088000 ",
                                           "[mox-fb-probe] 0x04178000 non_black=0 distinct=1 | 0x00000000x130560",
                                           "[mox-fb] base=0x04088000 stride=512 non_black=130560 "};
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(first_report[static_cast<std::ptrdiff_t>(i)].rfind(tags[i], 0), 0u) << first_report[i];
    }
    for (std::size_t i = tags.size(); i < reports; ++i) {
        EXPECT_EQ(first_report[static_cast<std::ptrdiff_t>(i)].rfind("[mox-fb] color=", 0), 0u) << first_report[i];
    }
}

// The Direct3D 12 backend asked for where it cannot start (no display adapter here): the status says why, the run
// goes on with the software GE to the demo's end; strict set-up also reports the failure and still goes on.
TEST_F(MoxNative, TheDirect3D12BackendFallsBackToTheSoftwareGe) {
    const std::string failure = "CreateDXGIFactory2(DX12 GE) failed (HRESULT=0x887A0004)";
    const std::string status = "[ge] backend requested=directx12 active=software status=Native DirectX 12 GE failed; "
                               "using stable software GE with DX12 presentation: " +
                               failure;
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        ScopedEnv backend("ORVIX_GE_BACKEND", std::string("directx12"));
        ScopedEnv strict_switch("ORVIX_DX12_GE_STRICT", strict ? std::optional<std::string>("1") : std::nullopt);
        const fs::path dir = work_dir();
        const Outcome o = run_demo({"--elf", native(DEMO_PRX)}, dir);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_TRUE(contains_line(o.out_lines, "Runtime stopped: All PSP threads completed")) << o.out;
        std::vector<std::string> ge;
        for (const std::string& line : o.err_lines) {
            if (line.rfind("[ge] ", 0) == 0) {
                ge.push_back(line);
            }
        }
        ASSERT_EQ(ge.size(), strict ? 2u : 1u) << o.err;
        // Windows adds the system's text for the code.
        EXPECT_EQ(ge.back().rfind(status, 0), 0u) << ge.back();
        if (strict) {
            EXPECT_EQ(ge.front().rfind("[ge] GPU backend unavailable: " + failure, 0), 0u) << ge.front();
        }
#ifndef _WIN32
        EXPECT_EQ(ge.back(), status);
#endif
    }
}

TEST_F(MoxNative, WithoutArgumentsItRunsGameEbootElf) {
    const fs::path dir = work_dir();
    make_game(dir / "game");
    const Outcome o = run_demo({}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    expect_loaded_line(o, native(fs::path("game") / "EBOOT.ELF"));
    EXPECT_TRUE(contains_line(o.out_lines, "Runtime stopped: All PSP threads completed"));
}

struct IgnoredCase {
    std::vector<std::string> args;
    std::vector<std::string> ignored; // the quoted arguments of the "Ignoring" lines, in order
};

TEST_F(MoxNative, UnrecognisedArgumentsAreReportedAndSkipped) {
    const IgnoredCase cases[] = {
        {{"--elf"}, {"--elf"}},                   // a flag without a value
        {{"--ELF", "x.elf"}, {"--ELF", "x.elf"}}, // flags are case-sensitive
        {{"--elf=x.elf"}, {"--elf=x.elf"}},       // and whole arguments
        {{"--max-seconds"}, {"--max-seconds"}},
    };
    for (const IgnoredCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const fs::path dir = work_dir();
        make_game(dir / "game");
        const Outcome o = run_demo(c.args, dir);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        std::vector<std::string> ignoring;
        for (const std::string& line : o.err_lines) {
            if (line.rfind("Ignoring unrecognised argument ", 0) == 0)
                ignoring.push_back(line);
        }
        std::vector<std::string> want;
        for (const std::string& a : c.ignored)
            want.push_back("Ignoring unrecognised argument \"" + a + "\"");
        EXPECT_EQ(ignoring, want);
        expect_loaded_line(o, native(fs::path("game") / "EBOOT.ELF")); // the default executable stays
    }
}

TEST_F(MoxNative, GameDirectoryNamesItsEbootElf) {
    const fs::path dir = work_dir();
    make_game(dir / "d");
    const Outcome o = run_demo({"--game", "d"}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    expect_loaded_line(o, native(fs::path("d") / "EBOOT.ELF"));

    // A later --elf replaces only the executable.
    const Outcome later = run_demo({"--game", "nowhere", "--elf", native(dir / "d" / "EBOOT.ELF")}, dir);
    EXPECT_EQ(later.exit_code, 0) << later.err;
    expect_loaded_line(later, native(dir / "d" / "EBOOT.ELF"));
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(MoxNative, TheDemosSaveIsFoundByTheNextRun) {
    const fs::path dir = work_dir();
    make_game(dir / "d");
    for (const int run : {1, 2}) {
        SCOPED_TRACE(run);
        const Outcome o = run_demo({"--game", "d"}, dir);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        const std::vector<std::string> results = lines_of(read_text(dir / "d" / "results.txt"));
        const std::vector<std::string> save(results.end() - std::min<std::size_t>(results.size(), 4), results.end());
        EXPECT_EQ(save, (std::vector<std::string>{"runs_before=" + std::to_string(run - 1), "save=0x00000000",
                                                  "load=0x00000000", "runs_after=" + std::to_string(run)}));
    }
    EXPECT_EQ(fs::file_size(dir / "d" / "PSP" / "SAVEDATA" / "MOXDEMO000000" / "RUNS.BIN"), 4u);
}

// Each of the demo's 600 frames is one list of four primitives: the clear (2 vertices), the cube (36 indices), 17
// glyph sprites (34) and the pad's square (2), whatever the pad does; every one of them is drawn, on the GE worker
// or on the guest thread. The last picture shows mostly the clear colour.
TEST_F(MoxNative, TheDemoDrawsTheSamePrimitivesEveryFrame) {
    ScopedEnv phase("ORVIX_GE_PHASE_DIAG", std::string("1"));
    ScopedEnv render("MOX_GE_RENDER_DIAG", std::string("1"));
    for (const char* async : {"1", "0"}) {
        SCOPED_TRACE(async);
        ScopedEnv mode("MOX_GE_ASYNC", std::string(async));
        const fs::path dir = work_dir();
        const Outcome o = run_demo({"--elf", native(DEMO_PRX)}, dir);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_TRUE(contains_line(o.out_lines, "Runtime stopped: All PSP threads completed")) << o.out;
        EXPECT_EQ(index_of(o.err_lines, "[ge-render] primitive failed"), o.err_lines.size()) << o.err;
        const std::size_t phase_line = index_of(o.err_lines, "[ge-phase] ");
        ASSERT_LT(phase_line, o.err_lines.size()) << o.err;
        const std::string counts = " primitives=2400 vertices=44400";
        const std::string& line = o.err_lines[phase_line];
        EXPECT_TRUE(line.size() > counts.size() && line.compare(line.size() - counts.size(), counts.size(), counts) == 0)
            << line;
        EXPECT_LT(index_of(o.err_lines, "[mox-fb] color=0x00603018 "), o.err_lines.size()) << o.err;
        EXPECT_EQ(index_of(o.err_lines, "[mox-fb] color=0x00603018 "), index_of(o.err_lines, "[mox-fb] color="))
            << "the clear colour is not the most frequent one";
    }
}

Outcome run_spin(const std::vector<std::string>& extra, const fs::path& cwd) {
    std::vector<std::string> args = {"--elf", native(SPIN_PRX)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(native(MOXNATIVE_SPIN_EXE), args, cwd);
}

TEST_F(MoxNative, DispatchCapStopsTheRun) {
    const fs::path dir = work_dir();
    const Outcome o = run_spin({"--dispatch-cap", "0x100"}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    ASSERT_FALSE(o.out_lines.empty());
    EXPECT_TRUE(
        std::regex_match(o.out_lines.back(), std::regex("Runtime stopped: Dispatch limit reached at 0x[0-9A-F]{8}")))
        << o.out_lines.back();
    EXPECT_EQ(o.err_lines.back(), gpu_line);
}

TEST_F(MoxNative, MaxSecondsStopsAGuestLoop) {
    const fs::path dir = work_dir();
    const auto begin = std::chrono::steady_clock::now();
    const Outcome o = run_spin({"--max-seconds", "0.5"}, dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(o.exit_code, 0) << o.err;
    ASSERT_FALSE(o.out_lines.empty());
    EXPECT_TRUE(
        std::regex_match(o.out_lines.back(), std::regex("Runtime stopped: Wall-clock limit reached at 0x[0-9A-F]{8}")))
        << o.out_lines.back();
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 30.0);
}

TEST_F(MoxNative, ZeroDispatchesRunNothingAndStillReport) {
    const fs::path dir = work_dir();
    const Outcome o = run_demo({"--elf", native(DEMO_PRX), "--max-dispatches", "0"}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(index_of(o.out_lines, "Runtime stopped: "), o.out_lines.size()) << o.out;
    EXPECT_EQ(o.out_lines.back(), "Running from entry 0x08804000");
    ASSERT_FALSE(o.err_lines.empty());
    EXPECT_EQ(o.err_lines.back(), gpu_line);
}

TEST_F(MoxNative, AnUnreadableCountKeepsTheDefault) {
    const fs::path dir = work_dir();
    const Outcome o = run_demo({"--elf", native(DEMO_PRX), "--max-dispatches", "12x"}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_TRUE(contains_line(o.err_lines, "Ignoring unrecognised argument \"12x\""));
    EXPECT_TRUE(contains_line(o.out_lines, "Runtime stopped: All PSP threads completed"));
}

TEST_F(MoxNative, HistogramReportWhenAsked) {
    ScopedEnv histogram("ORVIX_HLE_HISTOGRAM", std::string("1"));
    const fs::path dir = work_dir();
    const Outcome o = run_demo({"--elf", native(DEMO_PRX)}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_NE(o.err.find("SysMemUserForUser:0x7591C7DB"), std::string::npos) << o.err;
    EXPECT_EQ(o.err_lines.back(), gpu_line);
}

struct BadExecutable {
    const char* what;
    std::string bytes;
    std::string message;
};

TEST_F(MoxNative, BadExecutablesEndWithTheLoadersMessage) {
    const BadExecutable cases[] = {
        {"encrypted", std::string("~PSP") + std::string(60, '\0'),
         "MoxNative error: Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump."},
        {"container", std::string("\0PBP", 4) + std::string(60, '\0'),
         "MoxNative error: PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN."},
    };
    for (const BadExecutable& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = work_dir();
        write_file(dir / "EBOOT.ELF", c.bytes);
        const Outcome o = run_demo({"--elf", "EBOOT.ELF"}, dir);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_TRUE(o.out.empty()) << o.out;
        EXPECT_EQ(o.err_lines, (std::vector<std::string>{c.message}));
    }
    const fs::path dir = work_dir();
    const Outcome missing = run_demo({"--game", "absent"}, dir);
    EXPECT_EQ(missing.exit_code, 1);
    ASSERT_EQ(missing.err_lines.size(), 1u);
    EXPECT_EQ(missing.err_lines[0].rfind("MoxNative error: Cannot open PSP executable: ", 0), 0u);
}

TEST_F(MoxNative, AnExecutableWithoutModuleInfoFailsAfterTheBackendLines) {
    const fs::path dir = work_dir();
    std::ifstream in(DEMO_PRX, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = ".rodata.sceModuleInfo";
    const std::size_t at = bytes.find(name + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes[at + name.size() - 1] = 'X'; // the section no longer carries the module info's name
    write_file(dir / "EBOOT.ELF", bytes);
    const Outcome o = run_demo({"--elf", "EBOOT.ELF"}, dir);
    EXPECT_EQ(o.exit_code, 1);
    ASSERT_EQ(o.out_lines.size(), 2u) << o.out;
    EXPECT_EQ(o.err_lines, (std::vector<std::string>{display_line, ge_line,
                                                     "MoxNative error: PSP module info not found after relocation"}));
}

TEST_F(MoxNative, RejectedRelocationsAreCountedAndNamed) {
    // One applied record, a GP-relative one, one of another type that is not applied, one whose target lies outside
    // guest memory.
    orvix::test::ElfImage image;
    image.segments.push_back({1, 0, std::vector<std::uint8_t>(0x100, 0), std::nullopt});
    std::vector<std::uint8_t> records;
    orvix::test::append_relocation(records, 0x10, 2, 0, 0);
    orvix::test::append_relocation(records, 0x14, 7, 0, 0);
    orvix::test::append_relocation(records, 0x18, 9, 0, 0);
    orvix::test::append_relocation(records, 0x2000000, 2, 0, 0);
    image.sections.push_back({".rodata.sceModuleInfo", 1, 0x40, std::vector<std::uint8_t>(52, 0), {}, {}});
    image.sections.push_back({".rel.text", 0x700000A0, 0, records, {}, {}});
    const std::vector<std::uint8_t> bytes = image.build();
    const fs::path dir = work_dir();
    write_file(dir / "EBOOT.ELF", std::string(bytes.begin(), bytes.end()));
    const Outcome o = run_demo({"--elf", "EBOOT.ELF", "--max-dispatches", "0"}, dir);
    ASSERT_FALSE(o.out_lines.empty());
    EXPECT_EQ(o.out_lines[0], "Loaded EBOOT.ELF (4 relocations applied)");
    EXPECT_TRUE(contains_line(o.err_lines,
                              "[load] 1 GP-relative relocation needs no change; 1 relocation of a type the loader does "
                              "not apply (type 9) left unchanged; 1 relocation rejected (a target outside guest memory, "
                              "a segment past the program headers, or a HI16 without its LO16)"))
        << o.err;
    // The image is not the demo's: nothing runs over it.
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(index_of(o.out_lines, "Running from entry"), o.out_lines.size()) << o.out;

    // A clean image says nothing more (run elsewhere: under Wine the ended process may still hold its output files).
    fs::create_directories(dir / "clean");
    const Outcome demo = run_demo({"--elf", native(DEMO_PRX), "--max-dispatches", "0"}, dir / "clean");
    EXPECT_EQ(index_of(demo.err_lines, "[load]"), demo.err_lines.size());
}

std::string sha256_of_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return orvix::sha256_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Started on an executable it was not translated from, MoxNative runs nothing and says how to build for that one.
TEST_F(MoxNative, AnotherExecutableStopsBeforeTheRun) {
    const fs::path work = work_dir();
    const std::string prefix = "MoxNative error: this MoxNative was translated from the executable with SHA-256 " +
                               sha256_of_file(DEMO_PRX) + ", but ";
    const std::string spin = " has SHA-256 " + sha256_of_file(SPIN_PRX) + "; build it for that one with: ";
    struct Case {
        std::vector<std::string> args;
        std::string named;   // the executable as the line names it
        std::string command; // how the command begins
        std::string ending;  // and ends
    };
    const Case cases[] = {
        {{"--game", "g"}, native(fs::path("g") / "EBOOT.ELF"), "scripts/run --game ", "/g"},
        {{"--elf", "spin.prx"}, "spin.prx", "cmake -B build/run-game -DMOX_GAME_ELF=",
         "/spin.prx && cmake --build build/run-game --target MoxNative"},
    };
    // Each run in a folder of its own: under Wine the ended process may still hold its output files.
    int n = 0;
    for (const Case& c : cases) {
        const fs::path dir = work / std::to_string(n++);
        fs::create_directories(dir / "g");
        fs::copy_file(SPIN_PRX, dir / "g" / "EBOOT.ELF");
        fs::copy_file(SPIN_PRX, dir / "spin.prx");
        const Outcome o = run_demo(c.args, dir);
        EXPECT_EQ(o.exit_code, 1) << c.named;
        EXPECT_EQ(index_of(o.out_lines, "Running from entry"), o.out_lines.size()) << o.out;
        ASSERT_FALSE(o.err_lines.empty()) << c.named;
        const std::string& last = o.err_lines.back();
        EXPECT_EQ(last.rfind(prefix + c.named + spin + c.command, 0), 0u) << last;
        EXPECT_TRUE(last.size() > c.ending.size() && last.compare(last.size() - c.ending.size(), c.ending.size(),
                                                                  c.ending) == 0)
            << last;
    }
    // Its own executable under another name runs.
    const fs::path dir = work / "copy";
    fs::create_directories(dir);
    fs::copy_file(DEMO_PRX, dir / "copy.prx");
    EXPECT_EQ(run_demo({"--elf", "copy.prx", "--max-dispatches", "0"}, dir).exit_code, 0);
}

#ifndef _WIN32
// Started by a bare name through PATH, the program still finds the settings file beside itself.
TEST_F(MoxNative, SettingsFileBesideTheProgramWhenStartedThroughPath) {
    ScopedEnv config("ORVIX_CONFIG", std::nullopt);
    const fs::path dir = work_dir();
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(MOXNATIVE_EXE, bin / "MoxNative");
    write_file(bin / "MoxNative.ini", "[Display]\nResolutionMode=Scale\nScale=3\n");
    make_game(dir / "game");
    const char* old_path = std::getenv("PATH");
    ScopedEnv path("PATH", bin.string() + ":" + (old_path != nullptr ? old_path : ""));
    const Outcome o = run("MoxNative", {}, dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    ASSERT_FALSE(o.err_lines.empty());
    EXPECT_EQ(o.err_lines[0], "[display] window=1440x816 internal=480x272 view_distance=1 texture_lod_bias=0");
}
#endif

} // namespace
