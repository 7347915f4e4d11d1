#include "hle/kernel/kernel_state.h"

namespace mox {

// Built when the process loads, in member order: every ATRAC slot owns a new closed decoder and the I/O state is
// fresh. Nothing in it is used before install_profile resets it.
KernelState::KernelState() : io_state(std::make_unique<IoState>()) {}

KernelState kernel;

} // namespace mox
