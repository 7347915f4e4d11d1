/*
 * Holds a function and its argument for signal and finish, all initially zero.
 */
#pragma once

#include <cstdint>

namespace mox {

// One sceGeSetCallback registration.
struct GeCallbackRecord {
    std::uint32_t signal_function = 0;
    std::uint32_t signal_argument = 0;
    std::uint32_t finish_function = 0;
    std::uint32_t finish_argument = 0;
};

} // namespace mox
