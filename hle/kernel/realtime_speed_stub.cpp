// The realtime-speed report is not built yet: its step writes nothing.
#include "hle/kernel/realtime_speed.h"

namespace mox {

void realtime_speed_report(orvix::Runtime&) {}

} // namespace mox
