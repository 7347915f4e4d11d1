#pragma once

#include <filesystem>
#include <string>

namespace orvix {

// A host path as narrow text in the host's file-system code page, the form of keys, guest names and messages. A
// character with no narrow form there (only possible on Windows) leaves the text in UTF-8 instead.
std::string narrow_path(const std::filesystem::path& path);

// The same text in generic form: elements joined by '/' on every host.
std::string narrow_generic_path(const std::filesystem::path& path);

} // namespace orvix
