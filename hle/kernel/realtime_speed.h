#pragma once

namespace orvix {
class Runtime;
}

namespace mox {

// The realtime-speed report step of a vertical-blank wait (ORVIX_REALTIME_SPEED_DIAG): every so many vertical
// blanks, how fast the emulation runs against the wall clock and where the host time goes.
void realtime_speed_report(orvix::Runtime& rt);

} // namespace mox
