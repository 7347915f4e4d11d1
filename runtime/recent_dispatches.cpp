/*
 * Keeps a trail of dispatches in a ring and prints it on standard diagnostic lines, oldest first.
 * Each dispatch takes two steps: record fills the slot at the write position, and advance, given
 * the k that record returned, moves past it. Without advance, the next record overwrites the same
 * slot.
 */
#include "runtime/recent_dispatches.h"

#include "base/diag_line.h"
#include "runtime/allegrex_context.h"
#include "runtime/current_thread.h"

#include <algorithm>
#include <cstring>

namespace orvix {

std::uint32_t RecentDispatches::record(std::uint32_t pc, const AllegrexContext& ctx) {
    RecentDispatch& r = records_[position_];
    r.pc = pc;
    r.a0 = ctx.gpr[reg::a0];
    r.a1 = ctx.gpr[reg::a1];
    r.a2 = ctx.gpr[reg::a2];
    r.a3 = ctx.gpr[reg::a3];
    r.sp = ctx.gpr[reg::sp];
    r.ra = ctx.gpr[reg::ra];
    r.uid = static_cast<std::int32_t>(current_guest_thread_uid);
    // The copy has a fixed length of 64 bytes, so the source must have that many; a longer name is
    // cut to 63 characters.
    std::memcpy(r.name, current_guest_thread_name, sizeof r.name);
    r.name[sizeof r.name - 1] = '\0';
    // In a full ring the new record has replaced the oldest, so 64 gives 63; a fill of 5 stays 5.
    return std::min(fill_, capacity - 1);
}

void RecentDispatches::advance(std::uint32_t k) {
    position_ = (position_ + 1) % capacity;
    fill_ = k + 1;
}

void RecentDispatches::print_on_error(std::uint32_t position, std::uint32_t k) const {
    DiagLine("[recent-dispatches] oldest-to-newest").dec("count", k + 1).write();
    // With position 2 and k 5 this starts at slot 61 and prints 61, 62, 63, 0, 1 and 2.
    print_records((position + capacity - k) % capacity, k + 1);
}

void RecentDispatches::print_at_cap() const {
    DiagLine("[recent-dispatches] dispatch-limit oldest-to-newest").dec("count", fill_).write();
    // Here position_ is already one past the newest record, so a full ring starts at position_
    // itself.
    print_records((position_ + capacity - fill_) % capacity, fill_);
}

void RecentDispatches::print_records(std::uint32_t first, std::uint32_t count) const {
    for (std::uint32_t j = 0; j < count; ++j) {
        const RecentDispatch& r = records_[(first + j) % capacity];
        DiagLine("[recent]")
            .sdec("uid", r.uid)
            .str("name", r.name)
            .hex("pc", r.pc)
            .hex("a0", r.a0)
            .hex("a1", r.a1)
            .hex("a2", r.a2)
            .hex("a3", r.a3)
            .hex("sp", r.sp)
            .hex("ra", r.ra)
            .write();
    }
}

} // namespace orvix
