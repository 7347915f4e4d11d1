#pragma once

#include <cstdint>

namespace orvix {

class Runtime;

// The memory view a translated unit carries down its chained calls: filled once by the entry thunk from the
// runtime's GuestMemory and never written afterwards. runtime doubles as the GuestMemory pointer of the slow path.
struct HotState {
    Runtime* runtime;
    std::uint8_t* ram_data;
    std::uint32_t ram_limit8; // inclusive RAM offset limits of the direct 8-, 16- and 32-bit accesses
    std::uint32_t ram_limit16;
    std::uint32_t ram_limit32;
    bool write_watch; // every store takes the checked path
};

} // namespace orvix
