/*
 * Prints diagnostic lines from what a run leaves behind: the kernel tables, the call counters, the
 * disc-read counters and guest memory. The reports pass nothing to one another; each reads its
 * source and writes through DiagLine. Colour and call counts are sorted and then cut to a fixed
 * number of lines. Guest words are read only after a range check, so an unmapped address does not
 * end a report. Two environment variables choose which code addresses and memory words are shown.
 */
#include "shell/end_of_run_reports.h"

#include "base/diag_line.h"
#include "base/format_hex.h"
#include "base/sorted_counts.h"
#include "hle/io/io_state.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"
#include "shell/comma_list.h"
#include "shell/pc_profile.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace mox {

namespace {

using orvix::DiagLine;
using orvix::format_hex32;

constexpr std::uint32_t default_watched_pcs[] = {0x08AC72D8, 0x08AC7860, 0x08B0B440, 0x08AA3190};
constexpr std::size_t profile_targets_shown = 80;
constexpr std::size_t profile_callers_shown = 200;

constexpr std::uint32_t fixed_probe_bases[] = {0x04000000, 0x04088000, 0x04178000};
constexpr std::uint32_t probe_rows = 272;
constexpr std::uint32_t probe_columns = 480;
constexpr std::uint32_t fixed_probe_stride = 512;
// Stands in when the display has no stride set.
constexpr std::uint32_t default_display_stride = 480;
constexpr std::size_t probe_pairs_shown = 3;
constexpr std::size_t display_colours_shown = 6;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The colours of a 480 x 272 picture of 32-bit pixels whose row y starts at pixel y * stride from base.
struct ColourCount {
    // Tested after the top byte is dropped, so a pixel with bits in that byte alone counts as
    // black.
    std::uint64_t non_black = 0;
    std::unordered_map<std::uint32_t, std::uint64_t> pixels; // low 24 bits -> pixels
};

// Visits 480 x 272 = 130560 pixels. Pixels beyond column 479 are not counted when the stride is
// wider.
ColourCount count_colours(const orvix::GuestMemory& m, std::uint32_t base, std::uint32_t stride) {
    ColourCount c;
    for (std::uint32_t y = 0; y < probe_rows; ++y) {
        for (std::uint32_t x = 0; x < probe_columns; ++x) {
            // Stride is in pixels, hence the factor 4: with stride 512, row 1 starts 2048 bytes
            // after base.
            const std::uint32_t address = base + (y * stride + x) * 4;
            // An unmapped pixel is left out entirely instead of counting as black, so the counts
            // can add up to less than 130560.
            if (!m.is_valid_range(address, 4)) {
                continue;
            }
            const std::uint32_t colour = m.read32_checked(address) & 0x00FFFFFFu;
            c.non_black += colour != 0 ? 1 : 0;
            c.pixels[colour] += 1;
        }
    }
    return c;
}

} // namespace

// Uids are printed as signed numbers, so one with its top bit set appears negative. The ready
// queue's length appears under the name "continuations", and its entries follow the threads in
// queue order.
void dump_thread_table() {
    const KernelState& k = kernel;
    DiagLine("[mox-debug] thread_table.current_uid=" + std::to_string(static_cast<std::int32_t>(k.current_uid)))
        .dec("threads", k.threads.size())
        .dec("continuations", k.ready_queue.size())
        .dec("virtual_time_us", k.clock.time_us)
        .write();
    for (const auto& [uid, t] : k.threads) {
        DiagLine("[mox-debug]   thread uid=" + std::to_string(static_cast<std::int32_t>(uid)))
            .str("name", quoted(t.name))
            .sdec("state", static_cast<std::int32_t>(t.state))
            .dec("priority", t.priority)
            .dec("delay_until_us", t.wake_us)
            .hex("entry", t.entry)
            .hex("suspended_pc", t.context.pc)
            .write();
    }
    for (const ReadyEntry& entry : k.ready_queue) {
        DiagLine("[mox-debug]   ready uid=" + std::to_string(static_cast<std::int32_t>(entry.uid))).write();
    }
    // Partitions are only counted here, while semaphores and event flags are also listed one by
    // one below.
    DiagLine("[mox-debug] semaphores=" + std::to_string(k.semaphores.size()))
        .dec("event_flags", k.event_flags.size())
        .dec("partitions", k.partitions.size())
        .write();
    for (const auto& [uid, s] : k.semaphores) {
        DiagLine("[mox-debug]   sema uid=" + std::to_string(static_cast<std::int32_t>(uid)))
            .str("name", quoted(s.name))
            .sdec("count", s.count)
            .sdec("max", s.max)
            .dec("waiters", s.waiters.size())
            .write();
    }
    for (const auto& [uid, f] : k.event_flags) {
        DiagLine("[mox-debug]   eventflag uid=" + std::to_string(static_cast<std::int32_t>(uid)))
            .str("name", quoted(f.name))
            .hex("pattern", f.pattern)
            .dec("waiters", f.waiters.size())
            .write();
    }
}

// Prints the number of distinct targets, the watched addresses, the head of the sorted targets and
// then the head of the sorted callers. An empty target table suppresses all of it, callers
// included.
void print_pc_profile() {
    if (pc_target_counts.empty()) {
        return;
    }
    const auto targets = orvix::sorted_by_count(pc_target_counts);
    DiagLine("[mox-profile] distinct_targets=" + std::to_string(targets.size())).write();

    std::vector<std::uint32_t> watched(std::begin(default_watched_pcs), std::end(default_watched_pcs));
    // A set variable replaces the default addresses; it does not add to them.
    if (const char* list = std::getenv("MOX_PC_WATCH")) {
        watched = split_comma_list(list);
    }
    for (const std::uint32_t pc : watched) {
        // Uses find because operator[] would insert the address into the table. A watched address
        // that was never counted still gets a line, with 0 calls.
        const auto found = pc_target_counts.find(pc);
        DiagLine("[mox-profile] watched")
            .hex(pc)
            .dec("calls", found != pc_target_counts.end() ? found->second : 0)
            .write();
    }
    for (std::size_t i = 0; i < std::min(targets.size(), profile_targets_shown); ++i) {
        DiagLine("[mox-profile]").hex(targets[i].first).dec("calls", targets[i].second).write();
    }
    const auto callers = orvix::sorted_by_count(pc_caller_counts);
    for (std::size_t i = 0; i < std::min(callers.size(), profile_callers_shown); ++i) {
        // The key packs two addresses, the target in the high 32 bits and ra in the low 32. Key
        // 0x08AC72D808B0B440 splits into target 0x08AC72D8 and ra 0x08B0B440; the narrowing cast
        // drops the high half.
        const auto& [key, calls] = callers[i];
        DiagLine("[mox-profile-caller]")
            .hex("target", static_cast<std::uint32_t>(key >> 32))
            .hex("ra", static_cast<std::uint32_t>(key))
            .dec("calls", calls)
            .write();
    }
}

// The fixed bases are probed first and regardless of the display state, so their lines appear even
// when no framebuffer is set.
void probe_framebuffer(orvix::Runtime& rt) {
    const orvix::GuestMemory& m = rt.memory;
    for (const std::uint32_t base : fixed_probe_bases) {
        const ColourCount c = count_colours(m, base, fixed_probe_stride);
        const auto colours = orvix::sorted_by_count(c.pixels);
        DiagLine line("[mox-fb-probe]");
        line.hex(base).dec("non_black", c.non_black).dec("distinct", colours.size());
        // The bound covers pictures with fewer than three colours, including an unmapped base that
        // yields none.
        for (std::size_t i = 0; i < std::min(colours.size(), probe_pairs_shown); ++i) {
            line.raw(" | " + format_hex32(colours[i].first) + "x" + std::to_string(colours[i].second));
        }
        line.write();
    }

    const std::uint32_t base = kernel.display.framebuffer_address;
    if (base == 0) {
        DiagLine("[mox-fb] no framebuffer set").write();
        return;
    }
    // A stride of 0 would make every row start at base and count the same 480 pixels 272 times.
    const std::uint32_t stride = kernel.display.stride != 0 ? kernel.display.stride : default_display_stride;
    const ColourCount c = count_colours(m, base, stride);
    const auto colours = orvix::sorted_by_count(c.pixels);
    DiagLine("[mox-fb]")
        .hex("base", base)
        .dec("stride", stride)
        .dec("non_black", c.non_black)
        .dec("distinct_colors", colours.size())
        .write();
    for (std::size_t i = 0; i < std::min(colours.size(), display_colours_shown); ++i) {
        DiagLine("[mox-fb]").hex("color", colours[i].first).dec("pixels", colours[i].second).write();
    }
}

void report_mem_watch(orvix::Runtime& rt) {
    const char* list = std::getenv("MOX_MEM_WATCH");
    // An empty value is treated like an unset one, so nothing is printed.
    if (list == nullptr || list[0] == '\0') {
        return;
    }
    for (const std::uint32_t address : split_comma_list(list)) {
        // A bad address gets its own line and the loop goes on, so the rest of the list is still
        // reported.
        if (!rt.memory.is_valid_range(address, 4)) {
            DiagLine("[mox-mem]").hex(address).str("unmapped").write();
            continue;
        }
        // The word is shown in hex and as a signed number: 0xFFFFFFFF has -1 in the brackets.
        const std::uint32_t word = rt.memory.read32_checked(address);
        DiagLine("[mox-mem]")
            .hex(address)
            .raw(" = " + format_hex32(word) + " (" + std::to_string(static_cast<std::int32_t>(word)) + ")")
            .write();
    }
}

void print_disc_read_stats() {
    const DiscReadStats& s = disc_read_stats;
    // Also keeps the percentage below from dividing zero by zero.
    if (s.from_files + s.zero_filled == 0) {
        return;
    }
    std::ostringstream percent;
    // The stream's default precision gives six significant digits: 1 zero-filled against 2 from
    // files prints 33.3333.
    percent << static_cast<double>(s.zero_filled) * 100.0 / static_cast<double>(s.zero_filled + s.from_files);
    // The I/O state may be absent, in which case the count is reported as 0.
    const std::size_t registered = kernel.io_state != nullptr ? kernel.io_state->registered_files.size() : 0;
    DiagLine("[disc-read]")
        .dec("from_files", s.from_files)
        .dec("zero_filled", s.zero_filled)
        .dec("zero_fill_events", s.zero_fill_events)
        .dec("short_reads", s.short_reads)
        .str("zero_percent", percent.str())
        .dec("registered_files", registered)
        .write();
}

} // namespace mox
