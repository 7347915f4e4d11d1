// The HUD placement: primitives grouped into clusters by touching boxes, each cluster shrunk toward the screen edge
// or centre nearest its centre.
#include "ge/hud_placement.h"

#include "base/env_switch.h"
#include "shell/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace mox {

namespace {

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The thread's scratch, reused from draw to draw.
struct PlacementScratch {
    std::vector<Box> boxes;
    // A union-find forest over primitive indices: an entry equal to its own index is the root of a
    // cluster.
    std::vector<std::uint32_t> parent;
    // Holds the joined box at root indices; the other entries are just the primitive's own box, so
    // look up the root first.
    std::vector<Box> clusters;
};

thread_local PlacementScratch scratch;

// The pair test grows with the square of the count, 523,776 pairs at this limit. Above it the test
// is skipped and each primitive is a cluster of its own.
constexpr std::size_t max_clustered_primitives = 1024;
constexpr std::size_t max_diag_keys = 2000;

bool hud_diag_enabled() {
    static const bool on = orvix::env_present("MOX_HUD_DIAG");
    return on;
}

// Each distinct box is reported once per run, up to max_diag_keys boxes.
struct DiagKeySet {
    std::mutex mutex;
    std::vector<std::uint64_t> keys;
};

DiagKeySet& diag_keys() {
    static DiagKeySet set;
    return set;
}

// Packs a coordinate into 11 bits: clamped, cut to a whole number, then offset by 1024. For
// example -3.7 becomes -3 and then 1021, and NaN counts as 0.
std::uint64_t diag_field(float v) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, -1024.0f, 1023.0f);
    return static_cast<std::uint64_t>(static_cast<std::int32_t>(c) + 1024) & 0x7FF;
}

void report_cluster(std::uint32_t prim_type, const Box& box, float ax, float ay, float width, float height) {
    // Four 11-bit fields fill bits 0 to 43 and the primitive type sits above them. Boxes that
    // differ by fractions of a unit, or beyond the clamp, can share a key and are then reported as
    // one.
    const std::uint64_t key = diag_field(box.x0) | (diag_field(box.y0) << 11) | (diag_field(box.x1) << 22) |
                              (diag_field(box.y1) << 33) | (std::uint64_t{prim_type} << 44);
    DiagKeySet& set = diag_keys();
    const std::lock_guard<std::mutex> lock(set.mutex);
    if (set.keys.size() >= max_diag_keys || std::find(set.keys.begin(), set.keys.end(), key) != set.keys.end()) {
        return;
    }
    set.keys.push_back(key);
    std::fprintf(stderr, "[hud] prim=%u box=(%.1f,%.1f)-(%.1f,%.1f) anchor=(%.1f,%.1f) extent=%.1fx%.1f\n", prim_type,
                 box.x0, box.y0, box.x1, box.y1, ax, ay, width, height);
}

// Follows parents up to the root and points each visited entry at its grandparent on the way,
// which keeps later walks short without changing which cluster an entry belongs to.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Vertically within a unit of each other and horizontally within the smaller box's height.
bool boxes_touch(const Box& a, const Box& b) {
    if (!(a.y0 <= b.y1 + 1.0f && b.y0 <= a.y1 + 1.0f)) {
        return false;
    }
    // Scaling the gap by height lets the letters of a line join up: two boxes 10 high with 8 units
    // between them touch, with 12 they don't. A box of no height leaves no slack.
    const float slack = std::min(a.y1 - a.y0, b.y1 - b.y0);
    return a.x0 <= b.x1 + slack && b.x0 <= a.x1 + slack;
}

// Splits the extent into thirds. For 480, a centre of 100 gives 0, 240 gives 240 and 400 gives
// 480; the limits 160 and 320 themselves belong to the middle.
float anchor_for(float centre, float extent) {
    if (centre < extent / 3.0f) {
        return 0.0f;
    }
    if (centre > 2.0f * extent / 3.0f) {
        return extent;
    }
    return extent / 2.0f;
}

} // namespace

float hud_scale_from(const Config& config) {
    if (!config.loaded) {
        return 1.0f;
    }
    return std::clamp(config.Display.HudScale, 0.25f, 1.0f);
}

float hud_scale_setting() {
    static const float scale = hud_scale_from(get_config());
    return scale;
}

void place_hud_elements(std::vector<ScreenVertex>& vertices, std::uint32_t prim_type, float width, float height,
                        float scale, GeRasterContext& context, GeDrawStateKey& key) {
    const std::size_t count = vertices.size();
    if (count == 0) {
        return;
    }
    const std::size_t group = prim_type == 3 ? 3 : prim_type == 6 ? 2 : count;
    // Rounded up, so leftover vertices form a short last primitive: 7 vertices of a triangle list
    // make 3 groups, the last with one vertex. The min with count keeps the loops from reading
    // past the end.
    const std::size_t n = (count + group - 1) / group;

    PlacementScratch& s = scratch;
    s.boxes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t end = std::min(count, (i + 1) * group);
        Box b{vertices[i * group].x, vertices[i * group].y, vertices[i * group].x, vertices[i * group].y};
        for (std::size_t j = i * group + 1; j < end; ++j) {
            b.x0 = std::min(b.x0, vertices[j].x);
            b.y0 = std::min(b.y0, vertices[j].y);
            b.x1 = std::max(b.x1, vertices[j].x);
            b.y1 = std::max(b.y1, vertices[j].y);
        }
        s.boxes[i] = b;
    }

    s.parent.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.parent[i] = static_cast<std::uint32_t>(i);
    }
    // Touching is passed on: if a touches b and b touches c, all three share a root even when a
    // and c are far apart.
    if (n >= 2 && n <= max_clustered_primitives) {
        for (std::uint32_t a = 0; a < n; ++a) {
            for (std::uint32_t b = a + 1; b < n; ++b) {
                if (!boxes_touch(s.boxes[a], s.boxes[b])) {
                    continue;
                }
                const std::uint32_t ra = find_root(s.parent, a);
                const std::uint32_t rb = find_root(s.parent, b);
                if (ra != rb) {
                    s.parent[rb] = ra;
                }
            }
        }
    }
    // Starts from a copy and widens the root entries, leaving the single boxes intact. All
    // clusters are complete before the loop below moves a vertex, so the outcome does not depend
    // on the order of the moves.
    s.clusters = s.boxes;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t r = find_root(s.parent, i);
        if (r != i) {
            Box& c = s.clusters[r];
            const Box& b = s.boxes[i];
            c.x0 = std::min(c.x0, b.x0);
            c.y0 = std::min(c.y0, b.y0);
            c.x1 = std::max(c.x1, b.x1);
            c.y1 = std::max(c.y1, b.y1);
        }
    }

    const bool diag = hud_diag_enabled();
    bool moved = false;
    bool uniform = true;
    float common_ax = 0, common_ay = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t root = find_root(s.parent, i);
        const Box& c = s.clusters[root];
        // On a 480 x 272 display the limits are about 432 and 245. Reaching either one leaves the
        // cluster in place, and it also bars the scissor change, because a shrunken scissor could
        // cut off what did not move.
        if (c.x1 - c.x0 >= 0.9f * width || c.y1 - c.y0 >= 0.9f * height) {
            uniform = false;
            continue;
        }
        const float ax = anchor_for((c.x0 + c.x1) / 2.0f, width);
        const float ay = anchor_for((c.y0 + c.y1) / 2.0f, height);
        // A cluster has one root, so testing for it reports the cluster once per draw and not once
        // per primitive.
        if (diag && root == i) {
            report_cluster(prim_type, c, ax, ay, width, height);
        }
        const std::size_t end = std::min(count, (i + 1) * group);
        for (std::size_t j = i * group; j < end; ++j) {
            // The distance to the anchor shrinks: with scale 0.5 and anchor 480, x = 440 becomes
            // 460.
            vertices[j].x = (vertices[j].x - ax) * scale + ax;
            vertices[j].y = (vertices[j].y - ay) * scale + ay;
        }
        if (!moved) {
            moved = true;
            common_ax = ax;
            common_ay = ay;
        } else if (ax != common_ax || ay != common_ay) {
            uniform = false;
        }
    }

    // The draw has a single scissor rectangle, which can follow the vertices only if every
    // primitive moved about the same point.
    if (!moved || !uniform) {
        return;
    }
    // Low edges round down and high edges round up, so the scissor does not lose a partly covered
    // pixel. With scale 0.5 about 0, edges 5 and 11 become 2 and 6.
    const auto shrink = [scale](std::int32_t v, float a, bool up) {
        const float moved_edge = (static_cast<float>(v) - a) * scale + a;
        return static_cast<std::int32_t>(up ? std::ceil(moved_edge) : std::floor(moved_edge));
    };
    context.scissor_x0 = shrink(context.scissor_x0, common_ax, false);
    context.scissor_x1 = shrink(context.scissor_x1, common_ax, true);
    context.scissor_y0 = shrink(context.scissor_y0, common_ay, false);
    context.scissor_y1 = shrink(context.scissor_y1, common_ay, true);
    key.scissor_x1 = static_cast<std::uint32_t>(context.scissor_x0);
    key.scissor_y1 = static_cast<std::uint32_t>(context.scissor_y0);
    key.scissor_x2 = static_cast<std::uint32_t>(context.scissor_x1);
    key.scissor_y2 = static_cast<std::uint32_t>(context.scissor_y1);
}

} // namespace mox
