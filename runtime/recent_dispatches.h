#pragma once

#include <array>
#include <cstdint>

namespace orvix {

struct AllegrexContext;

// One dispatch of the diagnostic loop as it began.
struct RecentDispatch {
    std::uint32_t pc = 0;
    std::uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    std::uint32_t sp = 0;
    std::uint32_t ra = 0;
    std::int32_t uid = -1;
    char name[64] = {};
};

// The ring of the last 64 dispatches: a write position and a fill count.
class RecentDispatches {
public:
    static constexpr std::uint32_t capacity = 64;

    // Writes the dispatch of pc at the write position, with the registers of ctx and the running thread; returns k,
    // the number of earlier records that stay (at most 63).
    std::uint32_t record(std::uint32_t pc, const AllegrexContext& ctx);
    // Moves past the record just written: the ring then holds k + 1 records.
    void advance(std::uint32_t k);

    std::uint32_t write_position() const { return position_; }
    std::uint32_t fill() const { return fill_; }

    // "[recent-dispatches] oldest-to-newest count=<k + 1>" and the k + 1 records up to the one at position, oldest
    // first: the ring when an Error leaves that dispatch.
    void print_on_error(std::uint32_t position, std::uint32_t k) const;
    // "[recent-dispatches] dispatch-limit oldest-to-newest count=<fill>" and every filled record, oldest first.
    void print_at_cap() const;

private:
    void print_records(std::uint32_t first, std::uint32_t count) const;

    std::array<RecentDispatch, capacity> records_{};
    std::uint32_t position_ = 0;
    std::uint32_t fill_ = 0;
};

} // namespace orvix
