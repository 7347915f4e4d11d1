/*
 * Guesses where a register jump in one unit is likely to go from the decoded instructions around
 * it. The constructor pairs in-unit call targets with their return addresses, adds the returns of
 * register calls for functions entered through a pointer, and leaves sorted lists of entries.
 * likely_returns and returns_loading search those lists for the nearest entry at or below an
 * address. jump_table_targets needs only the plan, the labels and guest memory, so the constructor
 * can call it before the lists exist. The plan and the unit are held by reference and must outlive
 * the object.
 */
#include "translation/translator/unit_analysis.h"

#include <algorithm>
#include <optional>

namespace orvix::translator {
namespace {

const ScalarInstruction& row(const char* name) { return *scalar_find_instruction(name); }

// True when d may write general register r.
bool writes(const Decoded& d, unsigned r) {
    // A result of -2 counts as a write to whichever register is asked about, so the backward
    // searches stop there.
    const int w = written_gpr(d);
    return w == static_cast<int>(r) || w == -2;
}

// The target of a direct call (jal, or a branch that links) at pc; none for anything else.
std::optional<std::uint32_t> direct_call_target(const Decoded& d, std::uint32_t pc) {
    if (d.transfer == ScalarTransfer::Call) {
        return d.jump_target(pc);
    }
    if (d.transfer == ScalarTransfer::Branch && d.link) {
        return d.branch_target(pc);
    }
    return std::nullopt;
}

} // namespace

UnitAnalysis::UnitAnalysis(const TranslationPlan& plan, const UnitLabels& unit) : plan_(plan), unit_(unit) {
    const std::uint32_t end = unit_.base + unit_bytes;
    for (std::uint32_t pc = unit_.base; pc < end; pc += 4) {
        const std::optional<std::uint32_t> call = direct_call_target(plan_.at(pc), pc);
        if (!call) {
            continue;
        }
        const std::uint32_t target = *call;
        const std::uint32_t ret = pc + 8;
        if (!plan_.is_stub(target) && is_label(target) && in_unit(ret) && !plan_.is_stub(ret)) {
            returns_by_target_[target].push_back(ret);
        }
    }
    // Functions reached through a pointer (a relocated code pointer just after another function's return) most
    // likely go back to the unit's register calls. The cases of its jump tables are pointer targets too, but no
    // function entries.
    std::vector<std::uint32_t> register_returns, cases;
    for (std::uint32_t pc = unit_.base; pc < end; pc += 4) {
        const Decoded& d = plan_.at(pc);
        const std::uint32_t ret = pc + 8;
        if (d.transfer == ScalarTransfer::CallRegister && is_label(ret) && !plan_.is_stub(ret)) {
            register_returns.push_back(ret);
        } else if (d.transfer == ScalarTransfer::JumpRegister && d.rs != 31) {
            const std::vector<std::uint32_t> t = jump_table_targets(pc, d.rs);
            cases.insert(cases.end(), t.begin(), t.end());
        }
    }
    std::sort(cases.begin(), cases.end());
    // With more register returns than most_returns, every merged list would be over the limit as
    // well, so the pointers need no look.
    if (!register_returns.empty() && register_returns.size() <= most_returns && plan_.image != nullptr) {
        for (std::uint32_t p : plan_.image->pointers) {
            if (!is_label(p) || plan_.is_stub(p) || !follows_return(p) ||
                std::binary_search(cases.begin(), cases.end(), p)) {
                continue;
            }
            const auto known = returns_by_target_.find(p);
            // A copy, so that a rejected merge leaves the map alone: three direct returns and four
            // new register returns make seven, over the limit of six, and p keeps its three and is
            // not listed as a pointer target.
            std::vector<std::uint32_t> returns =
                known != returns_by_target_.end() ? known->second : std::vector<std::uint32_t>();
            for (std::uint32_t r : register_returns) {
                if (std::find(returns.begin(), returns.end(), r) == returns.end()) {
                    returns.push_back(r);
                }
            }
            // Too many to test one by one: the direct calls' own returns stay as they were.
            if (returns.size() <= most_returns) {
                returns_by_target_[p] = returns;
                pointer_targets_.push_back(p);
            }
        }
    }
    // The map iterates in ascending key order, so this list is ready for upper_bound;
    // pointer_targets_ follows the image's order and has to be sorted.
    for (const auto& [target, returns] : returns_by_target_) {
        call_targets_.push_back(target);
    }
    std::sort(pointer_targets_.begin(), pointer_targets_.end());
}

bool UnitAnalysis::returns_loading(std::uint32_t pc) const {
    // Finds the first target above pc; the one before it is taken as the function's entry. With
    // targets 0x100 and 0x200, a pc of 0x1F8 gives 0x100 and a pc of 0x200 gives 0x200.
    const auto it = std::upper_bound(call_targets_.begin(), call_targets_.end(), pc);
    if (it == call_targets_.begin()) {
        return false;
    }
    const std::uint32_t entry = *(it - 1);
    if (std::binary_search(pointer_targets_.begin(), pointer_targets_.end(), entry)) {
        return true;
    }
    // Scans in address order without following branches, so a call out of the body counts even if
    // it is not on the path to pc.
    for (std::uint32_t q = entry; q < pc; q += 4) {
        const Decoded& d = plan_.at(q);
        if (d.transfer == ScalarTransfer::CallRegister) {
            return true;
        }
        const std::optional<std::uint32_t> target = direct_call_target(d, q);
        if (target && (!in_unit(*target) || plan_.is_stub(*target))) {
            return true;
        }
    }
    return false;
}

bool UnitAnalysis::follows_return(std::uint32_t a) const {
    constexpr std::uint32_t jr_ra = 0x03E00008u;
    // Tries q at a, a-4, a-8 and a-12, so at most three nops may lie between the delay slot and a.
    // The delay slot itself may hold anything, since the jr is tested before the word at q - 4.
    // The bound on unit_.base keeps both reads inside the unit.
    for (std::uint32_t q = a; q >= unit_.base + 8 && q + 16 > a; q -= 4) {
        if (plan_.at(q - 8).word == jr_ra) {
            return true;
        }
        if (plan_.at(q - 4).word != 0) { // only nops may pad the gap
            return false;
        }
    }
    return false;
}

std::vector<std::uint32_t> UnitAnalysis::likely_returns(std::uint32_t pc) const {
    const auto it = std::upper_bound(call_targets_.begin(), call_targets_.end(), pc);
    if (it == call_targets_.begin()) {
        return {};
    }
    const std::vector<std::uint32_t>& returns = returns_by_target_.at(*(it - 1));
    if (returns.size() > most_returns) {
        return {};
    }
    return returns;
}

std::vector<std::uint32_t> UnitAnalysis::jump_table_targets(std::uint32_t pc, unsigned rs) const {
    constexpr std::uint32_t window = 12;         // instructions searched backwards for each step
    constexpr std::uint32_t address_window = 32; // and for the table address
    constexpr std::uint32_t most = 1024;
    static const ScalarInstruction* const lw = &row("lw");
    static const ScalarInstruction* const lui = &row("lui");
    static const ScalarInstruction* const addiu = &row("addiu");
    static const ScalarInstruction* const addu = &row("addu");
    // The window is cut off at the start of the unit; comparing the distance first avoids an
    // unsigned wrap below it.
    const std::uint32_t low = pc - unit_.base >= 4 * window ? pc - 4 * window : unit_.base;
    // lw rs, off(base)
    std::uint32_t q = pc;
    const Decoded* load = nullptr;
    while (q > low) {
        q -= 4;
        const Decoded& d = plan_.at(q);
        if (is_control_flow(d)) {
            return {};
        }
        // Tested before writes(), because the wanted load writes rs itself.
        if (d.is(lw) && d.rt == rs) {
            load = &d;
            break;
        }
        if (writes(d, rs)) {
            return {};
        }
    }
    if (load == nullptr || load->rs == 0) {
        return {};
    }
    // addu base, x, y, with one of x, y built by lui/addiu
    const unsigned base = load->rs;
    std::uint32_t table = 0;
    bool found = false;
    // Goes on from the load with the same lower limit, so lw and addu must both lie within the
    // twelve instructions before the jr.
    while (q > low && !found) {
        q -= 4;
        const Decoded& d = plan_.at(q);
        if (is_control_flow(d)) {
            return {};
        }
        if (d.is(addu) && d.rd == base) {
            for (const unsigned operand : {static_cast<unsigned>(d.rs), static_cast<unsigned>(d.rt)}) {
                // The table address is often built further up, before a bounds test of the index: this search goes
                // on across branches, which at worst makes a wrong guess.
                std::uint32_t lo_value = 0;
                bool have_lo = false;
                const std::uint32_t far = q - unit_.base >= 4 * address_window ? q - 4 * address_window : unit_.base;
                for (std::uint32_t r = q; r > far && !found;) {
                    r -= 4;
                    const Decoded& e = plan_.at(r);
                    // Going backwards, the addiu is met before its lui. Another write to the
                    // operand ends its search, which is how the index register is normally ruled
                    // out.
                    if (!have_lo && e.is(addiu) && e.rt == operand && e.rs == operand) {
                        lo_value = static_cast<std::uint32_t>(e.simm);
                        have_lo = true;
                    } else if (have_lo && e.is(lui) && e.rt == operand) {
                        // The low half is sign-extended and the sum wraps: lui 0x0890 with addiu
                        // -0x100 gives 0x088FFF00.
                        table = (e.uimm << 16) + lo_value;
                        found = true;
                    } else if (writes(e, operand)) {
                        break;
                    }
                }
            }
            if (!found) {
                return {};
            }
        } else if (writes(d, base)) {
            return {};
        }
    }
    if (!found) {
        return {};
    }
    table += static_cast<std::uint32_t>(load->simm);
    std::vector<std::uint32_t> targets;
    const GuestMemory& memory = *plan_.image->memory;
    // The table's length is not known, so reading stops at the first word that is no label of this
    // unit, at the end of valid memory or after 1024 entries.
    for (std::uint32_t i = 0; i < most && memory.is_valid_range(table + 4 * i, 4); ++i) {
        const std::uint32_t t = memory.read32_checked(table + 4 * i);
        if (!is_label(t)) {
            break;
        }
        targets.push_back(t);
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

} // namespace orvix::translator
