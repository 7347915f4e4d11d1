/*
 * Delays the calling thread so that changes of list address follow a steady cadence, with the
 * state kept between calls.
 */
#include "ge/ge_list_pacing.h"

#include "platform/services.h"

namespace mox {

GeListPacing ge_list_pacing;

std::int64_t fps_cap_period_ns(std::uint64_t cap) {
    return static_cast<std::int64_t>((1.0 / static_cast<double>(cap)) * 1'000'000'000.0);
}

void pace_ge_list(std::uint32_t list_address, std::uint64_t cap) {
    GeListPacing& p = ge_list_pacing;
    if (cap == 0 || list_address == p.last_list) {
        return;
    }
    p.last_list = list_address;
    const std::int64_t period = fps_cap_period_ns(cap);
    const std::int64_t now = platform::clock().now_ns();
    // At a cap of 60 the tolerance is 66,666,664 ns past the deadline.
    if (p.deadline_ns == 0 || now > p.deadline_ns + 4 * period) {
        p.deadline_ns = now + period;
        return;
    }
    if (now < p.deadline_ns) {
        platform::clock().wait_until_ns(p.deadline_ns);
    }
    // Steps from the old deadline, not from now, so small delays do not add up.
    p.deadline_ns += period;
}

} // namespace mox
