/*
 * Checks that load_config picks the right settings file, fills the global Config and publishes
 * settings as environment variables, which a child process then inherits. Config and environment
 * are shared by the whole process, so the fixture resets both around each test and gives it a
 * folder of its own. A test first writes its file and sets its variables, then calls load_config,
 * and last compares get_config() and env() with what it expects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/config.h"
#include "tests/support/scoped_env.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the environment as it stands after load_config.
extern char** environ;
#endif

using namespace mox;
using orvix::test::set_env;
using orvix::test::set_env_empty;
namespace fs = std::filesystem;

namespace {

// The fixture clears these before and after each test. Because load_config keeps a variable that
// is already set, an exported name missing from this list would carry its value into the next
// test.
const char* const exported_names[] = {
    "ORVIX_REALTIME_SPEED_DIAG",
    "ORVIX_REALTIME_SPEED_INTERVAL",
    "MOX_UNCAPPED",
    "ORVIX_GE_BACKEND",
    "ORVIX_INTERNAL_WIDTH",
    "ORVIX_INTERNAL_HEIGHT",
    "ORVIX_GE_GPU_TEXTURE_DECODE_LIMIT",
    "ORVIX_GE_GPU_TEXTURE_CACHE_MB",
    "ORVIX_GE_GPU_COLOR_PREVIEW",
    "ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS",
    "ORVIX_GE_GPU_DUMP_VBLANK",
};

// The value as this process's environment holds it; on Windows the C runtime's copy must agree with it.
std::optional<std::string> env(const char* name) {
#if defined(_WIN32)
    char buffer[4096];
    SetLastError(ERROR_SUCCESS); // an empty value returns 0 without setting the error
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        EXPECT_EQ(std::getenv(name), nullptr) << name;
        return std::nullopt;
    }
    const std::string value(buffer, n);
    // Empty values are not compared, since the Windows C runtime treats assigning an empty value
    // as removing the variable and getenv may then give null.
    if (!value.empty()) {
        const char* crt = std::getenv(name);
        EXPECT_TRUE(crt != nullptr && value == crt) << name;
    }
    return value;
#else
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

fs::path own_directory() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, n)).parent_path();
#else
    // The child reporter is looked up beside the running test program, so the result does not
    // depend on the current directory.
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

// Runs the child reporter and returns its lines.
std::vector<std::string> child_sees(const fs::path& out, const std::vector<std::string>& names) {
#if defined(_WIN32)
    const fs::path exe = own_directory() / "config_env_child.exe";
    std::vector<std::wstring> args = {exe.wstring(), out.wstring()};
    for (const std::string& name : names) {
        args.emplace_back(name.begin(), name.end());
    }
    std::vector<const wchar_t*> argv;
    // argv only points into the strings of args, so args must be complete before this loop and
    // stay alive until the child has been started.
    for (const std::wstring& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    // The C runtime quotes nothing: none of these arguments holds a blank.
    const intptr_t rc = _wspawnv(_P_WAIT, exe.c_str(), argv.data());
    EXPECT_EQ(rc, 0);
#else
    const fs::path exe = own_directory() / "config_env_child";
    std::vector<std::string> args = {exe.string(), out.string()};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    // The child has to end before its file is read, or lines could still be missing. It exits with
    // 0 only if the file was opened and closed without error.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    std::ifstream in(out, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Removes a test's folder, also where a test took permissions away.
void remove_tree(const fs::path& dir) {
    std::error_code ignored;
    if (fs::exists(dir, ignored)) {
        // Permissions are given back before remove_all, which could otherwise fail on a locked
        // entry. Errors are ignored so that cleaning up never fails a test by itself.
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(dir, ignored);
}

// The size source is set as a plain function, which can carry no state, so a test passes its size
// through this variable.
PixelSize fake_screen{0, 0};
PixelSize fake_screen_size() { return fake_screen; }

class ConfigEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : exported_names) {
            set_env(name, std::nullopt);
        }
        set_env("ORVIX_CONFIG", std::nullopt);
        get_config() = Config{};
        dir_ = fs::temp_directory_path() /
               (std::string("mox_config_env_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left in the folder, which is named after
        // the test and so is the same in each run.
        remove_tree(dir_);
        fs::create_directories(dir_ / "program");
    }
    void TearDown() override {
        set_screen_size_source(nullptr);
        for (const char* name : exported_names) {
            set_env(name, std::nullopt);
        }
        set_env("ORVIX_CONFIG", std::nullopt);
        get_config() = Config{};
        remove_tree(dir_);
    }

    fs::path write(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // load_config opens it. Binary mode keeps the line ends as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir_;
};

TEST_F(ConfigEnvironment, LoadsTheNamedFileAndExportsItsSettings) {
    const fs::path ini = write(dir_ / "other.ini",
                               "[Timing]\nUncapped = true\nRealtimeSpeedDiagnostics = 1\nSpeedIntervalVblanks = 600\n"
                               "[Rendering]\nBackend = vulkan\nInternalMode = Scale\nScale = 3\nMSAA = 5\n"
                               "DumpGpuFrameVblank = 77\nGeometryDebugColors = 1\nGpuColorPreview = 1\n"
                               "TextureCacheEntries = 1024\nTextureCacheMB = 64\n");
    // A decoy with the opposite Uncapped value: the file named by ORVIX_CONFIG has to win over the
    // one beside the program.
    write(dir_ / "program" / "MoxNative.ini", "[Timing]\nUncapped = false\n");
    set_env("ORVIX_CONFIG", ini.string());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    load_config(dir_ / "program");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const Config& c = get_config();
    EXPECT_EQ(c.config_path, ini);
    EXPECT_EQ(c.program_dir, dir_ / "program");
    EXPECT_TRUE(c.loaded);
    EXPECT_TRUE(c.file_read);
    EXPECT_EQ(c.errors, (std::vector<std::string>{"line 9: Rendering.MSAA expects 1, 2, 4, 8 or 16"}));
    EXPECT_TRUE(c.Timing.Uncapped);
    EXPECT_EQ(c.Rendering.InternalResolution.scale, 3u);

    EXPECT_EQ(env("ORVIX_REALTIME_SPEED_DIAG"), "1");
    EXPECT_EQ(env("ORVIX_REALTIME_SPEED_INTERVAL"), "600");
    EXPECT_EQ(env("MOX_UNCAPPED"), "1");
    EXPECT_EQ(env("ORVIX_GE_BACKEND"), "vulkan");
    // Scale 3 multiplies the base size of 480 by 272, giving 1440 by 816.
    EXPECT_EQ(env("ORVIX_INTERNAL_WIDTH"), "1440");
    EXPECT_EQ(env("ORVIX_INTERNAL_HEIGHT"), "816");
    EXPECT_EQ(env("ORVIX_GE_GPU_TEXTURE_DECODE_LIMIT"), "1024");
    EXPECT_EQ(env("ORVIX_GE_GPU_TEXTURE_CACHE_MB"), "64");
    EXPECT_EQ(env("ORVIX_GE_GPU_COLOR_PREVIEW"), "1");
    EXPECT_EQ(env("ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS"), "1");
    EXPECT_EQ(env("ORVIX_GE_GPU_DUMP_VBLANK"), "77");
}

TEST_F(ConfigEnvironment, MissingFileLeavesTheDefaultsAndWritesOnlyTheUnconditionalSwitches) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    load_config(dir_ / "program");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const Config& c = get_config();
    // The path that was tried is recorded even though no file is there; file_read, not loaded,
    // tells whether settings came from a file.
    EXPECT_EQ(c.config_path, dir_ / "program" / "MoxNative.ini");
    EXPECT_FALSE(c.file_read);
    EXPECT_TRUE(c.loaded);
    EXPECT_TRUE(c.errors.empty());
    EXPECT_EQ(c.bindings, default_control_bindings());

    EXPECT_EQ(env("ORVIX_REALTIME_SPEED_INTERVAL"), "120");
    EXPECT_EQ(env("ORVIX_GE_BACKEND"), "directx12");
    EXPECT_EQ(env("ORVIX_INTERNAL_WIDTH"), "480");
    EXPECT_EQ(env("ORVIX_INTERNAL_HEIGHT"), "272");
    EXPECT_EQ(env("ORVIX_GE_GPU_TEXTURE_DECODE_LIMIT"), "8192");
    EXPECT_EQ(env("ORVIX_GE_GPU_TEXTURE_CACHE_MB"), "256");
    // A switch that is off is left unset instead of being exported as 0, while the values above
    // are written even without a file.
    for (const char* name : {"ORVIX_REALTIME_SPEED_DIAG", "MOX_UNCAPPED", "ORVIX_GE_GPU_COLOR_PREVIEW",
                             "ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS", "ORVIX_GE_GPU_DUMP_VBLANK"}) {
        EXPECT_EQ(env(name), std::nullopt) << name;
    }
}

TEST_F(ConfigEnvironment, EmptyConfigVariableReadsTheFileBesideTheProgram) {
    write(dir_ / "program" / "MoxNative.ini", "[Display]\nScale = 5\n");
    // An empty variable counts as no path at all. Scale 5 differs from the default of 2, which
    // proves that the file was read.
    set_env_empty("ORVIX_CONFIG");
    load_config(dir_ / "program");
    EXPECT_TRUE(get_config().file_read);
    EXPECT_EQ(get_config().Display.Resolution.scale, 5u);
    EXPECT_EQ(get_config().config_path, dir_ / "program" / "MoxNative.ini");
}

TEST_F(ConfigEnvironment, VariablesAlreadySetAreKept) {
    write(dir_ / "program" / "MoxNative.ini", "[Timing]\nUncapped = true\n[Rendering]\nBackend = vulkan\n");
    set_env("MOX_UNCAPPED", "0");
    // Set but empty still counts as set, so the width stays empty while the height is exported.
    // The check is made for each variable separately, not for the pair.
    set_env_empty("ORVIX_INTERNAL_WIDTH");
    set_env("ORVIX_GE_BACKEND", "software");
    load_config(dir_ / "program");
    EXPECT_EQ(env("MOX_UNCAPPED"), "0");
    EXPECT_EQ(env("ORVIX_INTERNAL_WIDTH"), "");
    EXPECT_EQ(env("ORVIX_INTERNAL_HEIGHT"), "272");
    EXPECT_EQ(env("ORVIX_GE_BACKEND"), "software");
}

TEST_F(ConfigEnvironment, ExportsReachAChildStartedAfterwards) {
    write(dir_ / "program" / "MoxNative.ini", "[Timing]\nUncapped = yes\n[Rendering]\nDumpGpuFrameVblank = 9\n");
    set_env("ORVIX_GE_BACKEND", "software");
    load_config(dir_ / "program");
    // The reporter writes one line per name in the order given, so the expected list must follow
    // the same order. It starts after load_config because a child receives its environment when it
    // is created.
    const std::vector<std::string> lines =
        child_sees(dir_ / "child.txt", {"MOX_UNCAPPED", "ORVIX_GE_BACKEND", "ORVIX_GE_GPU_DUMP_VBLANK",
                                        "ORVIX_INTERNAL_HEIGHT", "ORVIX_GE_GPU_COLOR_PREVIEW"});
    EXPECT_EQ(lines,
              (std::vector<std::string>{"MOX_UNCAPPED=1", "ORVIX_GE_BACKEND=software", "ORVIX_GE_GPU_DUMP_VBLANK=9",
                                        "ORVIX_INTERNAL_HEIGHT=272", "ORVIX_GE_GPU_COLOR_PREVIEW unset"}));
}

TEST_F(ConfigEnvironment, DirectoryInPlaceOfTheFileLeavesTheDefaults) {
    // A directory under the file's name is handled like a missing file: defaults, no error entry
    // and no output.
    fs::create_directories(dir_ / "program" / "MoxNative.ini");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    load_config(dir_ / "program");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(get_config().file_read);
    EXPECT_TRUE(get_config().errors.empty());
    EXPECT_EQ(env("ORVIX_GE_BACKEND"), "directx12");
}

TEST_F(ConfigEnvironment, FileThatCannotBeOpenedLeavesTheDefaults) {
    const fs::path locked = write(dir_ / "locked.ini", "[Display]\nScale = 7\n");
#if defined(_WIN32)
    // Held open without sharing, the file cannot be opened by anyone else.
    const HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
#else
    fs::permissions(locked, fs::perms::none);
#endif
    // Some users, such as root on POSIX systems, can read a file whatever its permissions say. The
    // test would then prove nothing, so it is skipped.
    if (std::ifstream(locked).is_open()) {
        GTEST_SKIP() << "this user reads files without read permission";
    }
    set_env("ORVIX_CONFIG", locked.string());
    load_config(dir_ / "program");
#if defined(_WIN32)
    // The handle has to stay open until load_config returns. Left open longer, it would also keep
    // TearDown from deleting the file.
    CloseHandle(holder);
#endif
    EXPECT_FALSE(get_config().file_read);
    EXPECT_EQ(get_config().Display.Resolution.scale, 2u);
    EXPECT_EQ(get_config().config_path, locked);
}

TEST_F(ConfigEnvironment, DesktopInternalSizeComesFromTheScreen) {
    write(dir_ / "program" / "MoxNative.ini", "[Rendering]\nInternalMode = Desktop\n");
    fake_screen = {2560, 1440};
    // The source must be in place before load_config, which works out the exported size. The
    // screen size is passed on as it is, not fitted to a multiple of 480 by 272.
    set_screen_size_source(fake_screen_size);
    load_config(dir_ / "program");
    EXPECT_EQ(env("ORVIX_INTERNAL_WIDTH"), "2560");
    EXPECT_EQ(env("ORVIX_INTERNAL_HEIGHT"), "1440");
}

// The switch is read once per process: this is the only test here that asks for the window size.
TEST_F(ConfigEnvironment, WindowScaleSwitchWinsOverTheSettings) {
    set_env("MOX_WINDOW_SCALE", "3");
    write(dir_ / "program" / "MoxNative.ini", "[Display]\nResolutionMode = Custom\nWidth = 1000\nHeight = 700\n");
    load_config(dir_ / "program");
    // The switch gives 3 * 480 = 1440 by 3 * 272 = 816, not the 1000 by 700 from the file.
    EXPECT_EQ(window_client_size(), (PixelSize{1440, 816}));
    // Removed by hand because exported_names does not hold it, so the fixture would leave it set.
    set_env("MOX_WINDOW_SCALE", std::nullopt);
}

} // namespace
