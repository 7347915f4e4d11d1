/*
 * Creates a directory named after the running test and a clock reading, and deletes it on
 * destruction.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>

namespace orvix::test {

ScopedTempDir::ScopedTempDir() {
    std::string name = "mox-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name += "-" + std::string(info->test_suite_name()) + "-" + info->name();
    }
    // A slash would split the name into nested directories.
    for (char& c : name) {
        if (c == '/') {
            c = '_'; // parameterised test names
        }
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(stamp));
    std::filesystem::create_directories(path_);
}

ScopedTempDir::~ScopedTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace orvix::test
