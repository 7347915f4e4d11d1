/*
 * The two steps the decode ring performs on a job. Running may happen on a worker and leaves its
 * results in the job; committing happens in publishing order and is where the vertex cache and the
 * renderer are updated.
 */
#include "dx12/ge_renderer.h"
#include "ge/decode_ring.h"
#include "ge/realtime_speed_counters.h"
#include "ge/vertex_caches.h"
#include "ge/vertex_staging.h"

namespace mox {

bool run_decode_job(GeDecodeJob& job) {
    // Jobs are reused, so the last draw's results must go. staged is kept, because on a cache hit
    // it is drawn without being staged again.
    job.cache_copy.clear();
    job.expanded.clear();
    job.triangle_indices.clear();
    job.use_indices = true;
    if (!job.cache_hit) {
        if (!stage_job_vertices(job)) {
            return false;
        }
        if (job.cache_key.valid) {
            job.cache_copy.assign(job.staged.begin(), job.staged.end());
        }
        if (realtime_speed_diag_enabled()) {
            realtime_speed_accumulators.vertices_staged.fetch_add(job.decode_count, std::memory_order_relaxed);
        }
    }
    build_triangle_list(job);
    return true;
}

void commit_decode_job(GeDecodeJob& job) {
    if (job.failed) {
        return;
    }
    if (!job.cache_hit && job.cache_key.valid && job.cache_copy.size() == job.cache_key.vertex_count) {
        store_vertex_cache(job.cache_key, job.cache_copy);
    }
    if (job.use_indices) {
        GeDrawConstants triangles = job.draw_constants;
        // The indices built form a plain triangle list, whatever the draw's own primitive was.
        triangles.prim_type = 3;
        ge_renderer().submit_native_draw(job.key, triangles, job.flat ? job.expanded : job.staged,
                                         job.triangle_indices);
    } else {
        ge_renderer().submit_native_draw(job.key, job.draw_constants, job.staged, {});
    }
}

} // namespace mox
