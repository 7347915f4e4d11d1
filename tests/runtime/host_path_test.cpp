/*
 * Checks how Runtime turns guest paths into host paths below a root directory. Each test gets a
 * small real directory tree with mixed-case names, makes it the root and passes guest spellings to
 * resolve_host_path. A path that needed a case correction goes into path_cache under its cleaned
 * guest spelling, and later lookups are answered from there until the root is set again. SetUp
 * finds out whether the host file system ignores case, since the expected results differ.
 */
#include "base/error.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace orvix {
namespace {

namespace fs = std::filesystem;

// A game directory of its own under the system's temporary directory, removed afterwards.
class HostPath : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The clock value tells runs apart and the counter tells the tests of one process apart,
        // so that they do not share a tree.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        base = fs::temp_directory_path() / ("mox_host_path_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        fs::create_directories(base / "DIR" / "SUB");
        touch(base / "DIR" / "SUB" / "a.bin");
        touch(base / "DIR" / "SUB" / "Data.Bin");
        rt = std::make_unique<Runtime>(0x2000000);
        rt->set_host_root(base);
        // Expected paths are built from the runtime's own root, as the temporary directory may be
        // reached through a symbolic link and then base is spelled differently.
        root = rt->host_root();
        // The tree holds DIR but no dir, so finding dir means that the host ignores case.
        case_sensitive = !fs::exists(root / "dir");
    }
    void TearDown() override {
        rt.reset();
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // The temporary stream is closed at the end of the statement, so the file is on disk when
    // touch returns.
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    void expect_rejected(const std::string& guest) {
        try {
            rt->resolve_host_path(guest);
            ADD_FAILURE() << guest << " was mapped";
        } catch (const Error& e) {
            // The message repeats the guest path as it was passed in, device prefix and
            // backslashes included.
            EXPECT_EQ(std::string(e.what()), "Rejected PSP path traversal: " + guest);
        }
    }

    fs::path base;
    fs::path root;
    bool case_sensitive = true;
    std::unique_ptr<Runtime> rt;
};

TEST_F(HostPath, TheRootIsWeaklyCanonical) {
    EXPECT_TRUE(root.is_absolute());
    EXPECT_EQ(root, fs::canonical(base));
    // DIR and the two dots cancel out. not_yet does not exist, so its part is kept as written,
    // where a strict canonical call would fail.
    rt->set_host_root(base / "DIR" / ".." / "not_yet" / "." / "x");
    EXPECT_EQ(rt->host_root(), fs::canonical(base) / "not_yet" / "x");
}

TEST_F(HostPath, PrefixSeparatorsAndDotElementsShareOneMapping) {
    const fs::path expected = root / "DIR" / "SUB" / "a.bin";
    for (const char* guest : {"disc0:/DIR/SUB/a.bin", "disc0:DIR/SUB/a.bin", "disc0:\\DIR\\SUB\\a.bin",
                              "disc0:/./DIR//SUB/a.bin", "DIR/SUB/a.bin", "ms0:/DIR/SUB/./a.bin", "//DIR/SUB/a.bin"}) {
        EXPECT_EQ(rt->resolve_host_path(guest), expected) << guest;
    }
    EXPECT_TRUE(rt->path_cache.empty()); // every element exists as spelled: nothing is cached
}

TEST_F(HostPath, ADeviceAloneIsTheRoot) {
    EXPECT_EQ(rt->resolve_host_path("disc0:"), root);
    EXPECT_EQ(rt->resolve_host_path("disc0:/"), root);
    EXPECT_EQ(rt->resolve_host_path("disc0:/./"), root);
}

TEST_F(HostPath, TraversalAndDrivesAreRefused) {
    expect_rejected("disc0:/DIR/../x");
    expect_rejected("disc0:/..");
    expect_rejected("..\\x");
    // The device prefix is taken off once, which leaves C:/x. A further colon in an element is
    // refused, whether it stands in the first or a later one.
    expect_rejected("disc0:C:/x");
    expect_rejected("disc0:/C:");
    expect_rejected("disc0:/DIR/c:/x");
    expect_rejected("disc0:/DIR/d:name");
    EXPECT_TRUE(rt->path_cache.empty());
    // Dots inside a name are no traversal.
    EXPECT_EQ(rt->resolve_host_path("disc0:/DIR/..x"), root / "DIR" / "..x");
}

TEST_F(HostPath, CaseCorrectedWalkIsCachedAndSharedBySpellings) {
    const fs::path found = rt->resolve_host_path("disc0:/dir/sub/data.bin");
    if (!case_sensitive) {
        // The host ignores case: the name exists as the guest spelled it and nothing is cached.
        EXPECT_EQ(found, root / "dir" / "sub" / "data.bin");
        EXPECT_TRUE(rt->path_cache.empty());
        return;
    }
    EXPECT_EQ(found, root / "DIR" / "SUB" / "Data.Bin");
    ASSERT_EQ(rt->path_cache.size(), 1u);
    // The key is the guest's spelling without the device, with single forward slashes and no dot
    // elements. Thus the umd0 spelling below finds the same entry.
    EXPECT_EQ(rt->path_cache.begin()->first, "dir/sub/data.bin");

    // Later lookups come from the cache without touching the disk: a renamed file is not noticed.
    fs::rename(root / "DIR" / "SUB" / "Data.Bin", root / "DIR" / "SUB" / "Other.bin");
    EXPECT_EQ(rt->resolve_host_path("disc0:/dir/sub/data.bin"), root / "DIR" / "SUB" / "Data.Bin");
    EXPECT_EQ(rt->resolve_host_path("umd0:\\dir\\.\\sub\\\\data.bin"), root / "DIR" / "SUB" / "Data.Bin");
    EXPECT_EQ(rt->path_cache.size(), 1u);

    // Setting the root again empties the cache.
    rt->set_host_root(base);
    EXPECT_TRUE(rt->path_cache.empty());
    // The file is now called Other.bin, so a fresh walk corrects the two directories and keeps the
    // guest's own data.bin for the last element.
    EXPECT_EQ(rt->resolve_host_path("disc0:/dir/sub/data.bin"), root / "DIR" / "SUB" / "data.bin");
}

TEST_F(HostPath, AMissingNameKeepsTheCorrectedPrefix) {
    const fs::path mapped = rt->resolve_host_path("disc0:/dir/missing/file.bin");
    if (!case_sensitive) {
        EXPECT_EQ(mapped, root / "dir" / "missing" / "file.bin");
        return;
    }
    // The walk corrects dir to DIR, finds no missing and appends the rest as the guest wrote it.
    // It is cached because one element was respelled.
    EXPECT_EQ(mapped, root / "DIR" / "missing" / "file.bin");
    EXPECT_EQ(rt->path_cache.count("dir/missing/file.bin"), 1u);

    // Nothing respelled: the best path is returned but not cached.
    EXPECT_EQ(rt->resolve_host_path("disc0:/DIR/nothing.bin"), root / "DIR" / "nothing.bin");
    EXPECT_EQ(rt->path_cache.count("DIR/nothing.bin"), 0u);
    // Below a file the walk gives up at once.
    EXPECT_EQ(rt->resolve_host_path("disc0:/DIR/SUB/a.bin/inner"), root / "DIR" / "SUB" / "a.bin" / "inner");
}

TEST_F(HostPath, OnlyAsciiLettersFoldCase) {
    if (!case_sensitive) {
        GTEST_SKIP() << "the host file system ignores case";
    }
    touch(root / "\xC3\x89t\xC3\xA9.txt"); // "Été.txt" in UTF-8
    // The two capitals differ in the byte 0x89 against 0xA9, which is no ASCII letter, so there is
    // no match and the guest's spelling comes back. In the last check just T and TXT differ, and
    // those do fold.
    EXPECT_EQ(rt->resolve_host_path("disc0:/\xC3\xA9t\xC3\xA9.txt"), root / "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_TRUE(rt->path_cache.empty());
    EXPECT_EQ(rt->resolve_host_path("disc0:/\xC3\x89T\xC3\xA9.TXT"), root / "\xC3\x89t\xC3\xA9.txt");
}

} // namespace
} // namespace orvix
