#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

// One importable PSP library function: the module that exports it, the symbol guest code calls it by and its NID.
struct ImportEntry {
    std::string module;
    std::string symbol;
    std::uint32_t nid = 0;
};

// Parses an import list: one "Module symbol [NID]" line per function, '#' starts a comment, blank lines are
// skipped. A missing NID is the NID of the symbol's name (psp_nid); a given one is "0x" and up to eight hexadecimal
// digits. A malformed line or a symbol listed twice throws orvix::Error naming source and line.
std::vector<ImportEntry> parse_import_list(std::string_view text, std::string_view source);

std::vector<ImportEntry> read_import_list(const std::string& path);

} // namespace mox
