/*
 * Answers the guest's controller calls from host input. A read checks the whole buffer, takes one
 * sample and repeats it in every requested record, while the two setters swap a stored value for
 * the previous one. The stored cycle and mode have no effect on reads.
 */
#include "hle/kernel/ctrl_calls.h"

#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"
#include "shell/input_sampling.h"

namespace mox {

namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t error_invalid_mode = 0x80000107;
constexpr std::uint32_t error_invalid_buffer = 0x80000103;
constexpr std::uint32_t max_records = 64;
constexpr std::uint32_t record_size = 16;
constexpr std::uint32_t max_sampling_mode = 1;
constexpr std::uint8_t right_stick_centre = 128;

// Touched by these handlers only, on the main thread.
std::uint32_t ctrl_sampling_cycle = 0;
std::uint32_t ctrl_sampling_mode = 0;

} // namespace

void sceCtrlSetSamplingCycle(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    ctx.gpr[reg::v0] = ctrl_sampling_cycle;
    ctrl_sampling_cycle = ctx.gpr[reg::a0];
}

void sceCtrlSetSamplingMode(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    const std::uint32_t mode = ctx.gpr[reg::a0];
    // The mode is unsigned, so a negative guest value is also refused, and the stored mode stays
    // as it was.
    if (mode > max_sampling_mode) {
        ctx.gpr[reg::v0] = error_invalid_mode;
        return;
    }
    ctx.gpr[reg::v0] = ctrl_sampling_mode;
    ctrl_sampling_mode = mode;
}

void sceCtrlReadBufferPositive(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    const std::uint32_t address = ctx.gpr[reg::a0];
    const std::uint32_t count = ctx.gpr[reg::a1];
    if (count == 0) {
        ctx.gpr[reg::v0] = 0;
        return;
    }
    orvix::GuestMemory& m = rt.memory;
    // The count limit keeps the range at 64 * 16 = 1024 bytes at most. Checking it all here means
    // a refused call writes no partial records.
    if (count > max_records || !m.is_valid_range(address, std::uint64_t{record_size} * count)) {
        ctx.gpr[reg::v0] = error_invalid_buffer;
        return;
    }
    const InputSample sample = sample_input();
    // Keeps the low 32 bits of guest microseconds, so the stamp wraps after about 71.6 minutes.
    const auto stamp = static_cast<std::uint32_t>(kernel.clock.time_us);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Record 2 of a buffer at address starts at address + 32.
        const std::uint32_t record = address + record_size * i;
        m.write32_checked(record, stamp);
        m.write32_checked(record + 4, sample.buttons);
        m.write8_checked(record + 8, sample.analog_x);
        m.write8_checked(record + 9, sample.analog_y);
        m.write8_checked(record + 10, right_stick_centre);
        m.write8_checked(record + 11, right_stick_centre);
        m.zero(record + 12, 4);
    }
    ctx.gpr[reg::v0] = count;
}

void reset_ctrl_state() {
    ctrl_sampling_cycle = 0;
    ctrl_sampling_mode = 0;
}

} // namespace mox
