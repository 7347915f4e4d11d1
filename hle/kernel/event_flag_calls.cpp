/*
 * Implements guest event flags as bit patterns with a queue of waiting threads, all held in
 * kernel.event_flags. A wait that matches returns at once; otherwise the thread's resume context
 * and request are queued and the thread blocks. A later set adds bits, releases the waiters it
 * satisfies and may hand the processor to one of them, while a delete releases them all with an
 * error. Wait, poll and set share event_flag_matches and event_flag_after_match. Environment
 * switches add tracing, and one of them also writes to the game's stream state.
 */
#include "hle/kernel/event_flag_calls.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "hle/kernel/game_addresses.h"
#include "hle/kernel/kernel_errors.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/object_name.h"
#include "hle/kernel/scheduler.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <optional>
#include <string>

namespace mox {

using orvix::AllegrexContext;
using orvix::format_hex32;
using orvix::GuestMemory;
using orvix::Runtime;
namespace reg = orvix::reg;

EventFlagDiagCounters event_flag_diag_counters;

namespace {

constexpr const char* umd_stream_flag = "UmdStreamEventFlag";
constexpr const char* world_stream_flag = "WorldStreamEventFlag";
constexpr std::uint32_t gate_bit = 0x2;
constexpr std::uint64_t wait_diag_interval = 2000;
constexpr std::uint64_t poll_diag_interval = 5000;
constexpr std::uint64_t stream_message_limit = 256;

// Returns null for an unknown uid. The pointer refers to the record inside the map, so it must not
// be used once that flag is erased.
EventFlagRecord* find_flag(std::uint32_t uid) {
    const auto it = kernel.event_flags.find(uid);
    return it == kernel.event_flags.end() ? nullptr : &it->second;
}

int caller_uid() { return static_cast<std::int32_t>(kernel.current_uid); }

// The pattern at the match goes to the waiter's result address, when there is one in guest memory.
void write_result(GuestMemory& m, std::uint32_t address, std::uint32_t pattern) {
    // A missing or unmapped result address is skipped silently; the wait or poll itself still goes
    // on as usual.
    if (address != 0 && m.is_valid_range(address, 4)) {
        m.write32(address, pattern);
    }
}

// MOX_FLAG_DIAG names the one flag to trace.
bool flag_traced(const EventFlagRecord& flag) {
    const std::optional<std::string> name = orvix::env_value("MOX_FLAG_DIAG");
    return name && *name == flag.name;
}

bool world_traced(const EventFlagRecord& flag) {
    return flag.name == world_stream_flag && orvix::env_present("MOX_WORLD_DIAG");
}

// The state of the game's stream manager, appended to a "[world] SET" line.
void append_stream_manager_state(const GuestMemory& m, std::string& line) {
    if (!m.is_valid_range(stream_manager_slot, 4)) {
        return;
    }
    // The slot holds a guest pointer, so both the slot and the place it leads to are checked
    // before the reads. A null pointer leaves the line without these fields.
    const std::uint32_t p = m.read32(stream_manager_slot);
    if (p == 0 || !m.is_valid_range(p + stream_manager_busy, 4)) {
        return;
    }
    const std::uint32_t queue = p + stream_manager_queue;
    const std::uint32_t free_list = p + stream_manager_free_list;
    line += " queue_empty=";
    // Reads a list as empty when its head word holds the head's own address.
    line += m.read32(queue) == queue ? '1' : '0';
    line += " free_empty=";
    line += m.read32(free_list) == free_list ? '1' : '0';
    line += " busy=" + format_hex32(m.read32(p + stream_manager_busy));
    line += " msg=\"" + m.read_c_string(stream_message_text, stream_message_limit) + "\"";
}

// Must run before the bits are added to the flag, because it takes the current pattern as the old
// value and works out the new one itself. The pattern shown is the one before any waiter clears
// bits.
void trace_set(const GuestMemory& m, const EventFlagRecord& flag, std::uint32_t bits, std::uint32_t ra) {
    const std::uint32_t before = flag.pattern;
    if (flag_traced(flag)) {
        std::fprintf(stderr, "[flag] SET \"%s\" bits=%s pattern %s -> %s uid=%d ra=%s\n", flag.name.c_str(),
                     format_hex32(bits).c_str(), format_hex32(before).c_str(), format_hex32(before | bits).c_str(),
                     caller_uid(), format_hex32(ra).c_str());
    }
    if (world_traced(flag)) {
        std::string line = "[world] SET bits=" + format_hex32(bits) + " pattern " + format_hex32(before) + " -> " +
                           format_hex32(before | bits) + " uid=" + std::to_string(caller_uid()) +
                           " ra=" + format_hex32(ra);
        append_stream_manager_state(m, line);
        line += '\n';
        std::fputs(line.c_str(), stderr);
    }
}

// MOX_GATE_NUDGE: a set of the gate bit on "UmdStreamEventFlag" moves the game's stream gate along.
void nudge_stream_gate(GuestMemory& m, std::uint32_t ra) {
    if (!orvix::env_present("MOX_GATE_NUDGE") || !m.is_valid_range(stream_gate_counter, 4)) {
        return;
    }
    const std::uint32_t counter = m.read32(stream_gate_counter);
    // Moves the counter from 0 to 1 or from 1 to 2 and leaves 2 and above alone, so repeated sets
    // cannot push it past 2.
    if (counter <= 1) {
        m.write32(stream_gate_counter, counter + 1);
    }
    for (const std::uint32_t flag : {stream_gate_flag_a, stream_gate_flag_b}) {
        if (m.is_valid_range(flag, 1)) {
            m.write8(flag, 0);
        }
    }
    // The busy byte has a switch of its own, which has an effect only together with
    // MOX_GATE_NUDGE.
    if (orvix::env_present("MOX_GATE_NUDGE_BUSY") && m.is_valid_range(stream_gate_busy, 1)) {
        m.write8(stream_gate_busy, 0);
    }
    if (orvix::env_present("MOX_STREAM_DIAG")) {
        event_flag_diag_counters.stream_events += 1;
        std::fprintf(stderr, "[stream] event #%u uid=%d ra=%s t=%llu\n", event_flag_diag_counters.stream_events,
                     caller_uid(), format_hex32(ra).c_str(), static_cast<unsigned long long>(kernel.clock.time_us));
    }
}

// Takes the match result from the caller and prints the pattern as it stood at the test, so it has
// to be called before a match clears any bits.
void trace_wait(const EventFlagRecord& flag, std::uint32_t bits, std::uint32_t mode, bool matched, std::uint32_t ra) {
    if (flag_traced(flag)) {
        std::fprintf(stderr, "[flag] WAIT \"%s\" pattern=%s req=%s mode=%s matched=%d uid=%d ra=%s\n",
                     flag.name.c_str(), format_hex32(flag.pattern).c_str(), format_hex32(bits).c_str(),
                     format_hex32(mode).c_str(), matched ? 1 : 0, caller_uid(), format_hex32(ra).c_str());
    }
    if (flag.name != umd_stream_flag || !orvix::env_present("MOX_WAIT_DIAG")) {
        return;
    }
    EventFlagDiagCounters& n = event_flag_diag_counters;
    (matched ? n.umd_waits_matched : n.umd_waits_blocked) += 1;
    // Prints at every 2000th wait of both kinds together, for example after 1500 matched and 500
    // blocked.
    if ((n.umd_waits_matched + n.umd_waits_blocked) % wait_diag_interval == 0) {
        std::fprintf(stderr, "[wait] UmdStreamEventFlag matched=%llu blocked=%llu pattern=%s req=%s mode=%s\n",
                     static_cast<unsigned long long>(n.umd_waits_matched),
                     static_cast<unsigned long long>(n.umd_waits_blocked), format_hex32(flag.pattern).c_str(),
                     format_hex32(bits).c_str(), format_hex32(mode).c_str());
    }
}

void trace_poll(const EventFlagRecord& flag, std::uint32_t bits, std::uint32_t mode) {
    if (!orvix::env_present("MOX_POLL_DIAG")) {
        return;
    }
    // Counts polls of all flags together, and only while the switch is set.
    const std::uint64_t polls = ++event_flag_diag_counters.polls;
    if (polls % poll_diag_interval == 0) {
        std::fprintf(stderr, "[poll] #%llu uid=%d flag=\"%s\" pattern=%s req=%s mode=%s\n",
                     static_cast<unsigned long long>(polls), caller_uid(), flag.name.c_str(),
                     format_hex32(flag.pattern).c_str(), format_hex32(bits).c_str(), format_hex32(mode).c_str());
    }
}

} // namespace

void sceKernelCreateEventFlag(Runtime& rt, AllegrexContext& ctx) {
    EventFlagRecord record;
    record.name = read_object_name(rt.memory, ctx.gpr[reg::a0], "event_flag");
    record.uid = kernel.next_event_flag_uid++;
    record.attributes = ctx.gpr[reg::a1];
    record.initial_pattern = ctx.gpr[reg::a2];
    record.pattern = ctx.gpr[reg::a2];
    // This flag starts with bit 0 set on top of the guest's pattern: an initial 0 becomes 1. The
    // field initial_pattern keeps the guest's own value.
    if (record.name == umd_stream_flag) {
        record.pattern |= 1;
    }
    const std::uint32_t uid = record.uid;
    kernel.event_flags.emplace(uid, std::move(record));
    ctx.gpr[reg::v0] = uid;
}

void sceKernelDeleteEventFlag(Runtime&, AllegrexContext& ctx) {
    const auto it = kernel.event_flags.find(ctx.gpr[reg::a0]);
    if (it == kernel.event_flags.end()) {
        ctx.gpr[reg::v0] = error_unknown_event_flag;
        return;
    }
    // Waiters are released before the erase, since their saved contexts live in the record. Each
    // one resumes from its wait with error_wait_deleted in v0.
    for (WaitEntry& waiter : it->second.waiters) {
        waiter.context.gpr[reg::v0] = error_wait_deleted;
        make_thread_ready(waiter.uid, waiter.context);
    }
    kernel.event_flags.erase(it);
    ctx.gpr[reg::v0] = 0;
    // The caller's v0 is set first, because this call may switch ctx to another thread.
    preempt_if_needed(ctx);
}

void sceKernelSetEventFlag(Runtime& rt, AllegrexContext& ctx) {
    EventFlagRecord* flag = find_flag(ctx.gpr[reg::a0]);
    if (flag == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_event_flag;
        return;
    }
    const std::uint32_t bits = ctx.gpr[reg::a1];
    const std::uint32_t ra = ctx.gpr[reg::ra];
    trace_set(rt.memory, *flag, bits, ra);
    // Tests the bits of this call, not the pattern, so setting a bit that is already set nudges
    // again.
    if (flag->name == umd_stream_flag && (bits & gate_bit) != 0) {
        nudge_stream_gate(rt.memory, ra);
    }
    flag->pattern |= bits;
    // One pass, oldest first: a waiter that clears can leave the later ones unsatisfied.
    for (auto it = flag->waiters.begin(); it != flag->waiters.end();) {
        // If two waiters both request 0x1 and the older one's mode clears it, the older wakes and
        // the younger stays queued for a later set.
        if (!event_flag_matches(flag->pattern, it->request, it->mode)) {
            ++it;
            continue;
        }
        // The waiter receives the pattern that satisfied it, so this comes before the clearing
        // step.
        write_result(rt.memory, it->result_address, flag->pattern);
        flag->pattern = event_flag_after_match(flag->pattern, it->request, it->mode);
        it->context.gpr[reg::v0] = 0;
        make_thread_ready(it->uid, it->context);
        // The entry goes last, after its context has been handed to the scheduler; erase returns
        // the next waiter, which keeps the loop valid.
        it = flag->waiters.erase(it);
    }
    ctx.gpr[reg::v0] = 0;
    preempt_if_needed(ctx);
}

void sceKernelClearEventFlag(Runtime&, AllegrexContext& ctx) {
    EventFlagRecord* flag = find_flag(ctx.gpr[reg::a0]);
    if (flag == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_event_flag;
        return;
    }
    const std::uint32_t mask = ctx.gpr[reg::a1];
    const std::uint32_t before = flag->pattern;
    // The mask names the bits to keep, not those to clear: pattern 0x7 with mask 0x5 leaves 0x5.
    // Since this can only remove bits, no waiters are examined.
    flag->pattern &= mask;
    if (world_traced(*flag)) {
        std::fprintf(stderr, "[world] CLEAR mask=%s pattern %s -> %s uid=%d ra=%s\n", format_hex32(mask).c_str(),
                     format_hex32(before).c_str(), format_hex32(flag->pattern).c_str(), caller_uid(),
                     format_hex32(ctx.gpr[reg::ra]).c_str());
    }
    ctx.gpr[reg::v0] = 0;
}

// Takes the flag in a0, the requested bits in a1, the mode in a2 and an optional result address in
// a3. The match is tested once here; after blocking, only a set or a delete of the flag completes
// the wait.
void wait_event_flag(Runtime& rt, AllegrexContext& ctx) {
    EventFlagRecord* flag = find_flag(ctx.gpr[reg::a0]);
    if (flag == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_event_flag;
        return;
    }
    const std::uint32_t bits = ctx.gpr[reg::a1];
    const std::uint32_t mode = ctx.gpr[reg::a2];
    // An empty request or a mode bit outside event_wait_modes is refused before the thread can be
    // queued.
    if (bits == 0 || (mode & ~event_wait_modes) != 0) {
        ctx.gpr[reg::v0] = error_illegal_mode;
        return;
    }
    const bool matched = event_flag_matches(flag->pattern, bits, mode);
    trace_wait(*flag, bits, mode, matched, ctx.gpr[reg::ra]);
    if (matched) {
        write_result(rt.memory, ctx.gpr[reg::a3], flag->pattern);
        flag->pattern = event_flag_after_match(flag->pattern, bits, mode);
        ctx.gpr[reg::v0] = 0;
        return;
    }
    WaitEntry entry;
    entry.uid = kernel.current_uid;
    // The saved context is what the thread resumes from. A set puts 0 in its v0, and a delete puts
    // error_wait_deleted there.
    entry.context = caller_resume_context(ctx, 0);
    entry.request = bits;
    entry.mode = mode;
    entry.result_address = ctx.gpr[reg::a3];
    // Appending keeps the queue oldest first, the order in which a set serves it. The entry must
    // be queued before the thread blocks, or no set could find it.
    flag->waiters.push_back(entry);
    block_current_thread(rt, ctx, entry.context, "event flag " + std::to_string(flag->uid));
}

void sceKernelPollEventFlag(Runtime& rt, AllegrexContext& ctx) {
    EventFlagRecord* flag = find_flag(ctx.gpr[reg::a0]);
    if (flag == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_event_flag;
        return;
    }
    // Neither the bits nor the mode are checked: unknown mode bits are ignored.
    const std::uint32_t bits = ctx.gpr[reg::a1];
    const std::uint32_t mode = ctx.gpr[reg::a2];
    trace_poll(*flag, bits, mode);
    // The pattern is written even when the poll fails: with pattern 0x4 and an unmet request for
    // 0x1, the guest gets the error and still reads 0x4.
    write_result(rt.memory, ctx.gpr[reg::a3], flag->pattern);
    if (!event_flag_matches(flag->pattern, bits, mode)) {
        ctx.gpr[reg::v0] = error_event_flag_poll_failed;
        return;
    }
    flag->pattern = event_flag_after_match(flag->pattern, bits, mode);
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox
