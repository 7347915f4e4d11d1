#include "translation/translator/body_flow.h"

#include <algorithm>

namespace orvix::translator {

void BodyFlow::propagate() {
    for (Node& n : nodes_) {
        n.dirty_in.reset();
        n.live_in.reset();
    }
    // Dirty registers, forward: what any path from an entry or a reload has written and not written back.
    for (bool changed = true; changed;) {
        changed = false;
        for (Node& n : nodes_) {
            if (!n.present) {
                continue;
            }
            const RegisterSet out = n.dirty_in | n.written;
            for (const Edge& e : n.edges) {
                if (e.reloaded || !holds(e.to)) {
                    continue;
                }
                Node& s = node(e.to);
                const RegisterSet merged = s.dirty_in | (out & ~e.written_back);
                if (merged != s.dirty_in) {
                    s.dirty_in = merged;
                    changed = true;
                }
            }
        }
    }
    // Live registers, backward: read on a path before the next reload or entry, or written back there.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
            Node& n = *it;
            if (!n.present) {
                continue;
            }
            RegisterSet out;
            const RegisterSet dirty_out = n.dirty_in | n.written;
            for (const Edge& e : n.edges) {
                if (!e.reloaded && holds(e.to)) {
                    out |= (e.loads ? node(e.to).live_in & dirty_out : node(e.to).live_in) | e.written_back;
                }
            }
            RegisterSet live = n.read | (out & ~n.kills);
            if (n.writes_back) {
                live |= n.late_write_back ? n.dirty_in | n.written : n.dirty_in;
            }
            if (live != n.live_in) {
                n.live_in = live;
                changed = true;
            }
        }
    }
}

std::vector<std::size_t> BodyFlow::loop_ends() const {
    std::vector<std::size_t> last(nodes_.size(), no_loop);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        for (const Edge& e : nodes_[i].edges) {
            if (nodes_[i].present && holds(e.to) && index(e.to) <= i && !e.call) {
                const std::size_t h = index(e.to);
                last[h] = last[h] == no_loop ? i : std::max(last[h], i);
            }
        }
    }
    return last;
}

void BodyFlow::mark_loop_exit_loads() {
    const std::vector<std::size_t> last = loop_ends();
    for (std::size_t h = 0; h < nodes_.size(); ++h) {
        if (last[h] == no_loop) {
            continue;
        }
        bool calls = false;
        for (std::size_t i = h; i <= last[h] && !calls; ++i) {
            calls = nodes_[i].present && nodes_[i].calls_register;
        }
        if (!calls) {
            continue;
        }
        for (std::size_t i = h; i <= last[h]; ++i) {
            Node& p = nodes_[i];
            if (!p.present) {
                continue;
            }
            for (Edge& e : p.edges) {
                if (e.reloaded || e.kind == EdgeKind::other || !holds(e.to) ||
                    (index(e.to) >= h && index(e.to) <= last[h])) {
                    continue;
                }
                const auto same = std::count_if(p.edges.begin(), p.edges.end(), [&](const Edge& o) { return o.to == e.to; });
                if (same == 1) {
                    e.loads = true;
                }
            }
        }
    }
}

void BodyFlow::place_loop_write_backs() {
    // Each loop head and the latest node with an edge back to it; the loop is taken as the nodes from the head to
    // that one.
    const std::vector<std::size_t> last = loop_ends();
    for (Node& n : nodes_) {
        for (Edge& e : n.edges) {
            e.written_back.reset();
        }
    }
    // A head whose every edge back comes from an unconditional jump (an out-of-line block going back) is taken as
    // entered more often than it loops.
    std::vector<bool> loops(nodes_.size(), false);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        for (const Edge& e : nodes_[i].edges) {
            if (nodes_[i].present && holds(e.to) && index(e.to) <= i && !e.call && nodes_[i].edges.size() > 1) {
                loops[index(e.to)] = true;
            }
        }
    }
    for (std::size_t h = 0; h < nodes_.size(); ++h) {
        if (last[h] == no_loop || !loops[h]) {
            continue;
        }
        RegisterSet written_inside, written_back_at_calls;
        for (std::size_t i = h; i <= last[h]; ++i) {
            if (nodes_[i].present) {
                written_inside |= nodes_[i].written;
                written_back_at_calls |= nodes_[i].call_write_back;
            }
        }
        const RegisterSet movable = written_back_at_calls & ~written_inside;
        if (movable.none()) {
            continue;
        }
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            Node& p = nodes_[i];
            if (!p.present || (i >= h && i <= last[h])) {
                continue;
            }
            for (Edge& e : p.edges) {
                if (e.reloaded || e.kind == EdgeKind::other || !holds(e.to) || index(e.to) < h || index(e.to) > last[h]) {
                    continue;
                }
                // Only an edge that is the node's one way to its successor can carry a write-back of its own.
                const auto same = std::count_if(p.edges.begin(), p.edges.end(), [&](const Edge& o) { return o.to == e.to; });
                if (same == 1) {
                    e.written_back |= (p.dirty_in | p.written) & movable;
                }
            }
        }
    }
}

void BodyFlow::solve() {
    mark_loop_exit_loads();
    propagate();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i].call_write_back = nodes_[i].calls_out ? write_back(address(i)) : RegisterSet();
    }
    // A write-back moved to the way into an outer loop shrinks what is dirty where an inner one is entered: a few
    // rounds let the registers that no loop level touches reach the outermost entry.
    for (int pass = 0; pass < 3; ++pass) {
        place_loop_write_backs();
        propagate();
    }
}

RegisterSet BodyFlow::edge_write_back(std::uint32_t from, std::uint32_t to, EdgeKind kind) const {
    if (!holds(from)) {
        return {};
    }
    for (const Edge& e : node(from).edges) {
        if (e.to == to && e.kind == kind) {
            return e.written_back;
        }
    }
    return {};
}

RegisterSet BodyFlow::edge_load(std::uint32_t from, std::uint32_t to, EdgeKind kind) const {
    if (!holds(from)) {
        return {};
    }
    const Node& n = node(from);
    for (const Edge& e : n.edges) {
        if (e.to == to && e.kind == kind) {
            // A register live at the node already has its value in its local (loaded or written on every way
            // here), and a dirty one only there.
            return e.loads ? live_at(to) & ~(n.dirty_in | n.written | n.live_in) : RegisterSet();
        }
    }
    return {};
}

} // namespace orvix::translator
