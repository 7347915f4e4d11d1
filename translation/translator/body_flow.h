#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

namespace orvix::translator {

// Guest registers as the body's locals hold them: general registers 1 to 31, FPU registers 32 to 63, then hi, lo
// and fcr31.
using RegisterSet = std::bitset<67>;
constexpr unsigned fpr_slot(unsigned n) { return 32 + n; }
constexpr unsigned hi_slot = 64, lo_slot = 65, fcr31_slot = 66;

// The flow of guest registers through one unit body, over its guest instructions (a transfer with its delay slot is
// one node). A first writing of the body records each node's registers and edges; solve() then gives every point
// the registers that may differ from ctx (dirty: written since the last write-back or reload) and the registers whose
// locals must hold their value (live: read, or written back, before the next reload). A body then writes back at a
// call out or an exit only its dirty registers, loads at each entry of the label switch only the live ones and, after
// a call that came back, reloads only those live at the return address. A loading edge (a function's return into
// its caller, a way out of a loop that calls through a pointer) loads the clean registers its successor needs, so
// that they are not live on the way to it. Only a write that happens on every way on ends a register's liveness; a
// write-back counts as a read of what it writes.
class BodyFlow {
public:
    // How the code goes on along an edge: by a goto of its own, by running on into the successor's code, or
    // otherwise (no write-back can be placed on the way).
    enum class EdgeKind { jump, fall_through, other };
    struct Edge {
        std::uint32_t to;
        bool reloaded;            // ctx was reloaded on the way
        EdgeKind kind;
        RegisterSet written_back; // written back on the way (into a loop)
        bool loads = false;       // loads on the way what the successor needs and ctx holds (see edge_load)
        bool call = false;        // an in-unit call's jump to its callee
    };
    struct Node {
        RegisterSet read; // read anywhere in the node
        RegisterSet written;
        RegisterSet kills; // written on every way on to a successor, before anything reads them
        std::vector<Edge> edges;
        bool writes_back = false;     // the node's code holds a write-back (ORVIX_SPILL)
        bool late_write_back = false; // it may come after the node's own writes (transfers, VFPU words)
        bool calls_out = false;       // a call out of the body that comes back to the code after it
        bool calls_register = false;  // such a call through a register
        RegisterSet call_write_back;  // what such a call writes back before any write-back is moved into a loop
        bool present = false;
        RegisterSet dirty_in, live_in;
    };

    explicit BodyFlow(std::uint32_t base) : base_(base), nodes_(unit_words) {}

    Node& node(std::uint32_t pc) { return nodes_[index(pc)]; }
    const Node& node(std::uint32_t pc) const { return nodes_[index(pc)]; }
    bool holds(std::uint32_t pc) const { return pc >= base_ && pc - base_ < unit_words * 4 && node(pc).present; }

    void edge(std::uint32_t from, std::uint32_t to, bool reloaded, EdgeKind kind, bool loads = false,
              bool call = false) {
        node(from).edges.push_back({to, reloaded, kind, {}, loads, call});
    }

    // Solves the flow, then moves write-backs out of loops that call out: registers dirty where control enters a
    // loop from outside (by a goto or by running on into it), which the loop never writes but writes back at its
    // calls, are written back on the entering edge instead, once, and leave the calls' write-backs. Solves again with
    // those.
    void solve();

    // What is written back on the way from the node at from to to along an edge of that kind (mostly nothing).
    RegisterSet edge_write_back(std::uint32_t from, std::uint32_t to, EdgeKind kind) const;
    // What an edge of that kind from the node at from loads on its way to to, when it is a loading edge: the
    // registers live there that are clean (ctx holds their value) on leaving the node and not live at the node;
    // its successor's other registers stay live through it. The loading edges are a function's returns into its caller (recorded so)
    // and the ways out of a loop that calls out, so that what only the code after the loop reads is not reloaded
    // at every call.
    RegisterSet edge_load(std::uint32_t from, std::uint32_t to, EdgeKind kind) const;

    // What a write-back inside the node at pc writes: its dirty registers, and where the write-back may follow the
    // node's own writes, those too (their locals hold a valid value there, since a write-back counts as a read).
    RegisterSet write_back(std::uint32_t pc) const {
        const Node& n = node(pc);
        return n.late_write_back ? n.dirty_in | n.written : n.dirty_in;
    }
    // What must be loaded where the body goes on at pc after a reload or an entry; nothing for a pc without a node.
    RegisterSet live_at(std::uint32_t pc) const { return holds(pc) ? node(pc).live_in : RegisterSet(); }

private:
    static constexpr std::uint32_t unit_words = 0x4000 / 4;
    std::uint32_t index(std::uint32_t pc) const { return (pc - base_) / 4; }
    std::uint32_t address(std::size_t i) const { return base_ + static_cast<std::uint32_t>(i) * 4; }
    void propagate();
    void place_loop_write_backs();
    void mark_loop_exit_loads();
    // Each loop head's latest node with an edge back to it (no_loop where no edge goes back to the node); the loop
    // is taken as the nodes from the head to that one. An in-unit call of a function placed before its caller
    // makes no loop.
    static constexpr std::size_t no_loop = static_cast<std::size_t>(-1);
    std::vector<std::size_t> loop_ends() const;

    std::uint32_t base_;
    std::vector<Node> nodes_;
};

} // namespace orvix::translator
