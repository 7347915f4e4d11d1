// Guest path mapping: guest device paths to host paths under the game directory, with a case-corrected walk for
// names whose spelling differs from the host's files.
#include "base/ascii_case.h"
#include "base/error.h"
#include "base/narrow_path.h"
#include "runtime/runtime.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace orvix {

namespace {

namespace fs = std::filesystem;

// An element such as "C:" or "C:name" would name a drive of its own on Windows; it is refused on every host so that
// both map paths alike.
bool is_drive_designation(std::string_view element) {
    if (element.size() < 2 || element[1] != ':') {
        return false;
    }
    const char c = element[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool exists_following_links(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

bool is_directory_following_links(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::status(p, ec));
}

// A name with no narrow form cannot match a guest name.
std::string narrow_file_name(const fs::path& p) { return try_narrow_path(p.filename()).value_or(std::string()); }

struct Match {
    bool found = false;
    fs::path path;
    bool respelled = false;
};

// The first entry of dir whose name matches element up to ASCII case; nothing when none does or the directory
// cannot be listed.
Match find_in_directory(const fs::path& dir, const std::string& element) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = narrow_file_name(it->path());
        if (equal_ignoring_ascii_case(name, element)) {
            return Match{true, it->path(), name != element};
        }
    }
    return Match{};
}

} // namespace

void Runtime::set_host_root(const fs::path& dir) {
    host_root_dir = fs::weakly_canonical(dir);
    path_cache.clear();
}

fs::path Runtime::resolve_host_path(const std::string& guest_path) {
    std::string text = guest_path;
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        text.erase(0, colon + 1);
    }
    const auto first = text.find_first_not_of("\\/");
    text.erase(0, first == std::string::npos ? text.size() : first);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }

    std::vector<std::string> elements;
    std::string key;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view element(text.data() + start, end - start);
        start = end + 1;
        if (element.empty() || element == ".") {
            continue;
        }
        if (element == ".." || is_drive_designation(element)) {
            throw Error("Rejected PSP path traversal: " + guest_path);
        }
        if (!key.empty()) {
            key.push_back('/');
        }
        key.append(element);
        elements.emplace_back(element);
    }
    if (elements.empty()) {
        return host_root_dir;
    }

    if (const auto cached = path_cache.find(key); cached != path_cache.end()) {
        return cached->second;
    }
    fs::path candidate = host_root_dir;
    for (const std::string& element : elements) {
        candidate /= fs::path(element);
    }
    if (exists_following_links(candidate)) {
        return candidate;
    }

    fs::path result = host_root_dir;
    bool gave_up = false;
    bool changed = false;
    for (const std::string& element : elements) {
        if (gave_up) {
            result /= fs::path(element);
            continue;
        }
        fs::path spelled = result / fs::path(element);
        if (exists_following_links(spelled)) {
            result = std::move(spelled);
            continue;
        }
        if (!is_directory_following_links(result)) {
            result = std::move(spelled);
            gave_up = true;
            continue;
        }
        Match match = find_in_directory(result, element);
        if (!match.found) {
            result = std::move(spelled);
            gave_up = true;
            continue;
        }
        result = std::move(match.path);
        changed = changed || match.respelled;
    }
    if (changed) {
        path_cache.emplace(std::move(key), result);
    }
    return result;
}

} // namespace orvix
