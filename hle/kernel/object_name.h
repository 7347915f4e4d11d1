#pragma once

#include "runtime/guest_memory.h"

#include <cstdint>
#include <string>

namespace mox {

// Longest name a kernel object keeps, its terminating zero included.
inline constexpr std::uint64_t object_name_limit = 128;

// The name the guest gives a kernel object: the zero-terminated string at address, or default_name when the address
// is 0. A name without a zero within 128 bytes, or outside guest memory, raises Error.
inline std::string read_object_name(const orvix::GuestMemory& memory, std::uint32_t address, const char* default_name) {
    return address == 0 ? std::string(default_name) : memory.read_c_string(address, object_name_limit);
}

} // namespace mox
