#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvix {

// Host paths as narrow text in the host's file-system code page: the form of keys, guest names and messages. On
// Windows the conversion is the inverse of the one std::filesystem::path applies to narrow text, so that a name read
// back from the host (a listing) maps to the same file when the guest passes it in again.

// Nothing when a character has no narrow form (only possible on Windows).
std::optional<std::string> try_narrow_path(const std::filesystem::path& path);

// The narrow text, or the UTF-8 form when a character has no narrow form.
std::string narrow_path(const std::filesystem::path& path);

// The same in generic form: elements joined by '/' on every host.
std::string narrow_generic_path(const std::filesystem::path& path);

} // namespace orvix
