#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvix {

class Runtime;
struct AllegrexContext;

// Answers one PSP library function: arguments in a0-a3 (t0 onward for more), results in v0/v1.
using HleHandler = std::function<void(Runtime&, AllegrexContext&)>;

// Lets maps keyed by std::string be searched with a string_view without building a string.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using HleModuleHandlers = std::unordered_map<std::uint32_t, HleHandler>;

// Handlers by module name (exact, case-sensitive), then NID. Node-based, so a handler keeps its address for the life
// of the runtime: the per-slot cache holds those addresses.
using HleTable = std::unordered_map<std::string, HleModuleHandlers, TransparentStringHash, std::equal_to<>>;

// Call counts by key (module + ":0x" + eight upper-case hex digits of the NID).
using HleHistogram = std::unordered_map<std::string, std::uint64_t, TransparentStringHash, std::equal_to<>>;

// Histogram entries, highest count first, equal counts by key ascending.
using HleHistogramSnapshot = std::vector<std::pair<std::string, std::uint64_t>>;

} // namespace orvix
