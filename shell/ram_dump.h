#pragma once

namespace orvix {
class Runtime;
}

namespace mox {

// The dump step of a vertical-blank wait: loads the dump settings on first use and writes the guest RAM (and the
// EDRAM when asked) when this vertical blank is one to dump.
void dump_ram_at_vblank(orvix::Runtime& rt);

} // namespace mox
