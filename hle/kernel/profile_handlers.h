#pragma once

#include "runtime/allegrex_context.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvix {
class Runtime;
}

namespace mox {

using HleFunction = void (*)(orvix::Runtime&, orvix::AllegrexContext&);

// One PSP library function that install_profile answers. A null handler is a function whose handler is not built
// yet: it is registered as a stand-in that stops the run naming the function.
struct ProfileHandler {
    const char* module;
    const char* name;
    std::uint32_t nid; // first four bytes, little-endian, of SHA-1 of the name
    HleFunction handler;
};

// Every pair in registration order. The sceSasCore handlers are registered between the first
// profile_handlers_before_sas entries and the rest.
std::span<const ProfileHandler> profile_handlers();
inline constexpr std::size_t profile_handler_count = 168;
inline constexpr std::size_t profile_handlers_before_sas = 125;

// Registers entry: its handler, or the stand-in when it has none.
void register_profile_handler(orvix::Runtime& rt, const ProfileHandler& entry);

// The stop reason of a stand-in: "HLE function <module>::<name> is not implemented yet".
void stop_not_implemented(orvix::Runtime& rt, const char* module, const char* name);

// v0 = 0 and nothing else.
void hle_return_zero(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

} // namespace mox
