/*
 * Routes a guest import, named by module and NID, to the host handler registered for it, and
 * counts calls for an optional report. Dispatch counts first, then searches a two-level table; the
 * slotted variant remembers the address it found, so later calls through that slot skip both hash
 * lookups. When no handler is found, the run is asked to stop with a reason naming the import, and
 * the dispatcher returns without running anything. The table, slot cache and histogram all live in
 * the Runtime passed in.
 */
#include "runtime/hle_dispatch.h"

#include "base/format_hex.h"
#include "runtime/runtime.h"
#include "translation/nid_names.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace orvix {

namespace {

// Runs before the handler lookup, so imports that turn out to be missing are counted too. The key
// string is built only after the enabled check, which keeps the cost of a disabled histogram to
// one test.
void count_call(Runtime& rt, std::string_view module, std::uint32_t nid) {
    if (!rt.hle_histogram_enabled) {
        return;
    }
    std::string key = hle_key(module, nid);
    const auto found = rt.hle_histogram.find(key);
    if (found != rt.hle_histogram.end()) {
        ++found->second;
    } else {
        rt.hle_histogram.emplace(std::move(key), 1);
    }
}

// Returns the address of the stored handler, not a copy, so that the caller can cache it. Null
// means that either the module or the NID within it is unknown.
HleHandler* find_handler(Runtime& rt, std::string_view module, std::uint32_t nid) {
    const auto handlers = rt.hle_table.find(module);
    if (handlers == rt.hle_table.end()) {
        return nullptr;
    }
    const auto found = handlers->second.find(nid);
    return found == handlers->second.end() ? nullptr : &found->second;
}

void stop_missing_import(Runtime& rt, std::string_view module, std::uint32_t nid) {
    std::string reason = "Missing HLE import ";
    reason += module;
    reason += "::";
    if (auto name = find_hle_function_name(rt.hle_function_names, module, nid)) {
        reason += *name;
    } else {
        reason += orvix::format_hex32(nid);
    }
    rt.stop(std::move(reason));
}

} // namespace

void register_hle(Runtime& rt, std::string module, std::uint32_t nid, HleHandler handler) {
    // Assigning keeps the stored object, and with it every slot-cache pointer to it, in place.
    rt.hle_table[std::move(module)][nid] = std::move(handler);
}

void call_hle_import(Runtime& rt, std::uint32_t slot, std::string_view module, std::uint32_t nid,
                     AllegrexContext& ctx) {
    count_call(rt, module, nid);
    // A slot past the end of the cache and a null entry both mean "not resolved yet". Misses are
    // never cached, so a handler registered later is still found.
    if (slot < rt.hle_slot_cache.size()) {
        if (HleHandler* cached = rt.hle_slot_cache[slot]) {
            (*cached)(rt, ctx);
            return;
        }
    }
    HleHandler* handler = find_handler(rt, module, nid);
    if (handler == nullptr) {
        stop_missing_import(rt, module, nid);
        return;
    }
    // Grows on demand: slot 9 with 4 entries resizes to 10 and leaves the new ones null. Widening
    // before the addition keeps the largest slot number from wrapping to 0 where size_t has 64
    // bits.
    if (slot >= rt.hle_slot_cache.size()) {
        rt.hle_slot_cache.resize(static_cast<std::size_t>(slot) + 1, nullptr);
    }
    rt.hle_slot_cache[slot] = handler;
    (*handler)(rt, ctx);
}

void call_hle(Runtime& rt, std::string_view module, std::uint32_t nid, AllegrexContext& ctx) {
    count_call(rt, module, nid);
    HleHandler* handler = find_handler(rt, module, nid);
    if (handler == nullptr) {
        stop_missing_import(rt, module, nid);
        return;
    }
    (*handler)(rt, ctx);
}

std::string hle_key(std::string_view module, std::uint32_t nid) { return format_hle_function_key(module, nid); }

HleHistogramSnapshot hle_histogram_snapshot(const Runtime& rt) {
    HleHistogramSnapshot entries(rt.hle_histogram.begin(), rt.hle_histogram.end());
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Keys are unique in the map, so the tie-break gives a total order and the output does not
        // depend on hash order.
        if (a.second != b.second) {
            return a.second > b.second;
        }
        return a.first < b.first;
    });
    return entries;
}

void report_hle_histogram(const Runtime& rt, std::uint64_t top_n) {
    if (!rt.hle_histogram_enabled) {
        return;
    }
    const HleHistogramSnapshot entries = hle_histogram_snapshot(rt);
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        total += entry.second;
    }
    std::string text =
        "[hle-histogram] unique=" + std::to_string(entries.size()) + " calls=" + std::to_string(total) + "\n";
    // The minimum is taken in 64 bits, so a huge top_n is cut to the entry count before it is
    // narrowed.
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(entries.size(), top_n));
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string& key = entries[i].first;
        std::string name = "unknown";
        if (const auto colon = key.find(':'); colon != std::string::npos) {
            const std::string rest = key.substr(colon + 1);
            // Base 16 lets strtoul accept the "0x" prefix that the key carries after its colon.
            const auto nid = static_cast<std::uint32_t>(std::strtoul(rest.c_str(), nullptr, 16));
            if (auto known =
                    find_hle_function_name(rt.hle_function_names, std::string_view(key).substr(0, colon), nid)) {
                name = std::move(*known);
            }
        }
        text += "[hle-histogram] " + key + " count=" + std::to_string(entries[i].second) + " name=" + name + "\n";
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace orvix
