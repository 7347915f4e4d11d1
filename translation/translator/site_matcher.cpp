/*
 * Decides which sites of a site table fit the translated executable, and files those that do by
 * unit and address for the site emitter. For each site find_sites has the Matcher locate its
 * place, compare the words it names and resolve its jump targets; a failed step leaves a reason in
 * the site's result instead of throwing. The emitter then marks the uses it writes, and settle,
 * which must run after that, withdraws sites whose code was not reached. The report is built from
 * the results as they stand when it is called.
 */
#include "translation/translator/site_matcher.h"

#include "base/format_hex.h"

namespace orvix::translator {
namespace {

constexpr std::uint32_t run_limit = 64;  // words searched each way for a place's straight-line code
// Counts steps of loop_exit, where a branch and its delay slot together are one step.
constexpr std::uint32_t loop_limit = 32; // words searched for the branches of a loop's test

// Where a site's code goes, before its statements are looked at.
struct Point {
    enum class Kind : std::uint8_t { Before, After, Function } kind = Kind::Before;
    // The instruction the code goes before or after, or the function's first one.
    std::uint32_t address = 0;
};

// The site's place in this executable, or why it has none.
struct Placed {
    // Holds several points only for a place of kind At, which gets one for each address.
    std::vector<Point> points;
    std::uint32_t anchor = 0; // the instruction the place's straight-line code is taken around
    bool from_start = false;  // that code starts at the anchor (a block or a function)
    // Empty means the place was found; the later checks run only then.
    std::string reason;
};

class Matcher {
public:
    explicit Matcher(const TranslationPlan& plan) : plan_(plan) {}

    // The other lookups depend on this test: plan_.at is asked only for aligned addresses inside
    // the units. transfer and is_label include it, so they can be called on neighbours such as a -
    // 4 at the edge of the image.
    bool in_image(std::uint32_t a) const { return plan_.in_units(a) && (a & 3) == 0; }
    bool transfer(std::uint32_t a) const { return in_image(a) && is_control_flow(plan_.at(a)); }
    bool is_label(std::uint32_t a) const { return in_image(a) && plan_.units[plan_.unit_of(a)].label_at(a) != 0; }
    std::uint32_t word(std::uint32_t a) const { return plan_.at(a).word; }

    // The straight-line code around a: [begin, end), back to the word after the previous transfer's delay slot and
    // on through the next transfer and its delay slot.
    std::pair<std::uint32_t, std::uint32_t> run(std::uint32_t a, bool from_start) const {
        std::uint32_t begin = a;
        if (!from_start) {
            // With a transfer at 0x104 and a at its delay slot 0x108, the run begins no later than
            // 0x104, and it ends at 0x10C because nothing follows the slot in sequence.
            if (transfer(begin - 4)) {
                begin -= 4; // a is a delay slot: its transfer belongs to the run
            }
            // The test of begin - 8 stops the walk in front of an earlier delay slot, which
            // belongs to the previous run. With a transfer at 0x100, a walk back from 0x110 passes
            // 0x10C and stops at 0x108, since 0x104 is the slot.
            for (std::uint32_t i = 0;
                 i < run_limit && in_image(begin - 4) && !transfer(begin - 4) && !transfer(begin - 8); ++i) {
                begin -= 4;
            }
        }
        if (!from_start && transfer(a - 4)) {
            return {begin, a + 4};
        }
        std::uint32_t end = a;
        for (std::uint32_t i = 0; i < run_limit && in_image(end) && !transfer(end); ++i) {
            end += 4;
        }
        // When the search stopped at a transfer, 8 bytes take in that transfer and its slot: from
        // 0x108 with a transfer at 0x110, the end is 0x118. Otherwise the image or the limit ended
        // the run.
        return {begin, transfer(end) ? end + 8 : end};
    }

    Placed place(const SitePlace& p) const {
        Placed out;
        const std::uint32_t a = p.addresses.front();
        const auto fail = [&out](std::string why) {
            out.reason = std::move(why);
            return out;
        };
        // Slot and Call places are given by the return address. For 0x108 the transfer is at 0x100
        // and its delay slot at 0x104, so these two words must be in the image.
        const bool by_return = p.kind == PlaceKind::Slot || p.kind == PlaceKind::Call;
        for (std::uint32_t x : p.addresses) {
            const std::uint32_t first = by_return ? x - 8 : x; // a call and its delay slot
            const std::uint32_t last = by_return ? x - 4 : x;
            if (!in_image(first) || !in_image(last)) {
                return fail(format_hex32(first) + " lies outside the translated image");
            }
        }
        out.anchor = a;
        switch (p.kind) {
        case PlaceKind::At:
            for (std::uint32_t x : p.addresses) {
                out.points.push_back({Point::Kind::Before, x});
            }
            return out;
        case PlaceKind::Slot:
        case PlaceKind::Call: {
            const std::uint32_t t = a - 8;
            const Decoded& d = plan_.at(t);
            // A Call place accepts only jal, a Slot place any control flow instruction.
            if (!is_control_flow(d) || (p.kind == PlaceKind::Call && d.transfer != ScalarTransfer::Call)) {
                return fail("the instruction at " + format_hex32(t) + " is no " +
                            (p.kind == PlaceKind::Call ? "call" : "transfer with a delay slot"));
            }
            out.anchor = t;
            // The point is tied to the delay slot at a - 4 in both cases. A Slot site goes before
            // that instruction; a Call site goes after it, which still is before the call itself,
            // so the site sees the arguments the slot sets.
            out.points.push_back({p.kind == PlaceKind::Slot ? Point::Kind::Before : Point::Kind::After, a - 4});
            return out;
        }
        case PlaceKind::Block:
        case PlaceKind::Function: break;
        }
        if (!is_label(a)) {
            return fail(format_hex32(a) + " is no label of its unit");
        }
        // The run then starts at the label, so words in front of it cannot satisfy the site's
        // patterns.
        out.from_start = true;
        if (p.kind == PlaceKind::Function) {
            out.points.push_back({Point::Kind::Function, a});
            return out;
        }
        if (p.anchor == BlockAnchor::Start) {
            out.points.push_back({Point::Kind::Before, a});
            return out;
        }
        const auto [begin, end] = run(a, true);
        // The first match in the block decides, even if a later one would fit as well. The range
        // includes the closing transfer and its delay slot.
        for (std::uint32_t m = begin; m < end; m += 4) {
            if (!p.anchor_word.matches(word(m))) {
                continue;
            }
            if (p.anchor == BlockAnchor::Before) {
                out.points.push_back({Point::Kind::Before, m});
            } else if (transfer(m)) {
                // Code after the transfer word would have to stand between it and its delay slot.
                // A match on the delay slot itself is accepted.
                return fail("a site cannot follow the transfer at " + format_hex32(m));
            } else {
                out.points.push_back({Point::Kind::After, m});
            }
            return out;
        }
        return fail("no instruction " + format_hex32(p.anchor_word.value) + " in the block at " + format_hex32(a));
    }

    // The words the site names, checked; empty when all match.
    std::string check_words(const Site& s, const Placed& placed) const {
        for (const WordCheck& c : s.words) {
            // Must come before word(), which does no range check of its own.
            if (!in_image(c.address)) {
                return format_hex32(c.address) + " lies outside the translated image";
            }
            if (!c.word.matches(word(c.address))) {
                return "the word at " + format_hex32(c.address) + " is " + format_hex32(word(c.address)) + ", not " +
                       format_hex32(c.word.value);
            }
        }
        const auto [begin, end] = run(placed.anchor, placed.from_start);
        // Each pattern is searched from the start of the run, so their order does not matter and
        // two patterns may match the same word.
        for (const WordPattern& w : s.with) {
            bool found = false;
            for (std::uint32_t m = begin; m < end && !found; m += 4) {
                found = w.matches(word(m));
            }
            if (!found) {
                return "no instruction " + format_hex32(w.value) + " around " + format_hex32(placed.anchor);
            }
        }
        return {};
    }

    // The instruction after a point, where guest execution goes on from the site; 0 after a delay slot.
    std::uint32_t next_after(const Point& p) const {
        if (p.kind != Point::Kind::After) {
            // Before and Function points have not run their instruction yet, so the guest would go
            // on with it.
            return p.address;
        }
        // After a delay slot the guest goes on at the transfer's target, not at the next word; 0
        // stands for that and makes both searches below fail with a reason.
        return transfer(p.address - 4) ? 0 : p.address + 4;
    }

    // The end of the guest instructions a site replaces: the one after the first match of through, in straight-line
    // code from the point on.
    std::uint32_t resume_after(const Point& p, const WordPattern& through, std::string& reason) const {
        const std::uint32_t from = next_after(p);
        // The scan stops at a transfer, so a site can replace only straight-line code. With a
        // point before 0x100 and the match at 0x108, the guest resumes at 0x10C and three
        // instructions are skipped.
        for (std::uint32_t m = from, i = 0; from != 0 && i < run_limit && in_image(m) && !transfer(m); m += 4, ++i) {
            if (through.matches(word(m))) {
                return m + 4;
            }
        }
        reason = "no instruction " + format_hex32(through.value) + " follows the site in its straight-line code";
        return 0;
    }

    // Past the loop whose test follows the point: after the delay slot of the last conditional branch back to (or
    // before) the place's address, with nothing but straight-line code and such branches in between.
    std::uint32_t loop_exit(const Point& p, std::uint32_t place, std::string& reason) const {
        std::uint32_t exit = 0;
        std::uint32_t m = next_after(p);
        for (std::uint32_t i = 0; m != 0 && i < loop_limit && in_image(m); ++i) {
            const Decoded& d = plan_.at(m);
            if (!is_control_flow(d)) {
                m += 4;
                continue;
            }
            // A jump, a call, an and-link branch or a branch to a point beyond the place ends the
            // search; the exit found so far stands.
            if (d.transfer != ScalarTransfer::Branch || d.link || d.branch_target(m) > place) {
                break;
            }
            // Each branch back moves the exit on. For a loop at 0x100 with branches back to it at
            // 0x120 and 0x128, the exit is first 0x128, then 0x130.
            exit = m + 8;
            m += 8;
        }
        if (exit == 0) {
            reason = "no branch back to the loop follows the site";
        }
        return exit;
    }

    // The site's statements against its place: a branch to take, goto targets in the unit.
    std::string check_statements(const Site& s, const Placed& placed, SiteUse& use, std::set<std::uint32_t>& resumes,
                                 bool& takes_branch) const {
        std::string reason;
        const std::uint32_t unit_base = load_base + s.unit * unit_bytes;
        const auto goes_to = [&](std::uint32_t g) {
            // Targets become C++ gotos, which cannot leave the function they stand in, so they
            // must stay within the site's own unit.
            if (g < unit_base || g >= unit_base + unit_bytes || (g & 3) != 0) {
                reason = "its target " + format_hex32(g) + " lies outside unit " + std::to_string(s.unit);
                return false;
            }
            if (!is_label(g)) {
                // Guest labels are written anyway; other targets need a label of their own, which
                // the emitter writes for the addresses in resumes.
                resumes.insert(g);
            }
            return true;
        };
        if (s.place.skip_through) {
            use.resume = resume_after(placed.points.front(), *s.place.skip_through, reason);
            // The reason comes from resume_after when nothing was found, and from goes_to when the
            // address is unusable.
            if (use.resume == 0 || !goes_to(use.resume)) {
                return reason;
            }
        }
        for (const Statement& st : s.statements) {
            const auto* branch = std::get_if<IfStatement>(&st);
            if (branch == nullptr) {
                continue;
            }
            for (const Effect& e : branch->effects) {
                if (e.kind == Effect::Kind::TakeBranch) {
                    const Decoded& d = plan_.at(placed.points.front().address);
                    // The taken branch is the instruction at the site's first point, whose
                    // condition the emitter extends. It must be a Branch without link, because
                    // jumps have no condition to extend.
                    if (d.transfer != ScalarTransfer::Branch || d.link) {
                        return "the instruction at " + format_hex32(placed.points.front().address) +
                               " is no conditional branch";
                    }
                    takes_branch = true;
                } else if (e.kind == Effect::Kind::Goto && !goes_to(e.address)) {
                    return reason;
                } else if (e.kind == Effect::Kind::GotoLoopExit) {
                    use.loop_exit = loop_exit(placed.points.front(), s.place.addresses.front(), reason);
                    if (use.loop_exit == 0 || !goes_to(use.loop_exit)) {
                        return reason;
                    }
                }
            }
        }
        return {};
    }

private:
    const TranslationPlan& plan_;
};

} // namespace

bool SiteFindings::any_applied() const {
    for (const SiteResult& r : results) {
        if (r.applied) {
            return true;
        }
    }
    return false;
}

bool SiteFindings::all_applied() const {
    for (const SiteResult& r : results) {
        if (!r.applied) {
            return false;
        }
    }
    // An empty table counts as not applied, where the loop alone would give true.
    return !results.empty();
}

void SiteFindings::settle() {
    const auto check = [this](const SiteUse& use) {
        // Each point holds its own copy of the use, so one point that was not written is enough to
        // withdraw the site. A site that already failed keeps its first reason.
        if (!use.emitted && results[use.site].applied) {
            results[use.site] = {false, "the translated code never reaches its place"};
        }
    };
    for (const UnitSites& u : units) {
        for (const auto* points : {&u.before, &u.after}) {
            for (const auto& [address, uses] : *points) {
                for (const SiteUse& use : uses) {
                    check(use);
                }
            }
        }
        for (const auto* points : {&u.functions, &u.branches}) {
            for (const auto& [address, use] : *points) {
                check(use);
            }
        }
    }
}

SiteFindings find_sites(const TranslationPlan& plan, const SiteTable& table) {
    SiteFindings findings;
    // Only a pointer is kept, so the table must outlive the findings. Results are indexed like
    // table.sites, and units like plan.units.
    findings.table = &table;
    findings.results.resize(table.sites.size());
    findings.units.resize(plan.units.size());
    const Matcher m(plan);

    struct Candidate {
        Placed placed;
        SiteUse use;
        std::set<std::uint32_t> resumes;
        bool takes_branch = false;
    };
    std::vector<Candidate> candidates(table.sites.size());
    for (std::size_t i = 0; i < table.sites.size(); ++i) {
        const Site& s = table.sites[i];
        Candidate& c = candidates[i];
        c.use.site = i;
        SiteResult& r = findings.results[i];
        // Checked first because the unit number later indexes findings.units.
        if (s.unit >= plan.units.size()) {
            r.reason = "the executable has no unit " + std::to_string(s.unit);
            continue;
        }
        c.placed = m.place(s.place);
        r.reason = c.placed.reason;
        if (r.reason.empty()) {
            r.reason = m.check_words(s, c.placed);
        }
        if (r.reason.empty()) {
            r.reason = m.check_statements(s, c.placed, c.use, c.resumes, c.takes_branch);
        }
        r.applied = r.reason.empty();
    }

    // Sites without words of their own go with their feature's named words.
    for (std::size_t i = 0; i < table.sites.size(); ++i) {
        const Site& s = table.sites[i];
        // This pass changes only sites without words and reads only those with them, so the order
        // of the sites does not matter. If one of a feature's two named sites fails, its unnamed
        // sites are withdrawn too, while the other named site stays applied.
        if (s.names_words() || !findings.results[i].applied) {
            continue;
        }
        for (std::size_t j = 0; j < table.sites.size(); ++j) {
            const Site& named = table.sites[j];
            if (named.feature == s.feature && named.names_words() && !findings.results[j].applied) {
                findings.results[i] = {false, "the named words of its feature did not all match"};
                break;
            }
        }
    }

    for (std::size_t i = 0; i < table.sites.size(); ++i) {
        // Filing waits until the pass above is done, so that no withdrawn site reaches the
        // emitter.
        if (!findings.results[i].applied) {
            continue;
        }
        Candidate& c = candidates[i];
        UnitSites& u = findings.units[table.sites[i].unit];
        u.resumes.insert(c.resumes.begin(), c.resumes.end());
        for (const Point& p : c.placed.points) {
            // Tested first because a site that takes a branch may also have an ordinary Before
            // point; filed there, its effect would make the emitter throw.
            if (c.takes_branch) {
                u.branches[p.address] = c.use;
            } else if (p.kind == Point::Kind::Function) {
                u.functions[p.address] = c.use;
            } else {
                (p.kind == Point::Kind::Before ? u.before : u.after)[p.address].push_back(c.use);
            }
        }
    }
    return findings;
}

std::vector<std::string> site_report(const SiteFindings& findings) {
    const SiteTable& table = *findings.table;
    std::vector<std::string> lines;
    for (const std::string& feature : table.features) {
        std::size_t applied = 0, total = 0, calls_applied = 0, calls = 0;
        for (std::size_t i = 0; i < table.sites.size(); ++i) {
            if (table.sites[i].feature == feature) {
                // Hook calls are counted beside sites because one site can call several: with
                // sites of 2 and 3 calls and only the first applied, the line reads 1 of 2 applied
                // (2 of 5 hook calls).
                const std::size_t n = site_hooks(table.sites[i]).size();
                const bool on = findings.results[i].applied;
                ++total;
                calls += n;
                applied += on ? 1 : 0;
                calls_applied += on ? n : 0;
            }
        }
        lines.push_back("hook sites " + feature + ": " + std::to_string(applied) + " of " + std::to_string(total) +
                        " applied (" + std::to_string(calls_applied) + " of " + std::to_string(calls) + " hook calls)");
    }
    // With nothing applied, a single line replaces the reasons of the individual sites.
    if (!findings.any_applied()) {
        lines.push_back("no hook site applied: this is not the executable that " + table.source + " describes");
        return lines;
    }
    for (std::size_t i = 0; i < table.sites.size(); ++i) {
        const Site& s = table.sites[i];
        if (!findings.results[i].applied) {
            lines.push_back("hook site " + s.feature + " unit " + std::to_string(s.unit) + " " +
                            describe_place(s.place) + " (line " + std::to_string(s.line) +
                            ") not applied: " + findings.results[i].reason);
        }
    }
    return lines;
}

} // namespace orvix::translator
