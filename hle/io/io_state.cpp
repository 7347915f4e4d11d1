/*
 * Defines the process-wide I/O counters and flags that handlers share.
 */
#include "hle/io/io_state.h"

namespace mox {

DiscReadStats disc_read_stats;
bool movie_notice_printed = false;
std::uint32_t memory_stick_flag = 1;

} // namespace mox
