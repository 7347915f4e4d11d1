#pragma once

#include "ge/ge_callbacks.h"
#include "hle/io/io_state.h"
#include "hle/io/savedata_dialog.h"
#include "hle/kernel/kernel_objects.h"
#include "hle/kernel/thread_frame.h"
#include "hle/kernel/thread_record.h"
#include "hle/media/atrac_slot.h"
#include "hle/media/mpeg_handles.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mox {

// First uid of each kernel object kind. The kinds only differ by number; no range is guarded.
inline constexpr std::uint32_t first_thread_uid = 1;
inline constexpr std::uint32_t first_partition_uid = 256;
inline constexpr std::uint32_t first_callback_uid = 512;
inline constexpr std::uint32_t first_semaphore_uid = 768;
inline constexpr std::uint32_t first_module_uid = 1024;
inline constexpr std::uint32_t first_fpl_uid = 1280;
inline constexpr std::uint32_t first_event_flag_uid = 1536;
inline constexpr std::uint32_t first_ge_callback_id = 1792;

// The emulated PSP kernel: every guest thread, wait list, object table, uid counter and the virtual clock, plus the
// per-run tables of the I/O, media and GE handlers. One process-wide instance (`kernel`), used on the main thread
// only; install_profile resets it once per run. The object tables are ordered by uid, so "table order" is uid order.
struct KernelState {
    KernelState();
    KernelState(const KernelState&) = delete;
    KernelState& operator=(const KernelState&) = delete;

    std::uint32_t next_thread_uid = first_thread_uid;
    std::uint32_t current_uid = 0;        // the thread whose registers are live
    std::uint32_t stack_low = 0x0A000000; // new thread stacks are carved below it
    std::uint64_t ready_seq = 1;
    std::uint64_t delay_seq = 1;
    std::map<std::uint32_t, ThreadRecord> threads;
    std::vector<ReadyEntry> ready_queue; // order carries no meaning: selection scans every entry
    std::unordered_map<std::uint32_t, std::vector<WaitEntry>> thread_end_waiters;
    std::vector<FreeStackBlock> free_stack_blocks;
    std::uint32_t next_partition_uid = first_partition_uid;
    std::uint32_t heap_top = 0; // next free address for blocks and pools, grows towards stack_low
    std::map<std::uint32_t, PartitionBlock> partitions;
    std::uint32_t next_callback_uid = first_callback_uid;
    std::map<std::uint32_t, CallbackRecord> callbacks;
    std::uint32_t next_semaphore_uid = first_semaphore_uid;
    std::map<std::uint32_t, SemaphoreRecord> semaphores;
    std::uint32_t next_event_flag_uid = first_event_flag_uid;
    std::map<std::uint32_t, EventFlagRecord> event_flags;
    std::uint32_t next_fpl_uid = first_fpl_uid;
    std::map<std::uint32_t, FplRecord> fpls;
    std::unique_ptr<IoState> io_state;
    std::unordered_map<std::uint32_t, std::uint8_t> modules; // module uid -> started
    MpegHandleTable mpeg_handles;
    std::array<AtracSlot, atrac_slot_count> atrac_slots;
    std::unordered_map<std::uint64_t, SubIntrHandler> sub_intr_handlers; // by sub_intr_key
    std::uint32_t next_ge_callback_id = first_ge_callback_id;
    std::map<std::uint32_t, GeCallbackRecord> ge_callbacks;
    std::unordered_map<std::uint32_t, std::vector<ThreadFrame>> thread_frames; // newest last, at most one
    std::unordered_map<std::uint32_t, std::deque<PendingGeCallback>> pending_ge_callbacks;
    std::unordered_map<std::uint32_t, std::uint64_t> realtime_speed_table; // host ns per thread; kept by resets
    std::unordered_map<std::uint32_t, IoHandoffEntry> io_handoffs;         // kept by resets
    std::uint32_t next_module_uid = first_module_uid; // shared by module loads and sceUtilityLoadNetModule
    std::uint32_t next_ge_list_id = 1;
    DisplayState display;
    bool volatile_mem_locked = false;
    bool umd_activated = false;
    bool umd_callback_notified = false;
    SavedataDialog savedata_dialog;
    VirtualClock clock;
};

extern KernelState kernel;

// The record of the current thread, or null.
inline ThreadRecord* current_thread_record() {
    const auto it = kernel.threads.find(kernel.current_uid);
    return it == kernel.threads.end() ? nullptr : &it->second;
}

// The current thread's frame stack is not empty.
inline bool current_thread_has_frame() {
    const auto it = kernel.thread_frames.find(kernel.current_uid);
    return it != kernel.thread_frames.end() && !it->second.empty();
}

} // namespace mox
