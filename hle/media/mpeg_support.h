#pragma once

#include "hle/kernel/kernel_state.h"
#include "hle/media/mpeg_handles.h"

#include <cstdint>

namespace mox {

// The state of the handle whose handle word lies at address; null for an unknown handle.
inline MpegState* find_mpeg_state(std::uint32_t address) {
    const auto it = kernel.mpeg_handles.find(address);
    return it == kernel.mpeg_handles.end() ? nullptr : &it->second;
}

// MOX_MPEG_DIAG is set (any value); read at each use, as the kernel's callback return does.
bool mpeg_diag();

} // namespace mox
