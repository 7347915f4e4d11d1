// Setting one key in a settings text that the user wrote: the input's first byte chooses one of the keys the
// write-back sets, its second byte the value, the rest is the text. The edit must change one line's text (its line
// ending kept) or add lines in the text's own line ending; the reader's rules must then find the key's last line in a
// section of that name holding exactly the value; and setting the same value again must change nothing.
#include "fuzz/fuzz_support.h"
#include "shell/settings_file.h"
#include "shell/settings_write_back.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Row {
    const char* section;
    const char* key;
};

constexpr Row rows[] = {
    {"display", "Fullscreen"},      {"rendering", "ViewDistance"},  {"rendering", "InternalResolutionMode"},
    {"rendering", "InternalScale"}, {"rendering", "InternalWidth"}, {"rendering", "InternalHeight"},
    {"display", "ShowFPS"},         {"timing", "FrameRate"},
};
constexpr const char* values[] = {"true", "false", "1.25", "Desktop", "8", "16384", "30", "60"};

// The last line of key in a section named section, by the reader's rules; nothing when there is none.
std::optional<std::string> last_key_line(const std::string& text, const std::string& section, const std::string& key) {
    std::optional<std::string> found;
    std::string current;
    std::uint64_t line = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string::npos ? text.size() : lf;
        std::string_view raw = std::string_view(text).substr(pos, end - pos);
        const std::string_view trimmed = mox::settings_line_text(raw, ++line);
        if (auto header = mox::settings_section_header(trimmed)) {
            current = *header;
        } else if (current == section && !trimmed.empty() && !mox::is_settings_comment(trimmed) &&
                   mox::settings_line_key(trimmed) == key) {
            if (!raw.empty() && raw.back() == '\r') {
                raw.remove_suffix(1);
            }
            found = std::string(raw);
        }
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return found;
}

void check_edit(const std::string& before, const std::string& after) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::string_view removed = std::string_view(before).substr(prefix, before.size() - prefix - suffix);
    if (removed.find('\n') != std::string_view::npos) {
        mox::fuzz::fault("the edit removed a line ending");
    }
    const std::size_t first_lf = before.find('\n');
    const bool crlf = first_lf != std::string::npos && first_lf > 0 && before[first_lf - 1] == '\r';
    const std::string_view added = std::string_view(after).substr(prefix, after.size() - prefix - suffix);
    for (std::size_t i = added.find('\n'); i != std::string_view::npos; i = added.find('\n', i + 1)) {
        // Before the first added byte stands the old text: its CR may end an old last line.
        const bool has_cr = i > 0 ? added[i - 1] == '\r' : (prefix > 0 && after[prefix - 1] == '\r');
        if (crlf ? !has_cr : (has_cr && i > 0)) {
            mox::fuzz::fault("a new line does not end as the text's first line does");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const Row& row = rows[data[0] % std::size(rows)];
    const std::string value = values[data[1] % std::size(values)];
    const std::string before(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string after = before;
    mox::ini_set_value(after, row.section, row.key, value);
    check_edit(before, after);

    const std::optional<std::string> line = last_key_line(after, row.section, mox::lowercase_settings_text(row.key));
    if (!line || *line != std::string(row.key) + "=" + value) {
        mox::fuzz::fault("the reader's last line of the key is not the value written");
    }

    std::string again = after;
    mox::ini_set_value(again, row.section, row.key, value);
    if (again != after) {
        mox::fuzz::fault("setting the same value twice changed the text again");
    }
    return 0;
}
