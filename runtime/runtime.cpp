/*
 * Sets up the state of a run and keeps the registry that dispatch looks functions up in. The map
 * holds every registered function, the two flat tables give quick access by guest word, and the
 * unit table maps a whole address range to one thunk. The first accepted unit fixes the geometry,
 * and only from then on can a function registered under another kind of name turn a unit off.
 */
#include "runtime/runtime.h"

#include "base/env_switch.h"
#include "base/error.h"

#include <cstring>
#include <utility>

namespace orvix {

namespace {

constexpr std::uint32_t default_chain_depth_limit = 48;
constexpr std::uint64_t max_chain_depth_limit = 4096;
constexpr std::size_t initial_slot_cache = 256;

bool is_unit_name(const std::string& name) { return name.size() >= 12 && name.compare(0, 12, "recomp_unit_") == 0; }

std::uint32_t chain_depth_limit_from_environment() {
    std::uint32_t limit = default_chain_depth_limit;
    // A value above 4096 is ignored, not clamped, so 5000 leaves 48; ORVIX_NO_CHAIN overrides any
    // number with 0.
    if (const auto value = env_number("ORVIX_CHAIN_DEPTH"); value && *value <= max_chain_depth_limit) {
        limit = static_cast<std::uint32_t>(*value);
    }
    if (env_present("ORVIX_NO_CHAIN")) {
        limit = 0;
    }
    return limit;
}

} // namespace

Runtime::Runtime(std::uint32_t ram_size) : memory(ram_size) {
    build_hle_function_names(hle_function_names);
    std::memset(&live_context, 0, sizeof live_context);
    // The unit arrays have no initializers in the class, so they must be filled before the first
    // registration reads them.
    unit_entries.fill(nullptr);
    unit_bodies.fill(nullptr);
    unit_disabled.fill(0);
    hle_slot_cache.assign(initial_slot_cache, nullptr);

    hle_histogram_enabled = env_present("ORVIX_HLE_HISTOGRAM");
    count_dispatches = env_present("ORVIX_REPORT_DISPATCH_COUNT") || env_present("ORVIX_PROFILE_DISPATCH") ||
                       env_present("ORVIX_COUNT_PC");
    chain_depth_limit = chain_depth_limit_from_environment();
}

Runtime::~Runtime() = default;

void Runtime::register_unit(std::uint32_t index, std::uint32_t base, std::uint32_t size, GuestFunction thunk,
                            UnitBody body) {
    const std::uint32_t masked = base & guest_address_mask;
    // The product is taken in 64 bits so that it cannot wrap before the test that unit 0 would not
    // start below address 0.
    const std::uint64_t offset = static_cast<std::uint64_t>(index) * size;
    if (size == 0 || thunk == nullptr || index >= unit_table_capacity || unit_table_enabled == 0 || offset > masked) {
        return;
    }
    // Each unit implies where unit 0 starts: index 2 of size 0x4000 at masked base 0x08808000
    // gives 0x08800000. Units may therefore arrive in any order.
    const std::uint32_t origin = masked - static_cast<std::uint32_t>(offset);
    if (unit_size == 0) {
        unit_base = origin;
        unit_size = size;
    } else if (size != unit_size || origin != unit_base) {
        // Units of two geometries cannot share one table: dispatch goes through the flat tables from now on.
        unit_entries.fill(nullptr);
        unit_disabled.fill(0);
        unit_base = 0;
        unit_size = 0;
        // The check at the top now rejects further units, so no new geometry forms from a later
        // call.
        unit_table_enabled = 0;
        return;
    }
    // A unit turned off earlier keeps its null entry even when it is registered again.
    if (unit_disabled[index] == 0) {
        unit_entries[index] = thunk;
    }
    unit_bodies[index] = body;
}

void Runtime::register_function(std::uint32_t address, GuestFunction fn, std::string name) {
    if (fn == nullptr) {
        throw Error("Attempted to register a null recompiled function");
    }
    const bool unit_label = is_unit_name(name);
    // Registering an address again replaces its function and name.
    FunctionEntry& entry = functions[address];
    entry.fn = fn;
    entry.name = std::move(name);

    const std::uint32_t masked = address & guest_address_mask;
    if ((address & 3) != 0 || masked < ram_base) {
        return; // lives in the map only (the pseudo-returns at 0 and 4 among them)
    }
    if (function_table.empty()) {
        // Rounds down to 1 MiB: 0x08812344 gives base 0x08800000 and slot 0x48D1.
        table_base = address & 0x1FF00000;
        function_table.assign(flat_table_granule, nullptr);
        chain_table.assign(flat_table_granule, nullptr);
    } else if (masked < table_base) {
        const std::uint32_t new_base = address & 0x1FF00000;
        // Slots are added in front so that the existing ones still match their addresses; one MiB
        // lower means 0x40000 new slots. Both tables grow alike because one index serves both.
        const std::size_t shift = (table_base - new_base) / 4;
        function_table.insert(function_table.begin(), shift, nullptr);
        chain_table.insert(chain_table.begin(), shift, nullptr);
        table_base = new_base;
    }
    const std::size_t index = (masked - table_base) / 4;
    if (index >= function_table.size()) {
        // Rounds up past the index to a whole granule: index 0x40000 gives 0x80000 slots.
        const std::size_t length = index / flat_table_granule * flat_table_granule + flat_table_granule;
        function_table.resize(length, nullptr);
        chain_table.resize(length, nullptr);
    }
    function_table[index] = fn;
    if (unit_label) {
        chain_table[index] = fn;
        return;
    }
    // Anything else inside a unit's range (an import stub) turns that unit's entry off for good.
    chain_table[index] = nullptr;
    if (unit_size != 0 && masked >= unit_base) {
        const std::uint32_t unit = (masked - unit_base) / unit_size;
        if (unit < unit_table_capacity) {
            // The flag keeps register_unit from restoring the entry. With the entry null, resolve
            // in the run loop falls back to the flat tables, where the function itself is found.
            unit_disabled[unit] = 1;
            unit_entries[unit] = nullptr;
        }
    }
}

const FunctionEntry* Runtime::find_function(std::uint32_t address) const {
    // The address must match as registered, without masking. The pointer outlives later
    // registrations, since a rehash does not move the map's elements.
    const auto found = functions.find(address);
    return found == functions.end() ? nullptr : &found->second;
}

void Runtime::stop(std::string reason) {
    // This only raises the flag; the function being dispatched runs on until it returns, and the
    // loop then ends.
    stop_flag = true;
    stop_text = std::move(reason);
}

void Runtime::clear_stop() {
    stop_flag = false;
    stop_text.clear();
}

} // namespace orvix
