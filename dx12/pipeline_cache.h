#pragma once

// The GE pipelines by pipeline key and the samplers by filtering state, both made on first use and kept until the
// renderer releases its objects.

#include "dx12/device_api.h"
#include "ge/draw_state_key.h"

#include <cstdint>

namespace mox {

// The pipeline of the key, created and cached on a miss; none after a failed creation (logged; a later call with
// the same key tries again).
Dx12Pipeline dx12_pipeline_for_key(std::uint64_t key);

// sampler_index_for_draw (the sampler-heap slot for a draw's filtering and wrap state, 0 once the heap is full) is
// declared with the renderer's inner operations.

} // namespace mox
