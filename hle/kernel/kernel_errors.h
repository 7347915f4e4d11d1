#pragma once

#include <cstdint>

namespace mox {

// The PSP error codes that the kernel's handlers return in v0.

// Threads.
inline constexpr std::uint32_t error_no_memory = 0x80020190; // no stack, heap or pool space left
inline constexpr std::uint32_t error_illegal_priority = 0x80020193;
inline constexpr std::uint32_t error_illegal_stack_size = 0x80020194;
inline constexpr std::uint32_t error_illegal_thread = 0x80020197; // thid 0 or the caller
inline constexpr std::uint32_t error_unknown_thread = 0x80020198;
inline constexpr std::uint32_t error_thread_dormant = 0x800201A2; // dormant or exited
inline constexpr std::uint32_t error_thread_suspended = 0x800201A3;
inline constexpr std::uint32_t error_thread_not_dormant = 0x800201A4;
inline constexpr std::uint32_t error_thread_not_suspended = 0x800201A5;
inline constexpr std::uint32_t error_thread_terminated = 0x800201AC;
inline constexpr std::uint32_t error_illegal_attr = 0x800200D2;
inline constexpr std::uint32_t error_illegal_address = 0x800200D3;

// Synchronisation objects, callbacks and pools.
inline constexpr std::uint32_t error_unknown_semaphore = 0x80020199;
inline constexpr std::uint32_t error_unknown_event_flag = 0x8002019A;
inline constexpr std::uint32_t error_unknown_callback = 0x800201A1;
inline constexpr std::uint32_t error_wait_deleted = 0x800201A7; // the object was deleted during the wait
inline constexpr std::uint32_t error_unknown_fpl = 0x800201A8;
inline constexpr std::uint32_t error_illegal_block = 0x800201A9;
inline constexpr std::uint32_t error_semaphore_zero = 0x800201AE; // also: the volatile area is not locked
inline constexpr std::uint32_t error_event_flag_poll_failed = 0x800201AF;
inline constexpr std::uint32_t error_illegal_count = 0x800201B0;
inline constexpr std::uint32_t error_illegal_mode = 0x800201B1;
inline constexpr std::uint32_t error_unknown_partition = 0x800200CB;

// Small system modules and the real-time clock.
inline constexpr std::uint32_t error_invalid_argument = 0x80000107;
inline constexpr std::uint32_t error_busy = 0x80000021;
inline constexpr std::uint32_t error_invalid_pointer = 0x80000103;
inline constexpr std::uint32_t error_illegal_interrupt = 0x80020064;
inline constexpr std::uint32_t error_handler_exists = 0x80020067;
inline constexpr std::uint32_t error_handler_not_found = 0x80020068;
inline constexpr std::uint32_t error_bad_file_descriptor = 0x80010009;
inline constexpr std::uint32_t error_unknown_module = 0x8002012E;

} // namespace mox
