#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The last step of a sector-space read that delivered count bytes, with v0 = count already in live: when another
// thread is ready, the reader is parked (resuming at its ra with v0 = count) and the best ready thread takes over
// until it has run one dispatch. On return live is the reader's, unchanged, or the thread switched to.
void arm_io_handoff(orvix::AllegrexContext& live, std::uint32_t count);

// The post-dispatch hook while readers are parked: readies each reader whose thread switched to has just dispatched
// from its resume pc, or no longer exists, and removes itself when the last entry goes.
void release_io_handoff(orvix::Runtime& rt, orvix::AllegrexContext& live, std::uint32_t pc, std::uint32_t uid);

} // namespace mox
