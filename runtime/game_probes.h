#pragma once

#include <cstdint>

namespace orvix {

class Runtime;
struct AllegrexContext;
struct RunSwitches;

// The probes of the diagnostic loop, tied to fixed addresses of the one game's code: its heap allocator, its request
// allocator, its world-stream manager and its file objects. Each prints guest state before the dispatch of a watched
// function; two can stop the run before the watched function runs. On other programs they read whatever lies at
// those addresses. Reads at addresses taken from guest registers or memory are range-tested first.
class GameProbes {
public:
    explicit GameProbes(const RunSwitches& switches) : switches_(switches) {}

    // The heap and request-allocator probes (run before the ring of recent dispatches moves on).
    void before_ring_advance(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc) const;

    // The world-stream and file-object probes with their stops. True when a probe stopped the run: the watched
    // function is not dispatched.
    bool before_dispatch(Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc);

    // World-stream tracking after a dispatch: a change of the manager's active word, and the state after the watched
    // functions. uid_before is the thread that ran the dispatch.
    void after_dispatch(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc, std::int32_t uid_before);

private:
    const RunSwitches& switches_;
    bool active_seen_ = false;
    std::uint32_t previous_active_ = 0;
};

} // namespace orvix
