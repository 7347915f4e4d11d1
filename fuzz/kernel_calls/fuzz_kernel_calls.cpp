// The kernel's services under calls with guest-chosen arguments and guest bytes: the input is a block of guest data
// (names, dates, ticks) and a sequence of calls, each made by whichever guest thread is current when it comes, as the
// scheduler leaves it. After every call the kernel's tables must keep their rules: stacks, free ranges, the heap and
// the pools never overlap, counts stay within their limits, the ready queue holds one entry per runnable thread. A
// malformed guest string or tick address ends in Error, which ends the input.
//
// Input: byte 0 is the length n of the guest data that follows (copied to data_base); then records of 25 bytes, a
// call selector and six little-endian argument words. An argument below 0x400 other than 0 stands for an address in
// the guest data.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "hle/kernel/callback_calls.h"
#include "hle/kernel/event_flag_calls.h"
#include "hle/kernel/install_profile.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/memory_calls.h"
#include "hle/kernel/profile_handlers.h"
#include "hle/kernel/semaphore_calls.h"
#include "hle/kernel/system_modules.h"
#include "hle/kernel/thread_calls.h"
#include "hle/kernel/thread_frames.h"
#include "hle/kernel/time_calls.h"
#include "hle/kernel/time_tick.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using mox::kernel;
namespace reg = orvix::reg;

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t image_end = 0x08900000;
constexpr std::uint32_t data_base = 0x08C00000;
constexpr std::uint32_t data_window = 0x400;
constexpr std::size_t record_size = 25;

constexpr mox::HleFunction calls[] = {
    mox::sceKernelCreateThread,
    mox::sceKernelStartThread,
    mox::sceKernelExitThread,
    mox::sceKernelExitDeleteThread,
    mox::sceKernelTerminateDeleteThread,
    mox::sceKernelDeleteThread,
    mox::sceKernelSuspendThread,
    mox::sceKernelResumeThread,
    mox::sceKernelGetThreadId,
    mox::sceKernelChangeThreadPriority,
    mox::sceKernelChangeCurrentThreadAttr,
    mox::sleep_thread,
    mox::sceKernelWakeupThread,
    mox::sceKernelCancelWakeupThread,
    mox::sceKernelWaitThreadEnd,
    mox::sceKernelDelayThread,
    mox::sceKernelDelayThreadCB,
    mox::sceKernelCreateCallback,
    mox::sceKernelDeleteCallback,
    mox::sceKernelCheckCallback,
    mox::sceKernelCreateSema,
    mox::sceKernelDeleteSema,
    mox::sceKernelSignalSema,
    mox::wait_sema,
    mox::sceKernelPollSema,
    mox::sceKernelCreateEventFlag,
    mox::sceKernelDeleteEventFlag,
    mox::sceKernelSetEventFlag,
    mox::sceKernelClearEventFlag,
    mox::wait_event_flag,
    mox::sceKernelPollEventFlag,
    mox::sceKernelMaxFreeMemSize,
    mox::sceKernelAllocPartitionMemory,
    mox::sceKernelGetBlockHeadAddr,
    mox::sceKernelFreePartitionMemory,
    mox::sceKernelCreateFpl,
    mox::sceKernelAllocateFpl,
    mox::sceKernelTryAllocateFpl,
    mox::sceKernelFreeFpl,
    mox::sceKernelDeleteFpl,
    mox::sceKernelUSec2SysClock,
    mox::sceKernelSysClock2USec,
    mox::sceKernelGetSystemTime,
    mox::sceRtcGetTick,
    mox::sceRtcCompareTick,
    mox::volatile_mem_lock,
    mox::sceKernelVolatileMemUnlock,
    mox::sceKernelRegisterSubIntrHandler,
    mox::sceKernelReleaseSubIntrHandler,
    mox::sceKernelEnableSubIntr,
    mox::sceUmdActivate,
    mox::sceKernelLoadModuleByID,
    mox::sceKernelStartModule,
    mox::sceKernelStopModule,
    mox::sceKernelUnloadModule,
    // What guest code does besides calls: return from a thread's entry or from kernel-started code, and time passing.
    mox::psp_thread_return,
    mox::psp_callback_return,
    mox::time_tick_hook,
};

struct Range {
    std::uint64_t start, end;
    std::string what;
};

// Stacks of live threads, free stack ranges, partition blocks and pools: pairwise disjoint, and each inside the part
// of the gap it belongs to.
void check_memory() {
    std::vector<Range> ranges;
    for (const auto& [uid, t] : kernel.threads) {
        if (t.stack_bottom >= t.stack_top) {
            mox::fuzz::fault("thread " + std::to_string(uid) + " has an empty stack");
        }
        if (uid != 0 && t.stack_bottom < kernel.stack_low) {
            mox::fuzz::fault("thread " + std::to_string(uid) + " stack below stack_low");
        }
        ranges.push_back({t.stack_bottom, t.stack_top, "stack of " + std::to_string(uid)});
    }
    const auto& blocks = kernel.free_stack_blocks;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].start >= blocks[i].end || blocks[i].start == kernel.stack_low ||
            (i > 0 && blocks[i].start <= blocks[i - 1].end)) {
            mox::fuzz::fault("free stack ranges not sorted, merged and apart from the gap");
        }
        ranges.push_back({blocks[i].start, blocks[i].end, "free stack range"});
    }
    if (kernel.heap_top > kernel.stack_low) {
        mox::fuzz::fault("the heap passed the stacks");
    }
    for (const auto& [uid, pool] : kernel.fpls) {
        if (pool.used.size() != pool.block_count) {
            mox::fuzz::fault("pool " + std::to_string(uid) + " lost track of its blocks");
        }
        const std::uint64_t end = pool.base + mox::round_up_256(std::uint64_t{pool.block_size} * pool.block_count);
        if (end > kernel.heap_top) {
            mox::fuzz::fault("pool " + std::to_string(uid) + " above heap_top");
        }
        ranges.push_back({pool.base, end, "pool " + std::to_string(uid)});
    }
    for (const auto& [uid, block] : kernel.partitions) {
        if (block.size == 0 || block.address + std::uint64_t{block.size} > kernel.heap_top) {
            mox::fuzz::fault("partition block " + std::to_string(uid) + " empty or above heap_top");
        }
        ranges.push_back({block.address, std::uint64_t{block.address} + block.size, "block " + std::to_string(uid)});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].start < ranges[i - 1].end) {
            mox::fuzz::fault(ranges[i - 1].what + " overlaps " + ranges[i].what);
        }
    }
}

void check_objects() {
    for (const auto& [uid, sema] : kernel.semaphores) {
        if (sema.max < 1 || sema.count < 0 || sema.count > sema.max) {
            mox::fuzz::fault("semaphore " + std::to_string(uid) + " count outside 0..max");
        }
    }
    std::set<std::uint32_t> queued;
    for (const mox::ReadyEntry& entry : kernel.ready_queue) {
        if (!queued.insert(entry.uid).second) {
            mox::fuzz::fault("thread " + std::to_string(entry.uid) + " queued twice");
        }
        const auto it = kernel.threads.find(entry.uid);
        if (it != kernel.threads.end() && it->second.suspended != 0) {
            mox::fuzz::fault("suspended thread " + std::to_string(entry.uid) + " queued");
        }
    }
    for (const auto& [uid, frames] : kernel.thread_frames) {
        if (frames.size() > 1) {
            mox::fuzz::fault("thread " + std::to_string(uid) + " carries more than one frame");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t data_length = std::min<std::size_t>(data[0], size - 1);
    // One runtime for every input: the kernel's reset starts each one afresh, and what the kernel hands out it
    // zero-fills; only the guest data window is cleared by hand.
    static const auto rt = std::make_unique<orvix::Runtime>(ram_size);
    rt->clear_stop();
    rt->context() = orvix::AllegrexContext{};
    mox::install_profile(*rt, image_end);
    orvix::set_time_slice(nullptr, 0);
    rt->memory.zero(data_base, data_window);
    rt->memory.copy_in(data_base, data + 1, data_length);
    kernel.io_state->open_files[3]; // a handle for the module calls: only its number is asked
    orvix::AllegrexContext& live = rt->context();
    try {
        for (std::size_t at = 1 + data_length; at + record_size <= size; at += record_size) {
            static constexpr unsigned registers[] = {reg::a0, reg::a1, reg::a2, reg::a3, reg::t0, reg::t1};
            for (int i = 0; i < 6; ++i) {
                std::uint32_t value = mox::fuzz::input_word(data + at + 1 + 4 * i);
                if (value != 0 && value < data_window) {
                    value += data_base;
                }
                live.gpr[registers[i]] = value;
            }
            calls[data[at] % std::size(calls)](*rt, live);
            rt->clear_stop(); // a deadlock stops the run: the next call is made by whoever is current
            check_memory();
            check_objects();
        }
    } catch (const orvix::Error&) {
    }
    return 0;
}
