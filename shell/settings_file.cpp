// The settings file reader: sections, key = value lines, comments and the per-line error list.
#include "shell/settings_file.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "shell/settings_sections.h"

namespace mox {
namespace {

// The value after '=', cut at the first ';' or '#' outside a quoted stretch. Quotes stay in the value.
std::string_view strip_value_comment(std::string_view value) {
    // Holds the open quote character, or 0 outside quotes. The value "a;b" ; note is cut at its
    // second semicolon, and a quote that is never closed keeps the rest of the line.
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' || c == '#') {
            return value.substr(0, i);
        }
    }
    return value;
}

void parse_line(Config& config, std::string_view raw, std::uint64_t line, std::string& section) {
    const std::string_view text = settings_line_text(raw, line);
    if (text.empty() || is_settings_comment(text)) {
        return;
    }
    // Tested before the key, so [a=b] opens a section. The caller owns the section string, which
    // stays in force until the next header.
    if (auto header = settings_section_header(text)) {
        section = std::move(*header);
        return;
    }
    const std::optional<std::string> key = settings_line_key(text);
    if (!key) {
        add_config_error(config, line, "expected key=value");
        return;
    }
    // A header is not checked when it is read; an unknown name is reported once for each key line
    // below it. An empty header [] acts like no header at all.
    const SectionRule* rule = find_settings_section(section);
    if (rule == nullptr) {
        add_config_error(config, line, section.empty() ? "key outside a section" : "unknown section [" + section + "]");
        return;
    }
    // The find cannot miss here, because settings_line_key has already found an equals sign.
    const std::string_view value = trim_settings_text(strip_value_comment(text.substr(text.find('=') + 1)));
    rule->handle(config, *key, value, line);
}

} // namespace

std::string_view settings_line_text(std::string_view raw, std::uint64_t line) {
    if (line == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
        raw.remove_prefix(3);
    }
    return trim_settings_text(raw);
}

std::optional<std::string> settings_section_header(std::string_view text) {
    // The size test guards front and back against empty text. For [] the result is an empty name,
    // which differs from no header.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        return std::nullopt;
    }
    return lowercase_settings_text(trim_settings_text(text.substr(1, text.size() - 2)));
}

bool is_settings_comment(std::string_view text) {
    return !text.empty() && (text.front() == ';' || text.front() == '#');
}

std::optional<std::string> settings_line_key(std::string_view text) {
    // The first equals sign splits the line, so a=b=c has the key a. A line such as =5 yields an
    // empty key and still goes to the section's handler.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return lowercase_settings_text(trim_settings_text(text.substr(0, equals)));
}

void add_config_error(Config& config, std::uint64_t line, const std::string& message) {
    config.errors.push_back("line " + std::to_string(line) + ": " + message);
}

Config parse_config_file(const std::filesystem::path& path) {
    Config config;
    config.config_path = path;
    std::error_code error;
    // With the error code a failed check gives false instead of throwing, and the open below
    // decides.
    if (std::filesystem::is_directory(path, error)) {
        return config; // a directory is no settings file, even where the system lets it be opened
    }
    // Binary, so that every host reads the same bytes; carriage returns go with the trimmed blanks.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return config;
    }
    // Set as soon as the file opens, so an empty file counts as read.
    config.file_read = true;
    read_settings_lines(config, file);
    return config;
}

void read_settings_lines(Config& config, std::istream& in) {
    std::string section;
    std::string raw;
    std::uint64_t line = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines are counted too, which keeps error numbers in step with the
        // file. Counting starts at 1, the number settings_line_text needs for the byte order mark.
        parse_line(config, raw, ++line, section);
    }
}

} // namespace mox
