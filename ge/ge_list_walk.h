#pragma once

#include "ge/ge_registers.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mox {

// A list that has not ended after this many commands ends there.
inline constexpr std::uint32_t ge_command_limit = 2'000'000;
// CALLs nested deeper keep jumping without pushing a return address.
inline constexpr std::size_t ge_call_depth = 16;

// The address that a 24-bit address parameter p names: (p + offset + ((base << 8) & 0x0F000000)) & 0x0FFFFFFF.
inline std::uint32_t ge_target(std::uint32_t p, std::uint32_t base, std::uint32_t offset) {
    return (p + offset + ((base << 8) & 0x0F000000u)) & 0x0FFFFFFFu;
}

// The control flow of one walk through a display list, shared by the executor and the finish scan: fetching each
// command word, and where JUMP, CALL, RET, BASE and OFFSETADDR send the walk. END and FINISH are the caller's.
class GeListWalk {
public:
    GeListWalk(std::uint32_t address, std::uint32_t base, std::uint32_t offset)
        : address_(address), base_(base), offset_(offset) {}

    // The command word at the walk's address when its four bytes are guest memory and the command limit is not
    // reached: RAM directly, the rest through the checked read.
    bool fetch(const orvix::GuestMemory& m, std::uint32_t& word) {
        if (walked_ == ge_command_limit) {
            return false;
        }
        walked_ += 1;
        const std::uint32_t ram = (address_ & orvix::guest_address_mask) - orvix::ram_base;
        if (ram <= m.ram_limit32) {
            std::memcpy(&word, m.ram_data + ram, sizeof word);
            return true;
        }
        if (!m.is_valid_range(address_, 4)) {
            return false;
        }
        word = m.read32_checked(address_);
        return true;
    }

    // Moves past the fetched command word: to its target (JUMP, CALL), to the popped return address (RET, or the
    // next word when nothing was called), else to the next word; BASE and OFFSETADDR set what later targets add.
    void follow(std::uint32_t word) {
        const std::uint32_t param = word & 0xFFFFFF;
        std::uint32_t next = (address_ + 4) & 0x0FFFFFFF;
        switch (word >> 24) {
        case ge_cmd::jump: next = target(param); break;
        case ge_cmd::call:
            if (depth_ < ge_call_depth) {
                returns_[depth_++] = next;
            }
            next = target(param);
            break;
        case ge_cmd::ret:
            if (depth_ > 0) {
                next = returns_[--depth_];
            }
            break;
        case ge_cmd::base: base_ = param; break;
        case ge_cmd::offset_address: offset_ = param << 8; break;
        default: break;
        }
        address_ = next;
    }

    // The address that parameter p names under the walk's BASE and OFFSETADDR.
    std::uint32_t target(std::uint32_t p) const { return ge_target(p, base_, offset_); }
    // The address of the command fetched last (before follow), else of the next one.
    std::uint32_t address() const { return address_; }
    std::uint32_t base() const { return base_; }
    std::uint32_t offset() const { return offset_; }

private:
    std::uint32_t address_;
    std::uint32_t base_;
    std::uint32_t offset_;
    std::uint32_t walked_ = 0;
    std::array<std::uint32_t, ge_call_depth> returns_{};
    std::size_t depth_ = 0;
};

} // namespace mox
