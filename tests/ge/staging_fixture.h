#pragma once

// Decode jobs over the vertex fixture's guest memory, filled as the GPU vertex submission fills them, and a fresh
// thread for tests of the per-thread caches.

#include "ge/decode_job.h"
#include "ge/vertex_staging.h"
#include "tests/ge/vertex_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

namespace mox::test {

// Runs body on a new thread, so that it starts with empty per-thread caches.
template <typename Body>
void on_fresh_thread(Body&& body) {
    std::thread thread(std::forward<Body>(body));
    thread.join();
}

class StagingFixture : public VertexFixture {
protected:
    StagingFixture() { set_identity_transforms(); }

    static GeVertexLayout layout_of(std::uint32_t word) {
        GeVertexLayout l;
        std::string error;
        EXPECT_TRUE(decode_vertex_type(word, l, error)) << error;
        return l;
    }

    // A non-indexed draw of count vertices at vertex_area, the registers and matrices as they stand.
    GeDecodeJob job_for(std::uint32_t word, std::uint32_t count, std::uint32_t prim_type = 3) {
        GeDecodeJob job;
        job.memory = &memory;
        job.registers = registers;
        job.matrices = matrices;
        job.layout = layout_of(word);
        job.vertex_address = vertex_area;
        job.decode_count = count;
        job.prim_type = prim_type;
        job.prim_count = count;
        job.contiguous = true;
        job.texmap_mode = registers.words[0xC0] & 3;
        if (job.texmap_mode == 3) {
            job.texmap_mode = 0;
        }
        job.key.prim_type = prim_type;
        job.key.vertex_count = count;
        job.key.vertex_type = word;
        return job;
    }

    // Stages the job's vertices (before any colour override); false with the staging's error.
    static bool stage(GeDecodeJob& job) {
        job.staged.clear();
        return stage_job_vertices(job);
    }

    // Stages the job and builds its triangle list; false with the staging's error.
    static bool run(GeDecodeJob& job) {
        job.staged.clear();
        job.expanded.clear();
        job.triangle_indices.clear();
        job.use_indices = true;
        if (!stage_job_vertices(job)) {
            return false;
        }
        build_triangle_list(job);
        return true;
    }
};

} // namespace mox::test
