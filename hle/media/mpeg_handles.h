#pragma once

#include <cstdint>
#include <unordered_map>

namespace mox {

// One sceMpeg handle. Stand-in until the MPEG handlers exist.
struct MpegState {
    std::uint32_t handle = 0;
};

// The sceMpeg handle table, by the guest handle address.
using MpegHandleTable = std::unordered_map<std::uint32_t, MpegState>;

} // namespace mox
