#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvix {

// One known PSP library function.
struct HleFunctionName {
    std::string module;
    std::uint32_t nid = 0;
    std::string name;
};

// Known functions by key (module + ":0x" + eight upper-case hex digits of the NID). Used only to name functions in
// messages; dispatch goes by module and NID alone.
using HleNameTable = std::unordered_map<std::string, HleFunctionName>;

// module + ":" + "0x" + the NID as eight upper-case hexadecimal digits, e.g. "sceCtrl:0x02BAAD91".
std::string format_hle_function_key(std::string_view module, std::uint32_t nid);

// Empties the table and fills it with the 88 known functions.
void build_hle_function_names(HleNameTable& table);

// Stores the row under its key; a row already stored under that key is replaced.
void add_hle_function_name(HleNameTable& table, std::string module, std::uint32_t nid, std::string name);

// The name stored for (module, NID); nothing when the pair is unknown. Module names are case-sensitive.
std::optional<std::string> find_hle_function_name(const HleNameTable& table, std::string_view module,
                                                  std::uint32_t nid);

} // namespace orvix
