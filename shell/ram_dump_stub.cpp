// Guest RAM dumps are not built yet: no vertical blank is dumped.
#include "shell/ram_dump.h"

namespace mox {

void dump_ram_at_vblank(orvix::Runtime&) {}

} // namespace mox
