/*
 * Converts host paths to narrow text. On Windows the wide path goes through the locale's codecvt
 * facet, and a path it cannot express falls back to UTF-8; elsewhere the native text is already
 * narrow and is returned as it is.
 */
#include "base/narrow_path.h"

#ifdef _WIN32
#include <cwchar>
#include <locale>
#endif

namespace orvix {

namespace {

// u8string holds char8_t, a type distinct from char, so the bytes are copied over one by one,
// unchanged.
std::string from_utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

#ifdef _WIN32
// The facet std::filesystem::path converts narrow text with, run the other way.
std::optional<std::string> to_narrow(const std::wstring& wide) {
    // std::codecvt has a protected destructor; deriving from it allows a local object.
    struct Facet : std::codecvt<wchar_t, char, std::mbstate_t> {};
    const Facet facet;
    // Room for the longest form of each wide character, so that the conversion does not stop for
    // lack of space; the unused tail is cut off below.
    std::string out(wide.size() * static_cast<std::size_t>(facet.max_length()), '\0');
    std::mbstate_t state{};
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    const auto result = facet.out(state, wide.data(), wide.data() + wide.size(), from_next, out.data(),
                                  out.data() + out.size(), to_next);
    if (result != std::codecvt_base::ok || from_next != wide.data() + wide.size()) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(to_next - out.data()));
    return out;
}
#endif

} // namespace

std::optional<std::string> try_narrow_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return to_narrow(path.native());
#else
    return path.native();
#endif
}

std::string narrow_path(const std::filesystem::path& path) {
    if (auto text = try_narrow_path(path)) {
        return std::move(*text);
    }
    return from_utf8(path.u8string());
}

std::string narrow_generic_path(const std::filesystem::path& path) {
#ifdef _WIN32
    if (auto text = to_narrow(path.generic_wstring())) {
        return std::move(*text);
    }
    return from_utf8(path.generic_u8string());
#else
    return path.generic_string();
#endif
}

} // namespace orvix
