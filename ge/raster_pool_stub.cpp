// The raster pool is not built yet: no draw is ever deferred, so there is nothing to flush.
#include "ge/raster_pool.h"

namespace mox {

void ge_flush_pending_work() {}

} // namespace mox
