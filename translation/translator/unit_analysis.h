#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "translation/translator/translation_plan.h"

namespace orvix::translator {

// What the emitter of one unit learns from the code around a register jump: the return addresses of the unit's
// direct calls (and of its register calls, for functions reached through a pointer), and the targets of jump tables. Both only order the tests a register jump makes before the label
// table; a wrong guess costs time, never a wrong transfer.
class UnitAnalysis {
public:
    UnitAnalysis(const TranslationPlan& plan, const UnitLabels& unit);

    // Return addresses that a jr ra at pc most likely goes back to: those of the unit's calls of the function that
    // holds pc (taken as the nearest call or pointer target at or below pc). Empty when there are too many to test one by one.
    std::vector<std::uint32_t> likely_returns(std::uint32_t pc) const;
    // Whether a jr ra at pc, on going back to one of those, should load what its caller needs: when its function
    // (taken the same way) is reached through a pointer, or calls out of the body before pc (a register call, or a
    // call of an import stub or of another unit). A function called only by in-unit calls that stays in the body
    // keeps its caller's registers in their locals.
    bool returns_loading(std::uint32_t pc) const;

    // The entries of the jump table that a jr at pc reads its target from, when the code before it has the form
    // lui/addiu (table address, possibly before a bounds test), addu (index), lw, jr: the words from the table address on that are labels of this
    // unit. Empty when the form is not found.
    std::vector<std::uint32_t> jump_table_targets(std::uint32_t pc, unsigned rs) const;

private:
    static constexpr std::size_t most_returns = 6; // tested one by one before the label table
    const TranslationPlan& plan_;
    const UnitLabels& unit_;
    // Direct calls inside the unit: return addresses by call target, and the targets in address order.
    std::map<std::uint32_t, std::vector<std::uint32_t>> returns_by_target_;
    std::vector<std::uint32_t> call_targets_;
    std::vector<std::uint32_t> pointer_targets_; // the function entries reached through a pointer, in order

    bool in_unit(std::uint32_t a) const { return a >= unit_.base && a < unit_.base + unit_bytes; }
    // Whether a begins a function: a jr ra, its delay slot and at most a few nops come just before it.
    bool follows_return(std::uint32_t a) const;
    bool is_label(std::uint32_t a) const { return in_unit(a) && unit_.label_at(a) != 0; }
};

} // namespace orvix::translator
