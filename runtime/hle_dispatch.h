#pragma once

#include "runtime/hle_table.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

class Runtime;
struct AllegrexContext;

// Stores the handler under (module, NID); a handler already stored there is replaced in place, so a slot that caches
// it calls the new one.
void register_hle(Runtime& rt, std::string module, std::uint32_t nid, HleHandler handler);

// The import dispatcher of the generated stubs: counts the call when the histogram is on, takes the handler from the
// slot cache or finds and caches it, and runs it. No handler: the run stops with "Missing HLE import <module>::<name>".
void call_hle_import(Runtime& rt, std::uint32_t slot, std::string_view module, std::uint32_t nid, AllegrexContext& ctx);

// The same without a slot (a handler forwarding to another NID); nothing is cached.
void call_hle(Runtime& rt, std::string_view module, std::uint32_t nid, AllegrexContext& ctx);

// module + ":0x" + eight upper-case hexadecimal digits of the NID.
std::string hle_key(std::string_view module, std::uint32_t nid);

// Every counted key, highest count first, equal counts by key ascending. Empty while the histogram is off.
HleHistogramSnapshot hle_histogram_snapshot(const Runtime& rt);

// "[hle-histogram]" lines on standard error: a summary, then the top_n most called functions. Nothing while the
// histogram is off.
void report_hle_histogram(const Runtime& rt, std::uint64_t top_n);

} // namespace orvix
