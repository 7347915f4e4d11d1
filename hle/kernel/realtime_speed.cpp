/*
 * Prints a report to stderr on how fast the guest runs against the host clock, with the busiest
 * threads and HLE calls. realtime_speed_report is meant to be called repeatedly: the first call
 * sets an anchor, later ones return until enough vertical blanks have passed, and then the text is
 * built, the shared time counters are cleared and the anchor moves. The figures thus cover the
 * stretch since the last anchor, mostly averaged per vertical blank.
 */
#include "hle/kernel/realtime_speed.h"

#include "base/sorted_counts.h"
#include "ge/ge_worker.h"
#include "ge/realtime_speed_counters.h"
#include "hle/kernel/frame_pacing.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/present_step.h"
#include "hle/kernel/scheduler.h"
#include "platform/services.h"
#include "runtime/hle_dispatch.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

namespace mox {

namespace {

constexpr std::uint64_t default_interval = 120;
constexpr std::size_t entries_shown = 6;

// 240,000,000 ns over 120 vertical blanks give 2.0 ms.
double per_vblank_ms(std::uint64_t ns, double elapsed) { return static_cast<double>(ns) / 1e6 / elapsed; }

void write_speed_line(std::ostringstream& out, double elapsed, std::int64_t host_us, std::uint64_t guest_us) {
    const RealtimeSpeedCounters c = take_realtime_speed_counters();
    const double host = static_cast<double>(host_us);
    // 300 hits and 100 staged give 75 percent; with neither, the share is 0 instead of a division
    // by zero.
    const std::uint64_t reuse_total = c.vertex_cache_hits + c.vertices_staged;
    const double reuse_pct =
        reuse_total == 0 ? 0.0 : static_cast<double>(c.vertex_cache_hits) * 100.0 / static_cast<double>(reuse_total);
    out << "[realtime-speed] vblank=" << kernel.clock.vblank_count << " host_ms_per_vblank=" << host / elapsed / 1000.0
        << " emulation_speed_percent=" << static_cast<double>(guest_us) * 100.0 / host
        << " ge_list_ms=" << per_vblank_ms(ge_list_time_ns.load(), elapsed)
        << " gpu_finish_ms=" << per_vblank_ms(present_time_ns.load(), elapsed)
        << " throttle_ms=" << per_vblank_ms(throttle_time_ns.load(), elapsed)
        << " ge_wait_ms=" << per_vblank_ms(ge_wait_time_ns.load(), elapsed)
        << " vertex_ms=" << per_vblank_ms(c.vertex_decode_ns, elapsed) << " vertex_reuse_pct=" << reuse_pct
        << " tex_hash_ms=" << per_vblank_ms(c.texture_hash_ns, elapsed)
        << " tex_decode_ms=" << per_vblank_ms(c.texture_upload_ns, elapsed)
        << " vertex_copy_ms=" << per_vblank_ms(c.draw_submit_ns, elapsed) << "\n";
}

void write_threads_line(std::ostringstream& out, std::int64_t host_us) {
    // Runs before the table is read, so that the time it books falls in this report and not after
    // the clear below.
    account_realtime_speed();
    const auto busiest = orvix::sorted_by_count(kernel.realtime_speed_table);
    out << "  threads:";
    for (std::size_t i = 0; i < std::min(busiest.size(), entries_shown); ++i) {
        const auto& [uid, ns] = busiest[i];
        // Time can be booked to a uid that is no longer in the thread table; it is shown as "?".
        const auto thread = kernel.threads.find(uid);
        out << " [" << static_cast<std::int32_t>(uid) << " "
            << (thread != kernel.threads.end() ? thread->second.name : std::string("?")) << " "
            << static_cast<double>(ns) / 1000.0 * 100.0 / static_cast<double>(host_us) << "%]";
    }
    out << "\n";
    // Emptied so that the next shares start from zero.
    kernel.realtime_speed_table.clear();
}

void write_hle_line(std::ostringstream& out, const orvix::Runtime& rt, RealtimeSpeedState& state, double elapsed) {
    const orvix::HleHistogramSnapshot snapshot = orvix::hle_histogram_snapshot(rt);
    if (snapshot.empty()) {
        return;
    }
    std::unordered_map<std::string, std::uint64_t> deltas;
    for (const auto& [key, count] : snapshot) {
        // The snapshot's counts keep growing, so the last one seen is kept per key. 900 and then
        // 1500 give 600 calls, or 5.0 per blank over 120; a new key starts from 0.
        std::uint64_t& previous = state.hle_previous_counts[key];
        // Also keeps the unsigned subtraction from wrapping if a count has gone down.
        if (count > previous) {
            deltas[key] = count - previous;
        }
        previous = count;
    }
    const auto busiest = orvix::sorted_by_count(deltas);
    out << "  hle_per_vblank:";
    for (std::size_t i = 0; i < std::min(busiest.size(), entries_shown); ++i) {
        out << " [" << busiest[i].first << " " << static_cast<double>(busiest[i].second) / elapsed << "]";
    }
    out << "\n";
}

void anchor(RealtimeSpeedState& state, std::int64_t now) {
    state.anchored = true;
    state.anchor_host_ns = now;
    state.anchor_time_us = kernel.clock.time_us;
    state.anchor_vblank = kernel.clock.vblank_count;
}

} // namespace

RealtimeSpeedState& realtime_speed_state() {
    static RealtimeSpeedState state;
    return state;
}

std::uint64_t realtime_speed_interval() {
    const char* text = std::getenv("ORVIX_REALTIME_SPEED_INTERVAL");
    if (text == nullptr) {
        return default_interval;
    }
    // The cast is needed because isspace is undefined for negative char values.
    while (std::isspace(static_cast<unsigned char>(*text)) != 0) {
        ++text;
    }
    std::uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
    }
    // " 60x" gives 60, while "abc", "-5" and "0" give the default. The result is never 0, which
    // the report uses for "not read yet".
    return value != 0 ? value : default_interval;
}

void realtime_speed_report(orvix::Runtime& rt) {
    RealtimeSpeedState& state = realtime_speed_state();
    if (state.interval == 0) {
        state.interval = realtime_speed_interval();
    }
    const std::int64_t now = platform::clock().now_ns();
    if (!state.anchored) {
        anchor(state, now);
        return;
    }
    // Anchored at blank 1000 with an interval of 120, the first report comes at 1120 or later, so
    // the real distance is used below.
    if (kernel.clock.vblank_count - state.anchor_vblank < state.interval) {
        return;
    }

    const double elapsed = static_cast<double>(kernel.clock.vblank_count - state.anchor_vblank);
    std::int64_t host_us = (now - state.anchor_host_ns) / 1000;
    // Keeps the divisor of the percentages above zero.
    if (host_us < 2) {
        host_us = 1;
    }
    const std::uint64_t guest_us = kernel.clock.time_us - state.anchor_time_us;
    std::ostringstream out;
    out << std::fixed << std::setprecision(1);
    write_speed_line(out, elapsed, host_us, guest_us);
    write_threads_line(out, host_us);
    write_hle_line(out, rt, state, elapsed);
    const std::string text = out.str();
    // Written in one call, which keeps the report's lines together.
    std::fwrite(text.data(), 1, text.size(), stderr);

    ge_list_time_ns.exchange(0);
    present_time_ns.exchange(0);
    throttle_time_ns.exchange(0);
    ge_wait_time_ns.exchange(0);
    // Uses the time taken on entry, so the cost of reporting counts in the next interval.
    anchor(state, now);
}

} // namespace mox
