/*
 * Keeps the record of the running guest thread and updates it in one place, so a new uid comes
 * with a raised generation.
 */
#include "runtime/current_thread.h"

#include <algorithm>
#include <cstring>

namespace orvix {

std::uint32_t current_guest_thread_uid = 0xFFFFFFFFu;
char current_guest_thread_name[64] = {};
std::uint64_t thread_switch_generation = 0;
std::uint32_t last_dispatched_pc = 0;

void set_current_thread(std::uint32_t uid, std::string_view name) {
    if (uid != current_guest_thread_uid) {
        ++thread_switch_generation;
    }
    current_guest_thread_uid = uid;
    std::memset(current_guest_thread_name, 0, sizeof current_guest_thread_name);
    // One byte is kept back for the terminator: a 70-byte name is cut to 63.
    const std::size_t length = std::min<std::size_t>(name.size(), sizeof current_guest_thread_name - 1);
    if (length != 0) {
        std::memcpy(current_guest_thread_name, name.data(), length);
    }
}

} // namespace orvix
