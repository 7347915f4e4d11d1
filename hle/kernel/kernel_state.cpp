#include "hle/kernel/kernel_state.h"

#include "shell/pc_profile.h"

namespace mox {

// Built when the process loads, in member order: every ATRAC slot owns a new closed decoder and the I/O state is
// fresh. Nothing in it is used before install_profile resets it.
KernelState::KernelState() : io_state(std::make_unique<IoState>()) {}

KernelState kernel;

namespace {

// The PC profile's trace lines name the running thread and the guest time from the kernel's clock.
const bool trace_sources_named = (set_pc_trace_sources({&kernel.current_uid, &kernel.clock.time_us}), true);

} // namespace

} // namespace mox
