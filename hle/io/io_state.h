#pragma once

#include <cstdint>

namespace mox {

// The file-descriptor state of IoFileMgrForUser. Stand-in until the disc I/O handlers exist: the two counters at
// their first values and no open files.
struct IoState {
    std::uint32_t next_fd = 3;
    std::uint32_t next_sector = 32;
};

// A reader parked by sceIoRead: the thread switched to and the guest address that releases the reader.
struct IoHandoffEntry {
    std::uint32_t switched_to = 0;
    std::uint32_t release_pc = 0;
};

} // namespace mox
