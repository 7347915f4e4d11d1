// The draw recorder: every GPU draw of the frame is appended to the frame's staging (vertex, packed-vertex and index
// streams) and described by one batch; a draw that needs the GPU state of the last batch and whose data follow that
// batch's data is merged into it. Nothing here talks to the device.
#include "dx12/draw_recording.h"

#include "base/env_switch.h"
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "dx12/render_state.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mox {

namespace {

// Turns submitted draws into staged data plus batches that point into it. Each submit function
// first checks the backend mode, primitive count, stream limits, budget and any indices, and only
// then lengthens a stream, so a rejected draw leaves the staged contents alone. After appending,
// it builds a batch from the stream sizes taken beforehand and passes it to dx12_record_batch,
// which extends the last batch or pushes a new one. The data must be staged before that call,
// because a merge rewrites the new draw's indices in place. Everything lives in the shared
// Dx12GeState, which is used here without locking.
constexpr std::uint64_t stream_limit = std::uint64_t{1} << 32; // elements a stream may hold before a draw
// Drops the low four bits and everything from bit 21 up, so 0x04088000 and 0x44088008 both compare
// as 0x088000.
constexpr std::uint32_t target_mask = 0x1FFFF0;
constexpr std::uint32_t prim_list = 3; // GeDrawConstants::prim_type
constexpr std::uint32_t prim_strip = 4;
constexpr std::uint64_t u32_max = 0xFFFFFFFF;

// The staging plus what a draw appends stays within the frame budget.
bool fits_budget(const Dx12GeState& s, std::uint64_t vertices, std::uint64_t packed_bytes, std::uint64_t indices) {
    // Bounding each amount by itself first keeps a huge count from wrapping round in the
    // multiplications below and then passing as small.
    if (vertices > frame_budget || packed_bytes > frame_budget || indices > frame_budget) {
        return false;
    }
    // All three streams and the slack draw on one shared budget, so a frame full of unpacked
    // vertices also blocks packed draws.
    const std::uint64_t bytes = (s.vertices.size() + vertices) * sizeof(Dx12Vertex) + s.packed_bytes.size() +
                                packed_bytes + (s.indices.size() + indices) * sizeof(std::uint32_t) +
                                frame_budget_slack;
    return bytes <= frame_budget;
}

// Room for extra more elements without a reallocation while appending (growing geometrically, so that the storage
// settles after the first frames); false when the allocation fails.
template <typename T>
bool make_room(std::vector<T>& v, std::size_t extra) {
    const std::size_t need = v.size() + extra;
    if (need <= v.capacity()) {
        return true;
    }
    try {
        // Takes the larger of the exact need and double the capacity. With capacity 100 and 90
        // elements, 20 more reserves 200, while 300 more reserves 390. Only capacity changes, so a
        // later check may still reject the draw without anything to undo.
        v.reserve(std::max(need, v.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A strip needs 3 vertices, anything else is drawn as a list of whole triangles.
bool primitive_count_ok(std::uint64_t n, bool strip) { return strip ? n >= 3 : n % 3 == 0; }

// A strip of 5 vertices makes 3 triangles and a list of 6 makes 2. The guard keeps n - 2 from
// wrapping round in unsigned arithmetic when n is 0 or 1.
std::uint64_t triangle_count(std::uint64_t n, bool strip) { return strip ? (n >= 2 ? n - 2 : 0) : n / 3; }

// Texture coordinates are copied unscaled; dx12_submit_triangles divides them by the texture size
// afterwards, while the native draw leaves them as given.
Dx12Vertex dx12_vertex_of(const GpuVertex& g) {
    Dx12Vertex d;
    d.position[0] = g.x;
    d.position[1] = g.y;
    d.position[2] = g.z;
    d.position[3] = g.w;
    d.color = g.color;
    d.uv[0] = g.u;
    d.uv[1] = g.v;
    d.fog = g.fog;
    d.q = g.q;
    return d;
}

bool texture_ready(const GeDrawStateKey& key) { return key.texture_enabled && dx12_texture_ready_for_draw(key); }

// The constants of a draw the CPU transformed: zero but for the identity texture scale, a list, a neutral colour
// scale and one draw.
GeDrawConstants neutral_constants() {
    GeDrawConstants c;
    c.texture_scale = {1, 1};
    c.prim_type = prim_list;
    c.color_scale = {1, 1, 1, 1};
    c.color_add = {};
    c.draw_id = 1;
    c.staged_count = 0;
    c.excess_count = 0;
    return c;
}

// The draw samples a guest framebuffer that has a render target.
bool samples_target(const GeDrawStateKey& key) {
    // The result goes into the batch, where same_draw_state uses it to keep such a draw out of any
    // merge.
    return key.texture_enabled && find_framebuffer_target(key.texture_address & target_mask) != nullptr;
}

// Every index names one of count vertices.
bool indices_below(std::span<const std::uint32_t> indices, std::uint64_t count) {
    // An empty span passes, so draws without indices go through the same check.
    return std::all_of(indices.begin(), indices.end(), [count](std::uint32_t i) { return i < count; });
}

// Appends n vertices (room already made) and returns the first of them.
Dx12Vertex* append_vertices(Dx12GeState& s, std::size_t n) {
    // The returned pointer is good only until the stream grows again, so callers fill the vertices
    // before appending any more.
    const std::size_t start = s.vertices.size();
    s.vertices.resize(start + n);
    return s.vertices.data() + start;
}

// The counters of a recorded hardware-transform draw of n vertices or indices.
void count_hardware_draw(Dx12GeStatus& st, const GeDrawStateKey& key, std::uint32_t draws, std::uint64_t n,
                         bool strip) {
    // Counted per submission and not per batch, so merging does not change the totals. draws can
    // exceed 1 while n is added just once.
    st.draws += draws;
    st.triangles += triangle_count(n, strip);
    st.vertices += n;
    st.hw_transform_draws += draws;
    if (key.texture_enabled && !texture_ready(key)) {
        st.no_texture_draws += draws;
    }
}

// Conditions 2 to 14 of a merge of n into p; the indexed rules come after.
bool same_draw_state(const Dx12DrawBatch& p, const Dx12DrawBatch& n) {
    // A draw that samples a render target stays in a batch of its own, whichever side of the merge
    // it is on.
    if (p.samples_target || n.samples_target) {
        return false;
    }
    if (p.indexed != n.indexed || p.packed != n.packed) {
        return false;
    }
    // A batch stores one start and one count, so the new vertices must begin exactly where the old
    // ones end: start 30 with 6 vertices needs a new start of 36. Widening to 64 bits keeps the
    // sum from wrapping round onto a false match.
    if (std::uint64_t{p.vertex_start} + p.vertex_count != n.vertex_start) {
        return false;
    }
    if (p.indexed && std::uint64_t{p.index_start} + p.index_count != n.index_start) {
        return false;
    }
    if ((p.key.framebuffer_address & target_mask) != (n.key.framebuffer_address & target_mask)) {
        return false;
    }
    if (p.hardware_transform != n.hardware_transform) {
        return false;
    }
    // Strips cannot be joined end to end: two strips of 4 vertices hold 4 triangles, but one strip
    // of 8 would draw 6, two of them bridging the gap.
    if (p.hardware_transform && (p.constants.prim_type != prim_list || n.constants.prim_type != prim_list)) {
        return false;
    }
    if (pipeline_state_bits(p.key) != pipeline_state_bits(n.key)) {
        return false;
    }
    if (p.key.texture_enabled != n.key.texture_enabled) {
        return false;
    }
    // Equal hashes are taken to mean the same texture. The test is skipped for untextured draws,
    // so leftover texture fields do not block the merge at this point.
    if (p.key.texture_enabled && dx12_texture_key_hash(p.key) != dx12_texture_key_hash(n.key)) {
        return false;
    }
    if (p.key.scissor_x1 != n.key.scissor_x1 || p.key.scissor_y1 != n.key.scissor_y1 ||
        p.key.scissor_x2 != n.key.scissor_x2 || p.key.scissor_y2 != n.key.scissor_y2) {
        return false;
    }
    // The fixed colour matters only when the blend uses it as a factor. Its top byte is ignored,
    // so 0xFF112233 and 0x00112233 match.
    if (blend_kind(p.key) == BlendKind::BlendFactor &&
        (p.key.blend_fixed_a & 0xFFFFFF) != (n.key.blend_fixed_a & 0xFFFFFF)) {
        return false;
    }
    // One flag serves both sides, because a differing texture_enabled was already refused above.
    const std::uint8_t texture_flag = p.key.texture_enabled ? 1 : 0;
    if (pixel_state_words(p.key, texture_flag) != pixel_state_words(n.key, texture_flag)) {
        return false;
    }
    if (p.key.mipmapped != n.key.mipmapped || p.key.mip_linear != n.key.mip_linear) {
        return false;
    }
    // CPU-transformed draws need no such comparison, since dx12_submit_triangles gives each of
    // them the same neutral constants.
    if (p.hardware_transform && !draw_transforms_equal(p.constants, n.constants)) {
        return false;
    }
    // The merged vertex count still has to fit the batch's 32-bit field.
    return std::uint64_t{p.vertex_count} + n.vertex_count <= u32_max;
}

// Merges n into p when the rules allow it.
bool merge_into(Dx12GeState& s, Dx12DrawBatch& p, const Dx12DrawBatch& n) {
    // Every refusal comes before the first write, so a rejected n keeps its own indices intact and
    // can be pushed as a separate batch.
    if (!same_draw_state(p, n)) {
        return false;
    }
    if (p.indexed) {
        // Besides keeping the merged index count within 32 bits, this confirms that the range of n
        // lies inside the stream before iterators are formed over it.
        if (std::uint64_t{p.index_count} + n.index_count > u32_max ||
            std::uint64_t{n.index_start} + n.index_count > s.indices.size()) {
            return false;
        }
        const auto first = s.indices.begin() + n.index_start;
        const auto last = first + n.index_count;
        // The largest index that can still take the shift by p.vertex_count without overflowing 32
        // bits. The whole range is scanned first, so the shift below is never left half done.
        const std::uint64_t highest = u32_max - p.vertex_count;
        if (std::any_of(first, last, [highest](std::uint32_t i) { return i > highest; })) {
            return false;
        }
        // Indices count from their batch's vertex_start, so those of n must be moved past the
        // vertices of p: with 24 vertices in p, 0, 1, 2 become 24, 25, 26. This has to happen
        // before p.vertex_count grows.
        for (auto it = first; it != last; ++it) {
            *it += p.vertex_count;
        }
        p.index_count += n.index_count;
    }
    p.vertex_count += n.vertex_count;
    // p keeps its own constants, draw_id included; the number of draws it stands for is carried by
    // draw_count alone.
    p.draw_count += n.draw_count;
    return true;
}

} // namespace

bool dx12_batch_merge_setting() { return orvix::env_default_on_unless_empty_or_off_word("ORVIX_DX12_BATCH_MERGE"); }

bool dx12_native_indexed_draw_setting() {
    return orvix::env_on_unless_empty_or_off_word("ORVIX_DX12_NATIVE_INDEXED_DRAW");
}

// The first call fixes the answer for the life of the process. dx12_batch_merge_setting evaluates
// the switch again on every call, so the two can differ if the environment changes later.
bool dx12_batch_merge_enabled() {
    static const bool on = dx12_batch_merge_setting();
    return on;
}

// Cached like the merge switch, which keeps one staging layout for the whole run. When off,
// indexed draws are expanded while staging: 4 vertices with 6 indices become 6 vertices and no
// indices.
bool dx12_native_indexed_draw_enabled() {
    static const bool on = dx12_native_indexed_draw_setting();
    return on;
}

// Decides whether one set of constants can serve two draws. draw_id, staged_count and excess_count
// are left out, so draws differing only in those still merge. A field added to the constants that
// affects the drawn result must be added here too, or a merged draw would use the wrong value.
bool draw_transforms_equal(const GeDrawConstants& a, const GeDrawConstants& b) {
    // std::array compares its floats with ==, so a NaN is never equal.
    return a.transform == b.transform && a.eye_depth_row == b.eye_depth_row && a.viewport_scale == b.viewport_scale &&
           a.viewport_center == b.viewport_center && a.screen_offset == b.screen_offset &&
           a.texture_scale == b.texture_scale && a.texture_offset == b.texture_offset && a.fog == b.fog &&
           a.color_scale == b.color_scale && a.color_add == b.color_add && a.clip_enabled == b.clip_enabled &&
           a.hw_cull == b.hw_cull && a.cull_direction == b.cull_direction && a.prim_type == b.prim_type &&
           a.lighting_folded == b.lighting_folded;
}

// Only the last batch is a candidate, which preserves the submission order. Callers reserve room
// for one batch before staging, so the push does not have to reallocate after data has been
// appended.
void dx12_record_batch(const Dx12DrawBatch& batch) {
    Dx12GeState& s = dx12_ge_state();
    if (!s.batches.empty() && dx12_batch_merge_enabled() && merge_into(s, s.batches.back(), batch)) {
        return;
    }
    s.batches.push_back(batch);
}

// Takes triangles that are already transformed. An empty or incomplete list is dropped silently,
// whereas lack of room or budget is counted in vertex_overflows.
void dx12_submit_triangles(const GeDrawStateKey& key, std::span<const GpuVertex> vertices) {
    Dx12GeState& s = dx12_ge_state();
    if (s.backend_mode != 1) {
        return;
    }
    const std::size_t count = vertices.size();
    if (count == 0 || count % 3 != 0) {
        return;
    }
    // The stream limit is tested before appending, so the old size fits the 32-bit vertex_start.
    // The budget comes before make_room, so an oversized draw never triggers an allocation.
    if (s.vertices.size() >= stream_limit || !fits_budget(s, count, 0, 0) || !make_room(s.vertices, count) ||
        !make_room(s.batches, 1)) {
        ++s.status.vertex_overflows;
        return;
    }
    const bool ready = texture_ready(key);
    const std::size_t vertex_start = s.vertices.size();
    Dx12Vertex* out = append_vertices(s, count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = dx12_vertex_of(vertices[i]);
    }
    // Turns texel coordinates into fractions of the texture: u = 64 on a width of 128 becomes 0.5.
    // A texture that is not ready, or has a zero dimension, keeps the original values, which also
    // avoids dividing by zero.
    if (ready && key.texture_width != 0 && key.texture_height != 0) {
        const float width = static_cast<float>(key.texture_width);
        const float height = static_cast<float>(key.texture_height);
        for (std::size_t i = 0; i < count; ++i) {
            out[i].uv[0] /= width;
            out[i].uv[1] /= height;
        }
    }

    dx12_record_batch(Dx12DrawBatch{
        .key = key,
        .vertex_start = static_cast<std::uint32_t>(vertex_start),
        .vertex_count = static_cast<std::uint32_t>(count),
        .index_start = 0,
        .index_count = 0,
        .indexed = false,
        .packed = false,
        .draw_count = 1,
        .samples_target = samples_target(key),
        .sampled_target_address = key.texture_address & target_mask,
        .hardware_transform = false,
        .constants = neutral_constants(),
    });

    // Counts one draw whether the batch was merged or pushed.
    s.status.draws += 1;
    s.status.triangles += count / 3;
    s.status.vertices += count;
    if (key.texture_enabled && !ready) {
        s.status.no_texture_draws += 1;
    }
}

void dx12_submit_native_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                             std::span<const GpuVertex> vertices, std::span<const std::uint32_t> indices) {
    Dx12GeState& s = dx12_ge_state();
    if (s.backend_mode != 1 || vertices.empty()) {
        return;
    }
    const bool has_indices = !indices.empty();
    const bool indexed = has_indices && dx12_native_indexed_draw_enabled();
    // n is the number of vertices the primitive assembly walks through, so the primitive check and
    // the counters use it even when fewer distinct vertices are staged.
    const std::uint64_t n = has_indices ? indices.size() : vertices.size();
    const bool strip = constants.prim_type == prim_strip;
    if (!primitive_count_ok(n, strip)) {
        return;
    }
    // Without native indexing each index yields its own vertex, so the room needed follows the
    // index count and the index stream gets nothing.
    const std::uint64_t appended_vertices = indexed ? vertices.size() : n;
    const std::uint64_t appended_indices = indexed ? indices.size() : 0;
    if (s.vertices.size() >= stream_limit || s.indices.size() >= stream_limit ||
        !fits_budget(s, appended_vertices, 0, appended_indices) || !make_room(s.vertices, appended_vertices) ||
        !make_room(s.indices, appended_indices) || !make_room(s.batches, 1)) {
        ++s.status.vertex_overflows;
        return;
    }
    // A bad index drops the draw before anything is appended, which leaves the streams as they were.
    if (!indices_below(indices, vertices.size())) {
        ++s.status.vertex_overflows;
        return;
    }
    const std::size_t vertex_start = s.vertices.size();
    const std::size_t index_start = s.indices.size();
    Dx12Vertex* out = append_vertices(s, appended_vertices);
    // Expands the indices into a plain vertex run. The earlier bounds check is what makes the
    // vertices[indices[k]] lookup valid.
    if (has_indices && !indexed) {
        for (std::size_t k = 0; k < indices.size(); ++k) {
            out[k] = dx12_vertex_of(vertices[indices[k]]);
        }
    } else {
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            out[k] = dx12_vertex_of(vertices[k]);
        }
        // Also reached by draws without indices; appended_indices is then 0 and the insert adds
        // nothing.
        s.indices.insert(s.indices.end(), indices.begin(), indices.begin() + appended_indices);
    }

    // draw_id doubles as the number of draws this submission stands for, and 0 is counted as one.
    const std::uint32_t draws = std::max<std::uint32_t>(1, constants.draw_id);
    dx12_record_batch(Dx12DrawBatch{
        .key = key,
        .vertex_start = static_cast<std::uint32_t>(vertex_start),
        .vertex_count = static_cast<std::uint32_t>(appended_vertices),
        .index_start = static_cast<std::uint32_t>(index_start),
        .index_count = static_cast<std::uint32_t>(appended_indices),
        .indexed = indexed,
        .packed = false,
        .draw_count = draws,
        .samples_target = samples_target(key),
        .sampled_target_address = key.texture_address & target_mask,
        .hardware_transform = true,
        .constants = constants,
    });

    count_hardware_draw(s.status, key, draws, n, strip);
}

// Stages raw packed records instead of converting them to Dx12Vertex. True means the draw was
// recorded; false means nothing was appended. Of the refusals, only those for budget, room or a
// bad index raise vertex_overflows.
bool dx12_submit_packed_0115_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                  std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                  std::span<const std::uint32_t> indices) {
    Dx12GeState& s = dx12_ge_state();
    if (s.backend_mode != 1) {
        return false;
    }
    const std::uint64_t c = vertex_count;
    // The byte count must match the vertex count exactly, which is what lets the copies below take
    // whole records without further length checks.
    if (c == 0 || bytes.size() != c * packed_vertex_0115_size) {
        return false;
    }
    const bool has_indices = !indices.empty();
    const bool indexed = has_indices && dx12_native_indexed_draw_enabled();
    const std::uint64_t h = has_indices ? indices.size() : c;
    const bool strip = constants.prim_type == prim_strip;
    if (!primitive_count_ok(h, strip)) {
        return false;
    }
    // vertex_start is derived by dividing the byte offset by the record size, so a stream ending
    // mid-record would round down to the wrong vertex. The limit is scaled to bytes so that the
    // quotient still fits 32 bits.
    if (s.packed_bytes.size() % packed_vertex_0115_size != 0 ||
        s.packed_bytes.size() >= packed_vertex_0115_size * stream_limit || s.indices.size() >= stream_limit) {
        return false;
    }
    // The input is copied unchanged when the index stream does the selecting or when there are no
    // indices; otherwise one record is gathered per index.
    const bool whole = indexed || !has_indices;
    const std::uint64_t appended_bytes = (whole ? c : indices.size()) * packed_vertex_0115_size;
    const std::uint64_t appended_indices = indexed ? indices.size() : 0;
    if (!fits_budget(s, 0, appended_bytes, appended_indices) || !make_room(s.packed_bytes, appended_bytes) ||
        !make_room(s.indices, appended_indices) || !make_room(s.batches, 1)) {
        ++s.status.vertex_overflows;
        return false;
    }
    if (!indices_below(indices, c)) {
        ++s.status.vertex_overflows;
        return false;
    }
    const std::size_t byte_start = s.packed_bytes.size();
    const std::size_t index_start = s.indices.size();
    if (whole) {
        s.packed_bytes.insert(s.packed_bytes.end(), bytes.begin(), bytes.end());
        s.indices.insert(s.indices.end(), indices.begin(), indices.begin() + appended_indices);
    } else {
        // Room was reserved above, so this resize does not reallocate. The loop then fills one
        // record per index, repeating any vertex that is named more than once.
        s.packed_bytes.resize(byte_start + appended_bytes);
        std::uint8_t* out = s.packed_bytes.data() + byte_start;
        for (const std::uint32_t i : indices) {
            std::memcpy(out, bytes.data() + std::size_t{i} * packed_vertex_0115_size, packed_vertex_0115_size);
            out += packed_vertex_0115_size;
        }
    }

    const std::uint32_t draws = std::max<std::uint32_t>(1, constants.draw_id);
    // For 4 records and 6 indices the batch holds 4 vertices and 6 indices with native indexing,
    // or 6 vertices and none after expansion. Without indices, h equals c, so the same expression
    // covers that case.
    dx12_record_batch(Dx12DrawBatch{
        .key = key,
        .vertex_start = static_cast<std::uint32_t>(byte_start / packed_vertex_0115_size),
        .vertex_count = static_cast<std::uint32_t>(indexed ? c : h),
        .index_start = static_cast<std::uint32_t>(index_start),
        .index_count = static_cast<std::uint32_t>(appended_indices),
        .indexed = indexed,
        .packed = true,
        .draw_count = draws,
        .samples_target = samples_target(key),
        .sampled_target_address = key.texture_address & target_mask,
        .hardware_transform = true,
        .constants = constants,
    });

    // Passes h and not the staged vertex count, so the statistics come out the same with native
    // indexing on or off.
    count_hardware_draw(s.status, key, draws, h, strip);
    return true;
}

} // namespace mox
