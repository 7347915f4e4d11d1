// Replacing a file's contents with Win32 calls: write and flush a temporary beside it, give it the file's attributes,
// then move it over the file in one rename (MoveFileExW; ReplaceFileW works in several steps, between which the file
// is missing, and under Wine it also takes the place of a folder).
#include "base/narrow_path.h"
#include "platform/file_replace.h"

#include <windows.h>

#include <system_error>

namespace mox::platform {

namespace {

bool fail(std::string& error, const char* step, const std::filesystem::path& path, DWORD code) {
    error = std::string(step) + " " + orvix::narrow_path(path) + ": " +
            std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
    return false;
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    const std::filesystem::path temporary = replacement_path(path);
    HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fail(error, "cannot create", temporary, GetLastError());
    }
    const bool written = write_all(file, bytes) && FlushFileBuffers(file);
    const DWORD write_error = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    if (!written || !closed) {
        const DWORD code = written ? GetLastError() : write_error;
        DeleteFileW(temporary.c_str());
        return fail(error, "cannot write", temporary, code);
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetFileAttributesW(temporary.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY); // a read-only file stays refused
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(temporary.c_str());
        return fail(error, "cannot replace", path, code);
    }
    return true;
}

} // namespace mox::platform
