#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "translation/translator/site_table.h"
#include "translation/translator/translation_plan.h"

namespace orvix::translator {

// One place in a unit body where an applied site's code goes.
struct SiteUse {
    std::size_t site = 0;        // index into the table's sites
    std::uint32_t resume = 0;    // a site that replaces guest instructions goes on here (0: it does not)
    std::uint32_t loop_exit = 0; // where its goto loop-exit goes
    bool emitted = false;        // set by the emitter
};

// The applied sites of one unit, by the guest address they are written at.
struct UnitSites {
    std::map<std::uint32_t, std::vector<SiteUse>> before; // before the instruction at the address
    std::map<std::uint32_t, std::vector<SiteUse>> after;  // after it (after a delay slot: before its transfer)
    std::map<std::uint32_t, SiteUse> functions;           // the function at the address is replaced
    std::map<std::uint32_t, SiteUse> branches;            // the branch at the address is taken when the site says
    std::set<std::uint32_t> resumes;                      // non-label addresses a site goes on at
};

struct SiteResult {
    bool applied = false;
    std::string reason; // why not
};

// What the table's sites found in one executable.
struct SiteFindings {
    const SiteTable* table = nullptr;
    std::vector<SiteResult> results; // one per site of the table
    std::vector<UnitSites> units;    // one per unit of the plan

    bool any_applied() const;
    // The executable is the game the table describes: every site applied (and the table has some).
    bool all_applied() const;
    // After the units are written: a site whose place the translated code never reached is not applied.
    void settle();
};

// Matches every site of the table against the plan's instruction words. A site applies where its place exists (a
// label for a block or a function, a call for a call site, a conditional branch to take, a loop to leave) and every
// word it names matches; a site that names no word of its own applies only when every site of its feature that does
// name words applied.
SiteFindings find_sites(const TranslationPlan& plan, const SiteTable& table);

// The translator's report: one line per feature with the number of sites applied; then, when some but not all
// applied, one line per site that was not, with the reason; when none applied, one line that says so.
std::vector<std::string> site_report(const SiteFindings& findings);

} // namespace orvix::translator
