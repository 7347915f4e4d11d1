#include "translation/translator/body_flow.h"

namespace orvix::translator {

void BodyFlow::solve() {
    // Dirty registers, forward: what any path from an entry or a reload has written.
    for (bool changed = true; changed;) {
        changed = false;
        for (Node& n : nodes_) {
            if (!n.present) {
                continue;
            }
            const RegisterSet out = n.dirty_in | n.written;
            for (const auto& [to, reloaded] : n.edges) {
                if (reloaded || !holds(to)) {
                    continue;
                }
                Node& s = node(to);
                const RegisterSet merged = s.dirty_in | out;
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
            for (const auto& [to, reloaded] : n.edges) {
                if (!reloaded && holds(to)) {
                    out |= node(to).live_in;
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

} // namespace orvix::translator
