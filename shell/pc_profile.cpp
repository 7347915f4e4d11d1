/*
 * Counts guest calls per target and per target and return address pair, and writes a diagnostic
 * line for targets listed in the environment. The hook counts first and then searches the trace
 * list, so a traced call is counted as well. The trace line reads uid and time through a shared
 * pair of pointers, which has to outlive the calls that use it. The tables are plain maps without
 * a lock.
 */
#include "shell/pc_profile.h"

#include "base/diag_line.h"
#include "base/format_hex.h"
#include "runtime/runtime.h"
#include "shell/comma_list.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace mox {

namespace reg = orvix::reg;

std::unordered_map<std::uint32_t, std::uint64_t> pc_target_counts;
std::unordered_map<std::uint64_t, std::uint64_t> pc_caller_counts;

namespace {

// Until the kernel names its own, the trace line reads zeros.
const std::uint32_t no_uid = 0;
const std::uint64_t no_time = 0;
PcTraceSources trace_sources{&no_uid, &no_time};

const std::vector<std::uint32_t>& pc_trace_list() {
    static const std::vector<std::uint32_t> list = split_comma_list(std::getenv("MOX_PC_TRACE"));
    return list;
}

void write_trace_line(const orvix::Runtime& rt, const orvix::AllegrexContext& ctx, std::uint32_t target) {
    orvix::DiagLine line("[mox-trace]");
    line.hex(target)
        .sdec("uid", static_cast<std::int32_t>(*trace_sources.uid))
        .dec("t", *trace_sources.time_us)
        .hex("ra", ctx.gpr[reg::ra])
        .hex("s4", ctx.gpr[reg::s4])
        .hex("s5", ctx.gpr[reg::s5])
        .hex("s6", ctx.gpr[reg::s6]);
    // Unlike the trace list, this variable is split again for each line. An address without four
    // valid bytes is left out.
    for (const std::uint32_t address : split_comma_list(std::getenv("MOX_MEM_WATCH"))) {
        if (rt.memory.is_valid_range(address, 4)) {
            line.raw(" [" + orvix::format_hex32(address) +
                     "]=" + std::to_string(static_cast<std::int32_t>(rt.memory.read32_checked(address))));
        }
    }
    line.write();
}

} // namespace

void pc_profile_hook(orvix::Runtime& rt, orvix::AllegrexContext& ctx, std::uint32_t target_pc, std::uint32_t) {
    pc_target_counts[target_pc] += 1;
    // The target is widened before the shift: target 0x08804000 with ra 0x08900010 gives key
    // 0x0880400008900010.
    pc_caller_counts[(std::uint64_t{target_pc} << 32) | ctx.gpr[reg::ra]] += 1;
    const std::vector<std::uint32_t>& traced = pc_trace_list();
    if (std::find(traced.begin(), traced.end(), target_pc) != traced.end()) {
        write_trace_line(rt, ctx, target_pc);
    }
}

bool pc_profile_has_counts() { return !pc_target_counts.empty() || !pc_caller_counts.empty(); }

void reset_pc_profile() {
    pc_target_counts.clear();
    pc_caller_counts.clear();
}

void set_pc_trace_sources(PcTraceSources sources) { trace_sources = sources; }

} // namespace mox
