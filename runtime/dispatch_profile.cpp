/*
 * Prints the busiest pcs of a dispatch profile, one line each, with the function name looked up at
 * print time.
 */
#include "runtime/dispatch_profile.h"

#include "base/diag_line.h"
#include "base/sorted_counts.h"
#include "runtime/dispatch_steps.h"

#include <algorithm>

namespace orvix {

void print_dispatch_profile(const Runtime& rt, const DispatchProfile& profile, std::string_view tag,
                            std::size_t limit) {
    const auto entries = sorted_by_count(profile);
    // A profile with fewer pcs than limit is printed whole: limit 20 with 7 entries gives 7 lines.
    const std::size_t shown = std::min(limit, entries.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& [pc, count] = entries[i];
        DiagLine(tag).hex(pc).dec("count", count).str("name", dispatch::function_name(rt, pc)).write();
    }
}

} // namespace orvix
