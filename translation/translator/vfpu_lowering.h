#pragma once

#include <cstdint>
#include <string>

namespace orvix::translator {

// The prefix words that the translation knows along one stretch of straight-line code: set by a prefix instruction
// or by the reset that ends every prefixed operation. Nothing is known at a label (other paths can reach it) or
// after a transfer.
struct VfpuPrefixState {
    bool known[3] = {false, false, false}; // S, T, D
    std::uint32_t word[3] = {0xE4, 0xE4, 0};

    void forget() { known[0] = known[1] = known[2] = false; }
    void neutral() {
        known[0] = known[1] = known[2] = true;
        word[0] = word[1] = 0xE4;
        word[2] = 0;
    }
    bool is_neutral() const {
        return known[0] && known[1] && known[2] && word[0] == 0xE4 && word[1] == 0xE4 && word[2] == 0;
    }
};

// What the VFPU lowering needs of the body it writes into. Generated code names the context ctx; VFPU registers and
// control words always live there, general registers are whatever gpr() names.
class VfpuEmitHost {
public:
    virtual ~VfpuEmitHost() = default;
    virtual void line(const std::string& text) = 0;
    virtual std::string gpr(unsigned n) = 0;     // value of general register n ("0u" for r0)
    virtual std::string set_gpr(unsigned n) = 0; // assignable name of general register n (n != 0)
    // A 32-bit guest load from base register + offset; `use` is code that reads the loaded value as v.
    virtual void load32(unsigned base, std::int32_t offset, const std::string& use) = 0;
    virtual void store32(unsigned base, std::int32_t offset, const std::string& value) = 0;
    // The code that precedes a call out of the body (the guest registers written back to ctx).
    virtual std::string spill() = 0;
};

// Emits the translation of the lowered VFPU instruction `word` at guest address pc, and updates what is known of
// the prefixes. Throws Error for a word that is not a lowered VFPU instruction.
void emit_vfpu_instruction(VfpuEmitHost& host, std::uint32_t pc, std::uint32_t word, VfpuPrefixState& prefixes);

// The condition of bvf, bvt, bvfl or bvtl: a C++ expression on ctx.vfpu_ctrl.
std::string vfpu_branch_condition(std::uint32_t word);

} // namespace orvix::translator
