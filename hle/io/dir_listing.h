#pragma once

#include <filesystem>
#include <string>

namespace mox {

struct IoState;
struct RegisteredFile;

// The last element of a host path (after the last '/' or '\'), as narrow text with 'a' to 'z' upper-cased and every
// other byte unchanged: the name sceIoDread reports and the listing is sorted by.
std::string upper_file_name(const std::filesystem::path& path);

// Listing order: upper_file_name compared as unsigned bytes, a prefix before its extensions.
bool dir_entry_less(const std::filesystem::directory_entry& a, const std::filesystem::directory_entry& b);

// The registry key of a host file: its canonical path (links resolved; the lexically normal absolute path when the
// host cannot resolve it) as narrow text in generic form, so that one file has one key however it was reached.
std::string registered_file_key(const std::filesystem::path& path);

// The registration of the file at path, placing it in the sector space after the last registered file when it has
// none yet; null when the file cannot be sized or its sectors would pass sector 0xFFFFFFFF.
const RegisteredFile* register_disc_file(IoState& io, const std::filesystem::path& path);

} // namespace mox
