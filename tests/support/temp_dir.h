#pragma once

#include <filesystem>
#include <string>

namespace orvix::test {

// A directory of its own under the system's temporary directory for the life of the object, removed with everything
// in it afterwards. The name holds the running test's name and a clock stamp, so that runs of the same test in other
// build trees stay apart.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace orvix::test
