#pragma once

// Display lists written straight into guest memory with the guest's own command helpers (ge_commands.h), so that
// every list a test builds is the list a guest program would build.

#include "guest/sdk/include/ge_commands.h"
#include "runtime/guest_memory.h"

#include <cstdint>
#include <initializer_list>

namespace mox::test {

class GeListBuilder {
public:
    GeListBuilder(orvix::GuestMemory& memory, std::uint32_t start) : memory_(memory), start_(start), at_(start) {}

    std::uint32_t start() const { return start_; }
    // Where the next word goes.
    std::uint32_t here() const { return at_; }
    // Continues at another address (a sublist elsewhere).
    GeListBuilder& at(std::uint32_t address) {
        at_ = address;
        return *this;
    }

    GeListBuilder& word(std::uint32_t w) {
        memory_.write32(at_, w);
        at_ += 4;
        return *this;
    }
    GeListBuilder& words(std::initializer_list<std::uint32_t> ws) {
        for (const std::uint32_t w : ws) {
            word(w);
        }
        return *this;
    }
    GeListBuilder& command(std::uint32_t cmd, std::uint32_t param) { return word(GE_WORD(cmd, param)); }
    GeListBuilder& float_command(std::uint32_t cmd, float value) { return word(ge_float_word(cmd, value)); }

    // BASE and JUMP (or CALL) to a full 28-bit address.
    GeListBuilder& jump(std::uint32_t address) { return words({GE_BASE_OF(address), GE_JUMP(address)}); }
    GeListBuilder& call(std::uint32_t address) { return words({GE_BASE_OF(address), GE_CALL(address)}); }
    GeListBuilder& ret() { return word(GE_RET()); }
    GeListBuilder& finish(std::uint32_t data) { return word(GE_FINISH(data)); }
    GeListBuilder& end() { return word(GE_END()); }

private:
    orvix::GuestMemory& memory_;
    std::uint32_t start_;
    std::uint32_t at_;
};

} // namespace mox::test
