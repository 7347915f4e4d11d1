#pragma once

#include "runtime/allegrex_context.h"
#include "runtime/function_types.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_table.h"
#include "runtime/hot_state.h"
#include "translation/nid_names.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvix {

// Units the unit table has room for.
inline constexpr std::uint32_t unit_table_capacity = 512;

// Flat-table growth step: 0x40000 slots, one per guest word of 1 MiB.
inline constexpr std::size_t flat_table_granule = 0x40000;

// The one object of a run: guest memory, the live CPU state, the registry of translated functions and units, the
// chain and slice members translated code works on, the HLE table, the host-path state and the stop state.
//
// Member order is fixed: memory comes first, so a Runtime pointer is also a GuestMemory pointer (translated code
// hands the one it keeps in its HotState to the GuestMemory accessors). Translated code reads and writes the chain,
// slice and unit-table members directly, so they are plain public members. Never copied or moved.
class Runtime {
public:
    explicit Runtime(std::uint32_t ram_size);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Registry. register_unit ignores inconsistent calls (and turns the unit table off on a geometry conflict);
    // register_function throws Error for a null function.
    void register_unit(std::uint32_t index, std::uint32_t base, std::uint32_t size, GuestFunction thunk, UnitBody body);
    void register_function(std::uint32_t address, GuestFunction fn, std::string name);
    const FunctionEntry* find_function(std::uint32_t address) const;
    std::uint64_t function_count() const { return functions.size(); }

    AllegrexContext& context() { return live_context; }
    const AllegrexContext& context() const { return live_context; }

    // Stop state: the latest stop's reason wins.
    void stop(std::string reason);
    bool stopped() const { return stop_flag; }
    const std::string& stop_reason() const { return stop_text; }
    void clear_stop();

    // Guest path mapping.
    void set_host_root(const std::filesystem::path& dir);
    const std::filesystem::path& host_root() const { return host_root_dir; }
    std::filesystem::path resolve_host_path(const std::string& guest_path);

    GuestMemory memory;
    HleNameTable hle_function_names;
    AllegrexContext live_context;

    std::unordered_map<std::uint32_t, FunctionEntry> functions; // keyed by the address as registered
    std::vector<GuestFunction> function_table;                  // one slot per guest word from table_base
    std::vector<GuestFunction> chain_table;                     // only functions registered under a unit name

    // Unit table.
    std::array<GuestFunction, unit_table_capacity> unit_entries;
    std::array<UnitBody, unit_table_capacity> unit_bodies;
    std::array<std::uint8_t, unit_table_capacity> unit_disabled;
    std::uint32_t unit_base = 0; // masked guest address of unit 0
    std::uint32_t unit_size = 0; // 0 = no geometry yet, or the table was turned off
    std::uint8_t unit_table_enabled = 1;

    std::uint32_t table_base = 0; // guest address of slot 0 of both flat tables, a multiple of 0x100000

    std::uint32_t chain_depth = 0;
    std::uint32_t chain_depth_limit = 48;
    std::uint8_t reschedule = 0;
    std::uint64_t slice_counter = 0;
    std::uint64_t chained_dispatches = 0;

    HleTable hle_table;
    std::vector<HleHandler*> hle_slot_cache;

    std::filesystem::path host_root_dir;
    std::unordered_map<std::string, std::filesystem::path> path_cache;

    bool stop_flag = false;
    std::string stop_text;

    bool hle_histogram_enabled = false;
    bool count_dispatches = false;
    HleHistogram hle_histogram;
};

// The HotState an entry thunk builds on its stack.
inline HotState make_hot_state(Runtime& rt) {
    const GuestMemory& m = rt.memory;
    return HotState{&rt, m.ram_data, m.ram_limit8, m.ram_limit16, m.ram_limit32, m.write_watch};
}

// Slot of pc in the flat tables, or flat_table_none when pc is not word-aligned or lies outside them.
inline constexpr std::size_t flat_table_none = static_cast<std::size_t>(-1);
inline std::size_t flat_table_index(const Runtime& rt, std::uint32_t pc) {
    const std::uint32_t offset = (pc & guest_address_mask) - rt.table_base;
    return (offset & 3) == 0 && offset / 4 < rt.function_table.size() ? offset / 4 : flat_table_none;
}

// Raises chain_depth for one call between translated functions and lowers it on every way out, an exception from
// the target included.
struct ChainDepthGuard {
    Runtime& rt;
    explicit ChainDepthGuard(Runtime& r) : rt(r) { ++rt.chain_depth; }
    ~ChainDepthGuard() { --rt.chain_depth; }
    ChainDepthGuard(const ChainDepthGuard&) = delete;
    ChainDepthGuard& operator=(const ChainDepthGuard&) = delete;
};

} // namespace orvix
