/*
 * Routes triangle lists, strips and fans to the GPU, either as raw packed vertices or as a decode
 * job. The indices are first reduced to a VertexRange, which is one contiguous block of vertices
 * or a list of distinct ones with remapped indices. Next come the vertex pointer, the lighting
 * choice and the draw constants; the packed submission is tried before a job is filled. The job
 * then goes to the pool or is run and committed in place. The index lists live in per-thread
 * scratch, so helpers that read them must run after read_indices and before the lists are swapped
 * into the job.
 */
#include "ge/gpu_vertex_submission.h"

#include "dx12/ge_renderer.h"
#include "ge/decode_ring.h"
#include "ge/draw_constants.h"
#include "ge/draw_path_switches.h"
#include "ge/ge_phase_counters.h"
#include "ge/phase_timer.h"
#include "ge/realtime_speed_counters.h"
#include "ge/vertex_caches.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_math.h"
#include "ge/vertex_readers.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace mox {

namespace {

// Bytes per index, looked up by the layout's index format; 0 marks a draw without indices.
constexpr std::uint32_t index_sizes[4] = {0, 1, 2, 4};

// The thread's index scratch, cleared at each draw; the decode job swaps the first three for its own.
struct IndexScratch {
    std::vector<std::uint32_t> raw;
    std::vector<std::uint32_t> distinct;
    std::vector<std::uint32_t> remapped;
    std::vector<std::uint32_t> triangles;
};

// Clearing a vector keeps its capacity, so later draws on the thread can reuse the storage. Being
// per thread, it needs no lock.
thread_local IndexScratch scratch;

// How the draw's vertices are addressed.
struct VertexRange {
    bool indexed = false;
    // When true, the staged vertices are base to base + vertex_count - 1; when false,
    // scratch.distinct lists them.
    bool contiguous = true;
    // True while each index is one more than the last, starting from first. It keeps its default
    // for draws without indices.
    bool sequential = true;
    std::uint32_t base = 0;
    std::uint32_t first = 0;
    std::uint32_t vertex_count = 0;
};

// Stops the timer on every way out of a scope, early returns included. Copying is disabled because
// a copy would stop the same measurement a second time.
class ScopedPhaseTimer {
public:
    ScopedPhaseTimer(std::uint64_t* phase, std::atomic<std::uint64_t>* realtime) {
        start_phase_timer(timer_, phase, realtime);
    }
    ~ScopedPhaseTimer() { stop_phase_timer(timer_); }
    ScopedPhaseTimer(const ScopedPhaseTimer&) = delete;
    ScopedPhaseTimer& operator=(const ScopedPhaseTimer&) = delete;

private:
    GePhaseTimer timer_;
};

// Reads the draw's indices into scratch and decides between a contiguous range and a remapped set.
VertexRange read_indices(const orvix::GuestMemory& memory, const GeVertexLayout& layout, std::uint32_t index_address,
                         std::uint32_t count) {
    VertexRange r;
    const std::uint32_t size = index_sizes[layout.index_format];
    if (size == 0) {
        r.vertex_count = count;
        return r;
    }
    r.indexed = true;
    const GeIndexStream stream{&memory, memory.host_pointer(index_address, std::uint64_t{count} * size),
                               index_address, layout.index_format};
    std::vector<std::uint32_t>& raw = scratch.raw;
    raw.resize(count);
    std::uint32_t lo = 0xFFFFFFFFu;
    std::uint32_t hi = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t x = read_vertex_index(stream, j);
        raw[j] = x;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    r.first = raw[0];
    for (std::uint32_t j = 0; j < count && r.sequential; ++j) {
        // Compared in 64 bits so that first + j cannot wrap: index 0xFFFFFFFF followed by 0 does
        // not count as sequential.
        r.sequential = std::uint64_t{raw[j]} == std::uint64_t{r.first} + j;
    }
    const std::uint64_t span = std::uint64_t{hi} - lo;
    const std::uint64_t limit = std::max<std::uint64_t>(64, 2 * std::uint64_t{count});
    // A range may stage unused vertices, up to twice the index count or 64, whichever is larger,
    // and never more than 65536. Six indices between 10 and 70 span 61 vertices and stay
    // contiguous with base 10; six between 0 and 500 would need 501 and take the remapped route.
    if (span < 0x10000 && span + 1 <= limit) {
        r.base = lo;
        r.vertex_count = static_cast<std::uint32_t>(span + 1);
        return r;
    }

    r.contiguous = false;
    // The hash is of the index values themselves, so the remap stored for this address is looked
    // up by content as well as by place, format and count.
    const std::uint64_t h = index_list_hash(raw);
    std::vector<std::uint32_t>& distinct = scratch.distinct;
    std::vector<std::uint32_t>& remapped = scratch.remapped;
    if (!lookup_index_remap(index_address, layout.index_format, count, h, distinct, remapped)) {
        // Raw indices 900, 5, 900, 70000 become the distinct list 5, 900, 70000 and the remapped
        // list 1, 0, 1, 2. The binary search depends on the list being sorted and always finds its
        // value, since each one came from raw.
        distinct.assign(raw.begin(), raw.end());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        remapped.resize(count);
        for (std::uint32_t j = 0; j < count; ++j) {
            remapped[j] = static_cast<std::uint32_t>(
                std::lower_bound(distinct.begin(), distinct.end(), raw[j]) - distinct.begin());
        }
        store_index_remap(index_address, layout.index_format, count, h, distinct, remapped);
    }
    r.vertex_count = static_cast<std::uint32_t>(distinct.size());
    return r;
}

// The index of vertex j of the draw among the vertices it stages.
std::uint32_t local_index(const VertexRange& r, std::uint32_t j) {
    if (!r.indexed) {
        return j;
    }
    return r.contiguous ? scratch.raw[j] - r.base : scratch.remapped[j];
}

// The packed draw's index list: whole triples of a list, every index of a strip, (0, j - 1, j) of a fan.
void build_packed_indices(const VertexRange& r, std::uint32_t type, std::uint32_t count,
                          std::vector<std::uint32_t>& out) {
    out.clear();
    switch (type) {
    case 3:
        // Writing the bound as j + 2 < count drops an incomplete last triple and avoids the wrap
        // that count - 2 would give for small counts. Seven vertices make two triangles.
        for (std::uint32_t j = 0; j + 2 < count; j += 3) {
            out.push_back(local_index(r, j));
            out.push_back(local_index(r, j + 1));
            out.push_back(local_index(r, j + 2));
        }
        break;
    case 4:
        for (std::uint32_t j = 0; j < count; ++j) {
            out.push_back(local_index(r, j));
        }
        break;
    default:
        // A fan becomes separate triangles that share vertex 0: five vertices give (0, 1, 2), (0,
        // 2, 3) and (0, 3, 4).
        for (std::uint32_t j = 2; j < count; ++j) {
            out.push_back(local_index(r, 0));
            out.push_back(local_index(r, j - 1));
            out.push_back(local_index(r, j));
        }
        break;
    }
}

// A packed list or strip that uses its vertices in order needs no index list.
bool packed_draw_is_direct(const VertexRange& r, std::uint32_t type, std::uint32_t count) {
    if (!direct_nonindexed_draw_enabled() || (type != 3 && type != 4) || r.vertex_count != count) {
        return false;
    }
    // A list with one or two vertices left over goes through build_packed_indices, which drops
    // them.
    if (type == 3 && count % 3 != 0) {
        return false;
    }
    // Sequential indices alone are not enough: the first must also be the base, so that staged
    // vertex 0 is the one the draw begins with.
    return !r.indexed || (r.contiguous && r.sequential && r.first == r.base);
}

// Every vertex a draw stages lies in guest memory.
bool vertices_readable(const orvix::GuestMemory& memory, const VertexRange& r, const std::uint8_t* vertex_data,
                       std::uint32_t vertex_address, std::uint32_t vertex_size) {
    // The caller asked for a pointer to the whole block at once, so a non-null pointer covers the
    // range; distinct vertices have to be checked one by one.
    if (r.contiguous) {
        return vertex_data != nullptr;
    }
    for (const std::uint32_t index : scratch.distinct) {
        // The product is formed in 64 bits, so a large index shows up as an address above 32 bits
        // and is refused instead of wrapping to a low one.
        const std::uint64_t address = std::uint64_t{index} * vertex_size + vertex_address;
        if (address > 0xFFFFFFFFu || !memory.is_valid_range(static_cast<std::uint32_t>(address), vertex_size)) {
            return false;
        }
    }
    return true;
}

// The shared normal of a packed lit draw: world (0, 0, 1), reversed by register 0x51 bit 0, normalised.
Vec3 fixed_normal(const GeRegisterFile& registers, const GeMatrixState& matrices) {
    const MatrixWords world = matrix_words_at(matrices, GeMatrixState::world);
    Vec3 n = transform_direction(world, Vec3{0, 0, 1});
    if ((registers.words[0x51] & 1) != 0) {
        n = Vec3{-n.x, -n.y, -n.z};
    }
    return normalized(n);
}

} // namespace

bool takes_gpu_vertex_submission(const GpuVertexRouteInputs& in) {
    return in.skip_software_raster && in.native && in.hw_transform && in.prim_type >= 3 && in.prim_type <= 5 &&
           !in.through && !in.clear_mode && (!in.lighting || (in.hw_lit && in.morph_count == 1)) &&
           in.has_position;
}

bool submit_gpu_vertices(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                         const GeMatrixState& matrices, const GeDrawStateKey& key, const GeVertexLayout& layout,
                         std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                         bool render_diag, std::string& error) {
    const std::uint32_t count = prim_word & 0xFFFF;
    // The count is in bits 0-15 and the type in bits 16-18: 0x00040006 is a strip (4) of 6
    // vertices.
    const std::uint32_t type = (prim_word >> 16) & 7;
    const bool lighting = (registers.words[0x17] & 1) != 0;
    // Mode 3 is treated as mode 0.
    const std::uint32_t texmap_mode = (registers.words[0xC0] & 3) == 3 ? 0 : registers.words[0xC0] & 3;
    const bool debug_colors = force_white_vertex_enabled() || geometry_debug_colors_enabled();
    scratch.raw.clear();
    scratch.distinct.clear();
    scratch.remapped.clear();
    scratch.triangles.clear();

    GeLightBlock lights{};
    if (lighting) {
        lights = build_light_block(has_vertex_color(layout), registers);
    }

    VertexRange range;
    {
        ScopedPhaseTimer timer(&ge_phase_counters.vertex_decode_ns, &realtime_speed_accumulators.vertex_decode_ns);
        range = read_indices(memory, layout, index_address, count);
    }

    const std::uint32_t vertex_size = layout.vertex_size;
    const std::uint8_t* vertex_data = nullptr;
    if (range.contiguous && range.vertex_count != 0) {
        const std::uint64_t start = std::uint64_t{range.base} * vertex_size + vertex_address;
        // A start beyond the 32-bit address space leaves vertex_data null, which rules out both
        // the packed route and the pool.
        if (start <= 0xFFFFFFFFu) {
            vertex_data = memory.host_pointer(static_cast<std::uint32_t>(start),
                                              std::uint64_t{range.vertex_count} * vertex_size);
        }
    }

    const bool packed_layout = layout.vertex_type == 0x115 && !layout.through && layout.morph_count == 1 &&
                               layout.weight_format == 0 && layout.normal_format == 0 && texmap_mode == 0 &&
                               vertex_size == 10;
    // Null whenever the layout differs, the vertices are not contiguous or they have no host
    // pointer, so later tests of this one pointer cover all three. The layout test fixes the
    // vertex size at 10, which the byte count below relies on.
    const std::uint8_t* packed_source = packed_layout ? vertex_data : nullptr;
    const std::uint64_t packed_bytes = std::uint64_t{range.vertex_count} * 10;

    const GeDrawStateKey batch = draw_batch_state(key);
    const bool texture_available = batch.texture_enabled && ge_renderer().texture_ready_for_draw(batch);

    bool normal_valid = false;
    Vec3 normal{0, 0, 1};
    bool folded = false;
    Rgba scale;
    Rgba add;
    // This layout carries no normals, so one normal serves the whole draw and its directional
    // lighting may reduce to a single colour scale and offset.
    if (packed_source != nullptr && lighting) {
        normal = fixed_normal(registers, matrices);
        normal_valid = true;
        // Folding is tried only when no debug colour or missing-texture tint applies, the same
        // condition the packed submission tests below.
        if (!debug_colors && (!batch.texture_enabled || texture_available)) {
            Vec3 n = normal;
            folded = fold_directional_lighting(lights, n, scale, add);
        }
    }
    // A folded draw carries its lighting in the constants, so it counts as unlit from here on,
    // which opens the packed route and the vertex cache to it.
    const bool cpu_lighting = lighting && !folded;

    GeDrawConstants constants;
    build_draw_constants(constants, registers, matrices, cpu_lighting, texmap_mode == 1 || texmap_mode == 2);
    // Fans are drawn as lists, because their indices are expanded into separate triangles. The job
    // keeps the original type in its own prim_type.
    constants.prim_type = type == 5 ? 3 : type;
    if (folded) {
        constants.lighting_folded = true;
        constants.color_scale = {scale.r, scale.g, scale.b, scale.a};
        constants.color_add = {add.r, add.g, add.b, add.a};
    }
    constants.staged_count = range.vertex_count;
    // Compared before subtracting because the values are unsigned: 6 indices over 4 vertices give
    // 2, while 6 over 61 give 0 instead of wrapping.
    constants.excess_count = range.vertex_count < count ? count - range.vertex_count : 0;

    const bool gouraud = (registers.words[0x50] & 1) != 0;
    if (!cpu_lighting && gouraud && packed_source != nullptr && packed_0115_enabled() && !debug_colors &&
        (!batch.texture_enabled || texture_available)) {
        std::vector<std::uint32_t>& indices = scratch.triangles;
        // For a direct draw the index list stays empty, and the renderer receives it that way.
        if (!packed_draw_is_direct(range, type, count)) {
            build_packed_indices(range, type, count, indices);
        }
        // Draws still waiting in the ring come first.
        if (decode_jobs_pending()) {
            drain_all_decode_jobs();
        }
        // A false result is not an error: the draw continues below as an ordinary decode job.
        if (ge_renderer().submit_packed_0115_draw(batch, constants,
                                                  std::span<const std::uint8_t>(packed_source, packed_bytes),
                                                  range.vertex_count, indices)) {
            return true;
        }
        indices.clear();
    }

    ensure_vertex_decode_pool();
    // A job on the pool cannot report a failure through this call, so a draw with unreadable
    // vertices is run in place, where its error reaches the caller.
    const bool run_async = !render_diag && vertex_decode_workers() > 0 && !ge_phase_diag_enabled() &&
                           vertices_readable(memory, range, vertex_data, vertex_address, vertex_size);
    GeDecodeJob* slot = nullptr;
    if (run_async) {
        slot = &acquire_decode_job();
    } else {
        // Jobs already in the ring are finished first, so this draw is not committed ahead of
        // earlier ones.
        drain_all_decode_jobs();
        slot = &in_place_decode_job();
    }
    GeDecodeJob& job = *slot;

    // Reset for every draw, since those that skip the cache lookup below must not carry a key or
    // hit left from an earlier use of the job.
    job.cache_key = VertexCacheKey{};
    job.cache_hit = false;
    if (!cpu_lighting && layout.weight_format == 0 && layout.morph_count <= 1 && texmap_mode == 0) {
        // The key is built from scratch.distinct, so this has to come before the swaps below hand
        // that list to the job.
        build_vertex_cache_key(job.cache_key, memory, vertex_address, range.base, range.contiguous, vertex_data,
                               std::uint64_t{range.vertex_count} * vertex_size, scratch.distinct, layout,
                               range.vertex_count, registers);
        job.cache_hit = lookup_vertex_cache(job.cache_key, job.staged);
        if (job.cache_hit && realtime_speed_diag_enabled()) {
            realtime_speed_accumulators.vertex_cache_hits.fetch_add(range.vertex_count, std::memory_order_relaxed);
        }
    }

    // The job keeps the address of the memory object, which must therefore outlive a published
    // job.
    job.memory = &memory;
    job.registers = registers;
    job.matrices = matrices;
    job.layout = layout;
    job.light_block = lights;
    job.key = batch;
    job.draw_constants = constants;
    // Swapping hands over the lists without copying their elements, and the job's former vectors
    // come back as scratch for the next draw to clear. From here on, local_index and
    // vertices_readable would read the wrong lists.
    std::swap(job.unique_indices, scratch.distinct);
    std::swap(job.raw_indices, scratch.raw);
    std::swap(job.remapped_indices, scratch.remapped);
    job.packed_source = packed_source;
    job.vertex_data = vertex_data;
    job.fixed_normal = {normal.x, normal.y, normal.z};
    job.fixed_normal_valid = normal_valid;
    job.decode_count = range.vertex_count;
    job.vertex_address = vertex_address;
    job.base_index = range.base;
    job.texmap_mode = texmap_mode;
    job.prim_type = type;
    job.prim_count = count;
    job.cpu_lighting = cpu_lighting;
    job.contiguous = range.contiguous;
    job.indexed_draw = range.indexed;
    job.flat = !gouraud;
    job.texture_available = texture_available;
    job.failed = false;
    job.error.clear();

    if (run_async) {
        // Publishing comes after every field is set, because a worker may pick the job up from
        // this point on.
        publish_decode_job(registers.words[0x9C] & 0x1FFFF0);
        ScopedPhaseTimer timer(&ge_phase_counters.draw_submit_ns, &realtime_speed_accumulators.draw_submit_ns);
        // The return below is true whatever becomes of the decode; error is set only on the
        // in-place route.
        drain_decode_jobs(false);
        return true;
    }
    bool staged = false;
    {
        ScopedPhaseTimer timer(&ge_phase_counters.vertex_decode_ns, &realtime_speed_accumulators.vertex_decode_ns);
        staged = run_decode_job(job);
    }
    // A failed decode returns before the commit, so nothing of this draw is submitted, and the
    // job's message is passed to the caller.
    if (!staged) {
        error = job.error;
        return false;
    }
    // Timed apart from the decode above, so decoding and submission go to separate counters.
    ScopedPhaseTimer timer(&ge_phase_counters.draw_submit_ns, &realtime_speed_accumulators.draw_submit_ns);
    commit_decode_job(job);
    return true;
}

} // namespace mox
