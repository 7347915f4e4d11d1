#pragma once

namespace mox {

// Rasterises the software draws deferred while a display list ran, after the pending vertex-decode jobs; called at
// the end of every list.
void ge_flush_pending_work();

} // namespace mox
