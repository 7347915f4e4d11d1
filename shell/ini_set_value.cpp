// Setting one key in the text of a settings file, with the reader's rules for lines, sections and keys.
#include "base/ascii_case.h"
#include "shell/settings_file.h"
#include "shell/settings_write_back.h"

#include <cstdint>

namespace mox {

namespace {

constexpr std::size_t none = std::string::npos;

// The line ending of the text's first line: CR LF or LF, and LF when it has none.
std::string_view line_ending_of(std::string_view text) {
    const std::size_t lf = text.find('\n');
    return lf != none && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

} // namespace

void ini_set_value(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
    const std::string wanted_section = lowercase_settings_text(section);
    const std::string wanted_key = lowercase_settings_text(key);
    const std::string_view eol = line_ending_of(text);

    std::size_t insert_at = text.size(); // after the last line of the last matching section
    bool section_found = false;
    bool in_section = false;
    std::size_t match_start = none; // the last line of the key: its text without the line ending
    std::size_t match_end = none;

    std::uint64_t line = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == none ? text.size() : lf;
        const std::size_t next = lf == none ? text.size() : lf + 1;
        const std::string_view trimmed = settings_line_text(std::string_view(text).substr(pos, end - pos), ++line);
        if (auto header = settings_section_header(trimmed)) {
            if (in_section) {
                insert_at = pos; // a matching section ends here
            }
            in_section = *header == wanted_section;
            section_found = section_found || in_section;
        } else if (in_section) {
            if (!trimmed.empty() && !is_settings_comment(trimmed) && settings_line_key(trimmed) == wanted_key) {
                match_start = pos;
                match_end = end > pos && text[end - 1] == '\r' ? end - 1 : end; // the line keeps its ending
            }
            insert_at = next;
        }
        pos = next;
    }

    const std::string assignment = std::string(key) + "=" + std::string(value);
    if (match_start != none) {
        text.replace(match_start, match_end - match_start, assignment);
        return;
    }
    const std::string new_line = assignment + std::string(eol);
    if (section_found) {
        const bool after_line_end = insert_at == 0 || text[insert_at - 1] == '\n';
        text.insert(insert_at, after_line_end ? new_line : std::string(eol) + new_line);
        return;
    }
    if (!text.empty() && text.back() != '\n') {
        text += eol;
    }
    std::string name(section);
    if (!name.empty()) {
        name[0] = orvix::upper_ascii(name[0]);
    }
    text += "[" + name + "]" + std::string(eol) + new_line;
}

} // namespace mox
