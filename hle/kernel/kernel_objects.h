#pragma once

#include "hle/kernel/thread_record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mox {

struct CallbackRecord {
    std::uint32_t uid = 0;
    std::string name;
    std::uint32_t function = 0;
    std::uint32_t common_argument = 0; // a2 of every delivery
    std::uint32_t owner = 0;           // uid of the creating thread
    std::uint32_t notify_count = 0;    // 0: nothing to deliver
    std::uint32_t notify_argument = 0; // a1 of the delivery
};

struct SemaphoreRecord {
    std::uint32_t uid = 0;
    std::string name;
    std::int32_t count = 0;
    std::int32_t max = 1;
    std::vector<WaitEntry> waiters; // oldest first
};

// Event-flag wait mode bits.
inline constexpr std::uint32_t event_wait_or = 0x01;
inline constexpr std::uint32_t event_wait_clear_all = 0x10;
inline constexpr std::uint32_t event_wait_clear = 0x20;
inline constexpr std::uint32_t event_wait_modes = event_wait_or | event_wait_clear_all | event_wait_clear;

struct EventFlagRecord {
    std::uint32_t uid = 0;
    std::string name;
    std::uint32_t attributes = 0;
    std::uint32_t initial_pattern = 0;
    std::uint32_t pattern = 0;
    std::vector<WaitEntry> waiters; // oldest first
};

// The match rule of every event-flag wait.
inline bool event_flag_matches(std::uint32_t pattern, std::uint32_t request, std::uint32_t mode) {
    return (mode & event_wait_or) != 0 ? (pattern & request) != 0 : (pattern & request) == request;
}

// The clearing of a satisfied wait: 0x20 clears the requested bits, then 0x10 the whole pattern.
inline std::uint32_t event_flag_after_match(std::uint32_t pattern, std::uint32_t request, std::uint32_t mode) {
    if ((mode & event_wait_clear) != 0) {
        pattern &= ~request;
    }
    return (mode & event_wait_clear_all) != 0 ? 0 : pattern;
}

// Sizes and addresses of stacks, blocks and pools are multiples of 256. In 64 bits: a value near 2^32 rounds to 2^32,
// which no guest range can hold, instead of wrapping to 0.
inline constexpr std::uint64_t round_up_256(std::uint64_t value) { return (value + 0xFF) & ~std::uint64_t{0xFF}; }

struct PartitionBlock {
    std::uint32_t uid = 0;
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

struct FplRecord {
    std::uint32_t uid = 0;
    std::string name;
    std::uint32_t base = 0;
    std::uint32_t block_size = 0;
    std::uint32_t block_count = 0;
    std::vector<bool> used; // bit i set while block i is handed out
};

struct SubIntrHandler {
    std::uint32_t handler = 0;
    std::uint32_t arg = 0;
    bool enabled = false;
};

// Key of sub_intr_handlers.
inline constexpr std::uint64_t sub_intr_key(std::uint32_t interrupt, std::uint32_t sub_interrupt) {
    return (static_cast<std::uint64_t>(interrupt) << 32) | sub_interrupt;
}

struct DisplayState {
    std::uint32_t width = 480;
    std::uint32_t height = 272;
    std::uint32_t stride = 512;
    std::uint32_t framebuffer_address = 0;
    std::uint32_t pixel_format = 0;
};

// Guest time. It never follows the host clock.
struct VirtualClock {
    std::uint64_t vblank_count = 0;
    std::uint64_t time_us = 0;
    std::uint64_t next_vblank_us = 0;    // next VBlank interrupt injection; 0 = none scheduled
    std::uint64_t tick_increment_us = 1; // added by every time-slice tick
};

} // namespace mox
