#include "base/narrow_path.h"

namespace orvix {

namespace {

std::string from_utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

} // namespace

std::string narrow_path(const std::filesystem::path& path) {
    try {
        return path.string();
    } catch (const std::exception&) {
        return from_utf8(path.u8string());
    }
}

std::string narrow_generic_path(const std::filesystem::path& path) {
    try {
        return path.generic_string();
    } catch (const std::exception&) {
        return from_utf8(path.generic_u8string());
    }
}

} // namespace orvix
