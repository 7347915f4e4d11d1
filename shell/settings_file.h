#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace mox {

// Reads a settings file into a fresh record with the defaults. A file that cannot be opened (missing, a directory,
// no permission) leaves every default and file_read false; bad lines become entries of errors.
Config parse_config_file(const std::filesystem::path& path);

// The reader behind parse_config_file: every line of in (up to each line feed) into config.
void read_settings_lines(Config& config, std::istream& in);

// Appends "line N: message" to the record's errors.
void add_config_error(Config& config, std::uint64_t line, const std::string& message);

// The [Widescreen] and [Controls] handlers: key lowercased, value trimmed with its comment removed.
void parse_widescreen_setting(Config& config, std::string_view key, std::string_view value, std::uint64_t line);
void parse_controls_setting(Config& config, std::string_view key, std::string_view value, std::uint64_t line);

// Value converters; each writes out only when it accepts the text.
bool parse_bool_setting(std::string_view text, bool& out);
bool parse_uint_setting(std::string_view text, std::uint32_t min, std::uint32_t max, std::uint32_t& out);
bool parse_uint64_setting(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& out);
bool parse_float_setting(std::string_view text, float min, float max, float& out);

// Text helpers of the file format: blanks are space, tab, line feed, vertical tab, form feed and carriage return;
// only A-Z change case.
std::string_view trim_settings_text(std::string_view text);
std::string lowercase_settings_text(std::string_view text);

// A line of the file as the reader sees it: the text of line number 1 without a leading UTF-8 byte order mark, then
// trimmed.
std::string_view settings_line_text(std::string_view raw, std::uint64_t line);

// The section a trimmed line opens: a line that starts with '[' and ends with ']' names the text between, trimmed and
// lowercased (possibly empty); any other line opens none.
std::optional<std::string> settings_section_header(std::string_view text);

// A comment line: a trimmed line that starts with ';' or '#'.
bool is_settings_comment(std::string_view text);

// The key of a trimmed key line: the text before its first '=', trimmed and lowercased; nothing without an '='.
std::optional<std::string> settings_line_key(std::string_view text);

} // namespace mox
