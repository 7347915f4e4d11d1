// A decode job of the GPU path over a guest-chosen layout, registers, matrices, indices and vertex bytes, filled as
// the GPU vertex submission fills it: staged, keyed for the vertex cache and turned into a triangle list. Nothing
// may throw or read outside guest memory; staging succeeds exactly when every vertex it reads from guest memory lies
// there (a carried host view always succeeds), a failure says the path's text, every triangle refers to a vertex
// of its list, and a stored entry comes back as staged.
//
// Input: bytes 0-2 the vertex type (24 bits; the through bit is dropped, as through draws never stage); byte 3 the
// place (bits 0-1), a host view of contiguous vertices (bit 2), the packed source (bit 3), CPU lighting (bit 4),
// flat (bit 5), indexed (bit 6) and a texture that is missing (bit 7); byte 4 the primitive type (3 + value % 3)
// and texture-map mode (bits 4-5); byte 5 the vertex count (at most 96); bytes 6-69 sixteen register words; bytes
// 70-133 sixteen matrix words; then one index byte per vertex when indexed, and the vertex bytes.
#include "fuzz/fuzz_support.h"
#include "ge/vertex_caches.h"
#include "ge/vertex_staging.h"
#include "runtime/guest_memory.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t ram_end = 0x08000000 + ram_size;
constexpr std::size_t header = 134;
constexpr std::size_t max_bytes = 4096;

constexpr std::uint8_t registers_read[] = {0x17, 0x18, 0x19, 0x51, 0x53, 0x55, 0x58, 0x5B,
                                           0x5F, 0x63, 0x66, 0x7B, 0xB8, 0xC0, 0xC1, 0x5C};
constexpr std::uint8_t matrix_words[] = {0, 4, 15, 148, 149, 96, 100, 104, 107, 108, 119, 136, 140, 147, 8, 24};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header) {
        return 0;
    }
    static orvix::GuestMemory memory(ram_size);
    const std::uint8_t flags = data[3];
    const std::uint32_t count = std::min<std::uint32_t>(data[5], 96);
    const bool indexed = (flags & 0x40) != 0;
    const std::size_t index_bytes = indexed ? count : 0;
    if (size < header + index_bytes) {
        return 0;
    }
    const std::uint8_t* indices = data + header;
    const std::uint8_t* vertex_bytes = indices + index_bytes;
    const std::size_t bytes = std::min(size - header - index_bytes, max_bytes);
    const std::uint32_t places[] = {0x08800000, static_cast<std::uint32_t>(ram_end - bytes),
                                    static_cast<std::uint32_t>(0x04800000 - bytes), 0x00010000};
    const std::uint32_t place = places[flags & 3];
    const bool mapped = (flags & 3) != 3 && bytes != 0;
    if (mapped) {
        memory.copy_in(place, vertex_bytes, bytes);
    }

    mox::GeDecodeJob job;
    job.memory = &memory;
    for (std::size_t i = 0; i < 16; ++i) {
        job.registers.words[registers_read[i]] = mox::fuzz::input_word(data + 6 + 4 * i) & 0xFFFFFF;
        job.matrices.words[matrix_words[i]] = mox::fuzz::input_word(data + 70 + 4 * i);
    }
    std::string error;
    if (!mox::decode_vertex_type((data[0] | (data[1] << 8) | (data[2] << 16)) & 0x7FFFFF, job.layout, error)) {
        return 0;
    }
    const std::uint32_t vertex_size = job.layout.vertex_size;
    job.vertex_address = place;
    job.prim_type = 3 + data[4] % 3;
    job.prim_count = count;
    job.texmap_mode = (data[4] >> 4) & 3;
    if (job.texmap_mode == 3) {
        job.texmap_mode = 0;
    }
    job.cpu_lighting = (flags & 0x10) != 0;
    job.flat = (flags & 0x20) != 0;
    job.indexed_draw = indexed;
    job.key.texture_enabled = (flags & 0x80) != 0;
    job.key.texture_function = data[4] & 7;
    job.texture_available = false;
    if (job.cpu_lighting) {
        job.light_block = mox::build_light_block(mox::has_vertex_color(job.layout), job.registers);
    }

    // Indices as the submission reads them: contiguous from the lowest, or the distinct ones when spread out.
    job.contiguous = true;
    job.decode_count = count;
    if (indexed && count != 0) {
        job.raw_indices.assign(indices, indices + count);
        const auto [lo, hi] = std::minmax_element(job.raw_indices.begin(), job.raw_indices.end());
        if (std::uint32_t{*hi} - *lo + 1 > std::max<std::uint32_t>(64, 2 * count)) {
            job.contiguous = false;
            job.unique_indices = job.raw_indices;
            std::sort(job.unique_indices.begin(), job.unique_indices.end());
            job.unique_indices.erase(std::unique(job.unique_indices.begin(), job.unique_indices.end()),
                                     job.unique_indices.end());
            for (const std::uint32_t index : job.raw_indices) {
                job.remapped_indices.push_back(static_cast<std::uint32_t>(
                    std::lower_bound(job.unique_indices.begin(), job.unique_indices.end(), index) -
                    job.unique_indices.begin()));
            }
            job.decode_count = job.unique_indices.size();
        } else {
            job.base_index = *lo;
            job.decode_count = std::uint32_t{*hi} - *lo + 1;
        }
    }
    const std::uint64_t start = std::uint64_t{job.base_index} * vertex_size + place;
    if (job.contiguous && (flags & 4) != 0 && job.decode_count != 0 && start <= 0xFFFFFFFFull) {
        job.vertex_data = memory.host_pointer(static_cast<std::uint32_t>(start), job.decode_count * vertex_size);
    }
    if ((flags & 8) != 0 && job.vertex_data != nullptr && job.layout.vertex_type == 0x115 && job.texmap_mode == 0) {
        job.packed_source = job.vertex_data;
        if (job.cpu_lighting) {
            job.fixed_normal = {0, 0, 1};
            job.fixed_normal_valid = true;
        }
    }

    bool inside = true;
    for (std::uint64_t i = 0; i < job.decode_count; ++i) {
        const std::uint64_t index = job.contiguous ? job.base_index + i : job.unique_indices[i];
        const std::uint64_t address = std::uint64_t{place} + index * vertex_size;
        inside = inside && address <= 0xFFFFFFFFull &&
                 memory.is_valid_range(static_cast<std::uint32_t>(address), vertex_size);
    }

    try {
        mox::build_vertex_cache_key(job.cache_key, memory, place, job.base_index, job.contiguous, job.vertex_data,
                                    job.decode_count * vertex_size, job.unique_indices, job.layout,
                                    static_cast<std::uint32_t>(job.decode_count), job.registers);
        const bool ok = mox::stage_job_vertices(job);
        if (ok != (inside || job.vertex_data != nullptr)) {
            mox::fuzz::fault(std::string("staging gave ") + (ok ? "success" : job.error) + " for vertices " +
                             (inside ? "inside" : "outside") + " guest memory");
        }
        const std::string text = mox::hw_vertex_outside_memory_text;
        if (!ok && (job.error.size() != text.size() + 10 || job.error.compare(0, text.size(), text) != 0)) {
            mox::fuzz::fault("unexpected staging failure: " + job.error);
        }
        if (ok) {
            if (job.staged.size() != job.decode_count) {
                mox::fuzz::fault("staged count differs from the job's");
            }
            for (const mox::GpuVertex& v : job.staged) {
                if (v.w != 1.0f || v.fog != 1.0f) {
                    mox::fuzz::fault("a staged vertex lost w or fog");
                }
            }
            if (job.cache_key.valid) {
                mox::store_vertex_cache(job.cache_key, job.staged);
                std::vector<mox::GpuVertex> back;
                if (!mox::lookup_vertex_cache(job.cache_key, back) ||
                    std::memcmp(back.data(), job.staged.data(), back.size() * sizeof(mox::GpuVertex)) != 0) {
                    mox::fuzz::fault("a stored entry did not come back as staged");
                }
            }
            mox::build_triangle_list(job);
            const std::size_t vertices = job.flat ? job.expanded.size() : job.staged.size();
            if (job.triangle_indices.size() % 3 != 0 || (!job.use_indices && !job.triangle_indices.empty())) {
                mox::fuzz::fault("a broken triangle list");
            }
            for (const std::uint32_t ref : job.triangle_indices) {
                if (ref >= vertices) {
                    mox::fuzz::fault("a triangle refers past its vertex list");
                }
            }
        }
    } catch (const std::exception& e) {
        mox::fuzz::fault(std::string("staging threw: ") + e.what());
    }
    if (mapped) {
        memory.zero(place, bytes);
    }
    return 0;
}
