/*
 * Finds the program's folder by asking the system first, then falling back to argv0 and last to
 * the current directory; an empty path from running_executable means the system gave no answer.
 */
#include "app/program_dir.h"

#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvix {

namespace {

std::filesystem::path running_executable() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        // A result equal to the buffer size means the path was cut off, so the buffer is doubled
        // and the call repeated.
        if (n < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), n));
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
#endif
}

} // namespace

std::filesystem::path program_directory(const char* argv0) {
    const std::filesystem::path self = running_executable();
    if (!self.empty()) {
        return self.parent_path();
    }
    if (argv0 != nullptr && argv0[0] != '\0') {
        return std::filesystem::absolute(argv0).parent_path();
    }
    return std::filesystem::current_path();
}

} // namespace orvix
