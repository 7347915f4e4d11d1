/*
 * Software draws are gathered here as set-up triangles in one process-wide store and rasterised
 * together, split into bands of rows over the raster pool. A draw passed to defer_raster_batch is
 * appended, after a flush if it would pass a limit, uses another memory object or depends on what
 * the store still has to write. The flush walks the batches in submission order inside each band,
 * so overlapping draws keep their order without locks on pixels. With deferral off, the store is
 * emptied first and the draw is rasterised at once. The store has no lock of its own, so calls
 * that touch it must not overlap.
 */
#include "ge/deferred_batches.h"

#include "base/env_switch.h"
#include "base/steady_clock.h"
#include "ge/decode_ring.h"
#include "ge/ge_phase_counters.h"
#include "ge/raster_pool.h"

#include <algorithm>

namespace mox {

namespace {

// Bytes of one guest-memory region that a buffer covers: EDRAM (its mirrors folded) or RAM.
struct ByteRange {
    int region = -1; // -1: neither
    std::uint64_t begin = 0, end = 0;
    bool operator==(const ByteRange&) const = default;
};

// Addresses are masked first, so mirrors of one EDRAM byte compare equal. A range that ends
// exactly at the EDRAM size is kept as it is; one byte more returns the whole region, which may
// report too much overlap but never too little. An address in neither region gives region -1,
// which overlaps nothing.
ByteRange physical_range(std::uint32_t address, std::uint64_t length) {
    address &= orvix::guest_address_mask;
    if (address >= orvix::edram_base && address < orvix::edram_window_end) {
        const std::uint64_t begin = address & (orvix::edram_size - 1);
        if (begin + length > orvix::edram_size) {
            return {0, 0, orvix::edram_size}; // wraps into the next mirror
        }
        return {0, begin, begin + length};
    }
    if (address >= orvix::ram_base) {
        const std::uint64_t begin = address - orvix::ram_base;
        return {1, begin, begin + length};
    }
    return {};
}

// Ranges are half open: [0, 16) and [16, 32) in one region do not overlap, while [0, 17) and [16,
// 32) do.
bool overlaps(const ByteRange& a, const ByteRange& b) {
    return a.region >= 0 && a.region == b.region && a.begin < b.end && b.begin < a.end;
}

// A buffer a pending batch writes: its bytes and how rows map onto them.
struct WriteTarget {
    ByteRange bytes;
    bool depth = false;
    std::uint32_t address = 0;
    std::uint32_t stride = 0;
    std::uint32_t bytes_per_pixel = 0;
    bool operator==(const WriteTarget&) const = default;
};

struct DrawTargets {
    WriteTarget color;
    std::optional<WriteTarget> depth;
};

// Rows are counted from row 0 down to the inclusive scissor bottom, whatever the scissor top is,
// so the range can be larger than what the draw touches. With scissor_y1 = 271, a stride of 512
// and 4 bytes per pixel it spans 512 * 4 * 272 = 557056 bytes. The product is taken in 64 bits so
// that it cannot wrap before physical_range sees it.
DrawTargets targets_of(const GeRasterContext& c) {
    const std::uint64_t rows = static_cast<std::uint64_t>(std::max(c.scissor_y1, 0)) + 1;
    DrawTargets t;
    t.color = {physical_range(c.framebuffer_address, std::uint64_t{c.framebuffer_stride} * c.bytes_per_pixel * rows),
               false, c.framebuffer_address, c.framebuffer_stride, c.bytes_per_pixel};
    // A zero depth stride means no depth target. Otherwise depth takes 2 bytes per pixel: 272 rows
    // with both strides at 512 give (271 * 512 + 512) * 2 = 278528 bytes.
    if (c.depth_stride != 0) {
        // Columns reach up to the colour stride, past the depth stride on the last row.
        const std::uint64_t extent = ((rows - 1) * c.depth_stride + std::max(c.depth_stride, c.framebuffer_stride)) * 2;
        t.depth = WriteTarget{physical_range(c.depth_address, extent), true, c.depth_address, c.depth_stride, 2};
    }
    return t;
}

struct DeferredStore {
    std::vector<GeRasterBatch> batches;
    std::vector<GeRasterTriangle> triangles;
    std::vector<WriteTarget> targets; // distinct buffers the batches write
    std::int32_t band_y0 = 0, band_y1 = 0;
    orvix::GuestMemory* memory = nullptr;
};

DeferredStore& store() {
    static DeferredStore s;
    return s;
}

// The environment is read on the first call and the answer kept, so deferral cannot change between
// draws of one run.
bool defer_setting() {
    static const bool on = read_raster_defer_setting();
    return on;
}

// True when drawing with context now would read what the store still has to write, or write bytes that a pending
// batch writes with another row layout: the store must be drawn first.
bool depends_on_store(const DeferredStore& s, const GeRasterContext& context) {
    if (s.targets.empty()) {
        return false;
    }
    // Texels and palette are read while rasterising, so a pending write to either must land first.
    // Clear mode skips this test, and an untextured draw has nothing to look up.
    if (context.textured && !context.clear_mode) {
        const ByteRange texels = physical_range(context.texture.texture_address, texture_level_extent(context.texture));
        const ByteRange clut = physical_range(context.texture.clut_address, clut_view_bytes);
        for (const WriteTarget& t : s.targets) {
            if (overlaps(texels, t.bytes) || overlaps(clut, t.bytes)) {
                return true;
            }
        }
    }
    const DrawTargets mine = targets_of(context);
    for (const WriteTarget& t : s.targets) {
        for (const WriteTarget* m : {&mine.color, mine.depth ? &*mine.depth : nullptr}) {
            if (m == nullptr || !overlaps(m->bytes, t.bytes)) {
                continue;
            }
            // With the same layout, a given row covers the same bytes in both draws and falls in
            // the same band, where one task draws the batches in order. With another layout that
            // breaks: at one address and 4 bytes per pixel, row 2 of a 256-pixel stride starts at
            // byte 2048, which is row 1 of a 512-pixel stride, and two workers could write it in
            // either order. Differing byte ranges alone, as from another scissor height, do not
            // force a flush.
            if (m->depth != t.depth || m->address != t.address || m->stride != t.stride ||
                m->bytes_per_pixel != t.bytes_per_pixel) {
                return true;
            }
        }
    }
    return false;
}

// Duplicates are dropped because depends_on_store scans this list for each new draw. Equality
// includes the byte range, so one buffer drawn with two scissor heights takes two entries.
void remember_targets(DeferredStore& s, const GeRasterContext& context) {
    const DrawTargets mine = targets_of(context);
    for (const WriteTarget* m : {&mine.color, mine.depth ? &*mine.depth : nullptr}) {
        if (m != nullptr && std::find(s.targets.begin(), s.targets.end(), *m) == s.targets.end()) {
            s.targets.push_back(*m);
        }
    }
}

// The pointers borrow from the caller, so the job and what it points at must outlive the row
// tasks. The same holds for the other job structs here.
struct TrianglesJob {
    orvix::GuestMemory* memory;
    const std::vector<GeRasterTriangle>* triangles;
    const GeRasterContext* context;
    GeRasterStatsBlocks* stats;
};

// Band and triangle rows are inclusive at both ends. The worker index picks a stats block of its
// own, which lets tasks count pixels without atomics.
void triangles_task(void* p, int worker, std::int32_t first, std::int32_t last) {
    const auto& job = *static_cast<TrianglesJob*>(p);
    for (const GeRasterTriangle& t : *job.triangles) {
        if (t.y1 >= first && t.y0 <= last) {
            rasterize_triangle_band(*job.memory, *job.context, t, first, last, (*job.stats)[worker]);
        }
    }
}

struct FlushJob {
    DeferredStore* store;
    GeRasterStatsBlocks* stats;
};

void flush_task(void* p, int worker, std::int32_t first, std::int32_t last) {
    const auto& job = *static_cast<FlushJob*>(p);
    DeferredStore& s = *job.store;
    GeRasterStats& stats = (*job.stats)[worker];
    // Batches form the outer loop in stored order, so within a band a later draw always comes
    // after an earlier one. Reordering them would change blending and depth results.
    for (const GeRasterBatch& b : s.batches) {
        const GeRasterTriangle* t = s.triangles.data() + b.first_triangle;
        for (std::uint64_t i = 0; i < b.triangle_count; ++i, ++t) {
            if (t->y1 >= first && t->y0 <= last) {
                // Rows are clipped to the band: a triangle on rows 10 to 20 in the band 16 to 31
                // is drawn here for rows 16 to 20, and the neighbouring band draws the rest.
                rasterize_triangle_band(*s.memory, b.context, *t, std::max(first, t->y0), std::min(last, t->y1), stats);
            }
        }
    }
}

void add_pixel_counters(const GeRasterStatsBlocks& blocks, GeRasterStats& stats) {
    for (const GeRasterStats& b : blocks) {
        stats.pixels_tested += b.pixels_tested;
        stats.pixels_written += b.pixels_written;
    }
}

struct RectangleJob {
    const RectangleRowsJob* job;
    GeRasterStatsBlocks* stats;
};

void rectangle_task(void* p, int worker, std::int32_t first, std::int32_t last) {
    const auto& job = *static_cast<RectangleJob*>(p);
    rasterize_rectangle_rows(*job.job, first, last, (*job.stats)[worker]);
}

struct FillJob {
    const RectangleFillJob* job;
    GeRasterStatsBlocks* stats;
};

void fill_task(void* p, int worker, std::int32_t first, std::int32_t last) {
    const auto& job = *static_cast<FillJob*>(p);
    fill_rectangle_rows(*job.job, first, last, (*job.stats)[worker]);
}

} // namespace

// The 9-digit limit keeps std::stoull within range, so it cannot throw. "16777216" is accepted as
// the upper bound, while "16777217", "+5" and "-1" give 2048. "0" is valid and lets the smallest
// draw meet the pixel threshold.
std::uint64_t parse_raster_parallel_pixels(const std::optional<std::string>& value) {
    constexpr std::uint64_t fallback = 2048;
    if (!value || value->empty() || value->size() > 9 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fallback;
    }
    const std::uint64_t n = std::stoull(*value);
    return n > 0x1000000 ? fallback : n;
}

std::uint64_t raster_parallel_pixels_setting() {
    static const std::uint64_t pixels = parse_raster_parallel_pixels(orvix::env_value("ORVIX_RASTER_PARALLEL_PIXELS"));
    return pixels;
}

bool read_raster_defer_setting() { return !orvix::env_present("MOX_GE_NO_DEFER"); }

void rasterize_triangles_parallel(orvix::GuestMemory& memory, const std::vector<GeRasterTriangle>& triangles,
                                  std::int32_t y0, std::int32_t y1, const GeRasterContext& context,
                                  GeRasterStatsBlocks& stats) {
    TrianglesJob job{&memory, &triangles, &context, &stats};
    run_raster_rows(y0, y1, raster_max_threads, triangles_task, &job);
}

void flush_deferred_batches() {
    DeferredStore& s = store();
    if (!s.triangles.empty()) {
        start_raster_pool();
        const std::int64_t start = ge_phase_diag_enabled() ? orvix::steady_clock_now_ns() : 0;
        GeRasterStatsBlocks stats{};
        FlushJob job{&s, &stats};
        // A single row or a single thread gains nothing from splitting, so the task runs here as
        // worker 0.
        if (raster_thread_count() > 1 && s.band_y0 < s.band_y1) {
            run_raster_rows(s.band_y0, s.band_y1, raster_max_threads, flush_task, &job);
        } else {
            flush_task(&job, 0, s.band_y0, s.band_y1);
        }
        if (ge_phase_diag_enabled()) {
            add_pixel_loop_time(start);
        }
    }
    // Clearing keeps the vectors' capacity for the next list. The targets must go with the
    // batches, or later draws would flush for writes already done.
    s.batches.clear();
    s.triangles.clear();
    s.targets.clear();
    s.memory = nullptr;
}

std::size_t deferred_triangle_count() { return store().triangles.size(); }
std::size_t deferred_batch_count() { return store().batches.size(); }

void defer_raster_batch(orvix::GuestMemory& memory, const GeRegisterFile& registers, const GeRasterContext& context,
                        const std::vector<GeRasterTriangle>& triangles, GeRasterStats& stats) {
    // The empty check must stay ahead of the front() calls below. A draw whose software raster is
    // skipped is neither counted nor stored.
    if (triangles.empty() || skip_software_raster_for_draw(registers)) {
        return;
    }
    if (ge_phase_diag_enabled()) {
        ge_phase_counters.triangles += triangles.size();
    }
    if (defer_setting()) {
        DeferredStore& s = store();
        // The sum is tested before storing: 262000 held plus 200 new passes 262144 and flushes
        // first. One draw above the limit is still stored whole, into the emptied store. A null
        // memory after a flush also takes this branch, at little cost.
        if (s.memory != &memory || s.triangles.size() + triangles.size() > deferred_triangle_limit ||
            s.batches.size() >= deferred_batch_limit || depends_on_store(s, context)) {
            flush_deferred_batches();
        }
        // The band left from the last flush is stale, so it restarts from this draw before min and
        // max widen it.
        if (s.triangles.empty()) {
            s.band_y0 = triangles.front().y0;
            s.band_y1 = triangles.front().y1;
        }
        s.memory = &memory;
        GeRasterBatch& batch = s.batches.emplace_back();
        // Registers and context are held by value, since later list commands may change the
        // originals before the flush.
        batch.registers = registers;
        batch.context = context;
        // The start index must be taken before this draw's triangles are appended.
        batch.first_triangle = s.triangles.size();
        batch.triangle_count = triangles.size();
        for (const GeRasterTriangle& t : triangles) {
            s.triangles.push_back(t);
            s.band_y0 = std::min(s.band_y0, t.y0);
            s.band_y1 = std::max(s.band_y1, t.y1);
        }
        remember_targets(s, context);
        return;
    }
    // Drawn now: anything still stored comes first.
    flush_deferred_batches();
    std::uint64_t pixels = 0;
    std::int32_t y0 = triangles.front().y0;
    std::int32_t y1 = triangles.front().y1;
    for (const GeRasterTriangle& t : triangles) {
        // Bounding boxes stand in for covered pixels, with inclusive edges: x 10 to 19 and y 0 to
        // 9 count as 100. Overlapping boxes are counted twice, which is enough for choosing
        // between pool and direct drawing.
        pixels += std::uint64_t(t.y1 - t.y0 + 1) * std::uint64_t(t.x1 - t.x0 + 1);
        y0 = std::min(y0, t.y0);
        y1 = std::max(y1, t.y1);
    }
    start_raster_pool();
    const std::int64_t start = ge_phase_diag_enabled() ? orvix::steady_clock_now_ns() : 0;
    if (pixels >= raster_parallel_pixels_setting() && raster_thread_count() > 1 && y0 < y1) {
        GeRasterStatsBlocks blocks{};
        rasterize_triangles_parallel(memory, triangles, y0, y1, context, blocks);
        add_pixel_counters(blocks, stats);
    } else {
        for (const GeRasterTriangle& t : triangles) {
            rasterize_triangle_band(memory, context, t, t.y0, t.y1, stats);
        }
    }
    if (ge_phase_diag_enabled()) {
        add_pixel_loop_time(start);
    }
}

// Decode jobs are committed before the store is flushed, so a batch that a commit adds would still
// be drawn by this call.
void ge_flush_pending_work() {
    ensure_vertex_decode_pool();
    drain_all_decode_jobs();
    flush_deferred_batches();
}

// Unlike the fill below, this has no pixel threshold and hands the rows to run_raster_rows
// whatever their number.
void rasterize_rectangle_parallel(const RectangleRowsJob& job, std::int32_t first_row, std::int32_t last_row,
                                  GeRasterStats& stats) {
    start_raster_pool();
    GeRasterStatsBlocks blocks{};
    RectangleJob task{&job, &blocks};
    run_raster_rows(first_row, last_row, raster_max_threads, rectangle_task, &task);
    add_pixel_counters(blocks, stats);
}

void fill_rectangle_parallel(const RectangleFillJob& job, std::uint64_t pixel_count, std::int32_t first_row,
                             std::int32_t last_row, GeRasterStats& stats) {
    start_raster_pool();
    // Small fills stay on this thread, where the counters go straight into stats and no blocks
    // need summing.
    if (pixel_count < raster_parallel_pixels_setting() || raster_thread_count() < 2) {
        fill_rectangle_rows(job, first_row, last_row, stats);
        return;
    }
    GeRasterStatsBlocks blocks{};
    FillJob task{&job, &blocks};
    run_raster_rows(first_row, last_row, raster_max_threads, fill_task, &task);
    add_pixel_counters(blocks, stats);
}

} // namespace mox
