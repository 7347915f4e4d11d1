#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace orvix {

class Runtime;

// Top-level dispatches per guest pc, for the length of one run.
using DispatchProfile = std::unordered_map<std::uint32_t, std::uint64_t>;

// Pcs the profile is sized for before the first dispatch.
inline constexpr std::size_t dispatch_profile_reserve = 4096;

// "<tag> <pc> count=<count> name=<name>" for the limit highest counts (equal counts by pc), name as registered at
// the pc or "unknown".
void print_dispatch_profile(const Runtime& rt, const DispatchProfile& profile, std::string_view tag, std::size_t limit);

} // namespace orvix
