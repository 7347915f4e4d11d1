/*
 * Keeps two results of vertex staging per thread so that a repeated draw can reuse them: the
 * staged vertices and the compaction of a sparse index list. A draw's key is built first, hashing
 * the source bytes; the same key then serves the lookup and, after a miss, the store. Entries are
 * found by address, type, size, count and index hash, while changed source bytes show up as a
 * different data hash. Both caches stay bounded by being emptied whole.
 */
#include "ge/vertex_caches.h"

#include "base/thread_kept.h"
#include "ge/draw_path_switches.h"

#include <cstring>
#include <unordered_map>

namespace mox {

namespace {

// A finished hash is never 0: the index hash of a contiguous draw, which starts at 0, is stored as
// 1.
std::uint64_t nonzero(std::uint64_t h) { return h == 0 ? 1 : h; }

// The fields a vertex cache entry is found by; the data hash decides whether it may be reused.
struct VertexRange {
    std::uint32_t start_address;
    std::uint32_t vertex_type;
    std::uint32_t vertex_size;
    std::uint32_t vertex_count;
    std::uint64_t index_hash;

    // The data hash takes no part, so a draw whose bytes changed finds its old entry and replaces
    // it rather than adding another.
    bool operator==(const VertexRange&) const = default;
};

struct VertexRangeHash {
    std::size_t operator()(const VertexRange& r) const {
        std::uint64_t h = vertex_hash_combine(vertex_hash_seed, r.start_address);
        h = vertex_hash_combine(h, (std::uint64_t{r.vertex_type} << 32) | r.vertex_size);
        h = vertex_hash_combine(h, r.vertex_count);
        return static_cast<std::size_t>(vertex_hash_combine(h, r.index_hash));
    }
};

struct VertexCacheEntry {
    std::uint64_t data_hash = 0;
    std::vector<GpuVertex> vertices;
};

using VertexCacheMap = std::unordered_map<VertexRange, VertexCacheEntry, VertexRangeHash>;

struct VertexCache {
    VertexCacheMap map;
    // The sum of vertices.size() over the map; a change to an entry must adjust it, or the budget
    // check drifts.
    std::uint64_t total = 0;
};

VertexRange range_of(const VertexCacheKey& key) {
    return VertexRange{key.start_address, key.vertex_type, key.vertex_size, key.vertex_count, key.index_hash};
}

// The entry of the key's range, or null.
const VertexCacheEntry* find_vertex_cache_entry(const VertexCacheMap& map, const VertexCacheKey& key) {
    const auto it = map.find(range_of(key));
    return it == map.end() ? nullptr : &it->second;
}

struct RemapKey {
    std::uint32_t index_address;
    std::uint32_t index_format;
    std::uint32_t count;
    std::uint64_t index_hash;

    bool operator==(const RemapKey&) const = default;
};

struct RemapKeyHash {
    std::size_t operator()(const RemapKey& k) const {
        std::uint64_t h = vertex_hash_combine(vertex_hash_seed, (std::uint64_t{k.index_address} << 32) | k.count);
        h = vertex_hash_combine(h, k.index_format);
        return static_cast<std::size_t>(vertex_hash_combine(h, k.index_hash));
    }
};

struct RemapEntry {
    // distinct[remapped[i]] gives back the draw's index i: indices 7, 9, 7 give distinct 7, 9 and
    // remapped 0, 1, 0.
    std::vector<std::uint32_t> distinct;
    std::vector<std::uint32_t> remapped;
};

using RemapMap = std::unordered_map<RemapKey, RemapEntry, RemapKeyHash>;

struct ThreadCaches {
    VertexCache vertices;
    RemapMap remaps;
};

// Each thread's caches, kept until the process ends.
ThreadCaches& thread_caches() { return orvix::thread_kept<ThreadCaches>(); }

VertexCache& thread_vertex_cache() { return thread_caches().vertices; }
RemapMap& thread_remap_cache() { return thread_caches().remaps; }

} // namespace

std::uint64_t vertex_hash_combine(std::uint64_t h, std::uint64_t v) {
    // Multiplying by an odd constant loses nothing modulo 2^64, so with the same h two different v
    // give different results. The shifted h terms make the order of the words count.
    return (h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2))) * 0xD6E8FEB86659FD93ull;
}

std::uint64_t vertex_hash_bytes(std::uint64_t h, const std::uint8_t* bytes, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        h = vertex_hash_combine(h, w);
    }
    const std::size_t rest = length - i;
    if (rest != 0) {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            w |= std::uint64_t{bytes[i + k]} << (8 * k);
        }
        // At most 7 bytes remain, so the top byte of w is free for their number. Without it the
        // tails 01 and 01 00 would hash alike.
        h = vertex_hash_combine(h, w ^ (std::uint64_t{rest} << 56));
    }
    return h;
}

void build_vertex_cache_key(VertexCacheKey& key, const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                            std::uint32_t base_index, bool contiguous, const std::uint8_t* host_data,
                            std::uint64_t data_length, std::span<const std::uint32_t> distinct_indices,
                            const GeVertexLayout& layout, std::uint32_t vertex_count,
                            const GeRegisterFile& registers) {
    // valid is set on the last line, so an early return leaves a key that lookup and store both
    // ignore.
    key = VertexCacheKey{};
    const std::uint32_t size = layout.vertex_size;
    if (!vertex_cache_enabled() || vertex_count == 0 || vertex_count > 65536 || size == 0) {
        return;
    }
    key.vertex_type = layout.vertex_type;
    key.vertex_size = size;
    key.vertex_count = vertex_count;

    std::uint64_t data_hash = vertex_hash_seed;
    std::uint64_t index_hash = 0;
    if (contiguous) {
        // Worked out in 64 bits, so the product cannot wrap: index 100 of 24-byte vertices at
        // 0x08800000 starts at 0x08800960. Draws that reach the same first vertex by another base
        // index share an entry.
        const std::uint64_t start = std::uint64_t{base_index} * size + vertex_address;
        if (data_length != std::uint64_t{vertex_count} * size || start > 0xFFFFFFFFull || host_data == nullptr) {
            return;
        }
        key.start_address = static_cast<std::uint32_t>(start);
        data_hash = vertex_hash_bytes(data_hash, host_data, static_cast<std::size_t>(data_length));
    } else {
        key.start_address = vertex_address;
        // Address and count do not tell which vertices a sparse draw uses, so its indices are
        // hashed into the range as well.
        index_hash = vertex_hash_seed;
        for (const std::uint32_t index : distinct_indices) {
            const std::uint64_t address = std::uint64_t{index} * size + vertex_address;
            if (address > 0xFFFFFFFFull) {
                return;
            }
            const std::uint8_t* bytes = memory.host_pointer(static_cast<std::uint32_t>(address), size);
            if (bytes == nullptr) {
                return;
            }
            data_hash = vertex_hash_bytes(data_hash, bytes, size);
            index_hash = vertex_hash_combine(index_hash, index);
        }
    }
    // These go into the data hash, not the range, so a new material colour overwrites the entry
    // instead of adding one.
    if (!has_vertex_color(layout)) {
        data_hash = vertex_hash_combine(data_hash, registers.words[0x55]);
        data_hash = vertex_hash_combine(data_hash, registers.words[0x58]);
    }
    key.index_hash = nonzero(index_hash);
    key.data_hash = nonzero(data_hash);
    key.valid = true;
}

bool lookup_vertex_cache(const VertexCacheKey& key, std::vector<GpuVertex>& out) {
    if (!key.valid) {
        return false;
    }
    const VertexCacheEntry* entry = find_vertex_cache_entry(thread_vertex_cache().map, key);
    if (entry == nullptr || entry->data_hash != key.data_hash || entry->vertices.size() != key.vertex_count) {
        return false;
    }
    // A copy, so the caller's vertices outlast a later store that overwrites or clears the entry.
    out.assign(entry->vertices.begin(), entry->vertices.end());
    return true;
}

void store_vertex_cache(const VertexCacheKey& key, const std::vector<GpuVertex>& vertices) {
    if (!key.valid || vertices.size() != key.vertex_count) {
        return;
    }
    VertexCache& cache = thread_vertex_cache();
    // The old size of an entry about to be replaced still counts here, so a replacement near the
    // budget also empties the cache.
    if (cache.total + vertices.size() > vertex_cache_budget) {
        cache.map.clear();
        cache.total = 0;
    }
    VertexCacheEntry& entry = cache.map[range_of(key)];
    // A new entry is empty and subtracts 0; a replaced one gives back its old size, which must be
    // read before assign changes it.
    cache.total -= entry.vertices.size();
    entry.data_hash = key.data_hash;
    entry.vertices.assign(vertices.begin(), vertices.end());
    cache.total += entry.vertices.size();
}

std::uint64_t vertex_cache_total() { return thread_vertex_cache().total; }

std::uint64_t index_list_hash(std::span<const std::uint32_t> indices) {
    std::uint64_t h = vertex_hash_seed;
    for (const std::uint32_t index : indices) {
        h = vertex_hash_combine(h, index);
    }
    return nonzero(h);
}

bool lookup_index_remap(std::uint32_t index_address, std::uint32_t index_format, std::uint32_t count,
                        std::uint64_t index_hash, std::vector<std::uint32_t>& distinct,
                        std::vector<std::uint32_t>& remapped) {
    if (count < index_remap_min_count) {
        return false;
    }
    const RemapMap& map = thread_remap_cache();
    const auto it = map.find(RemapKey{index_address, index_format, count, index_hash});
    if (it == map.end() || it->second.remapped.size() != count) {
        return false;
    }
    distinct = it->second.distinct;
    remapped = it->second.remapped;
    return true;
}

void store_index_remap(std::uint32_t index_address, std::uint32_t index_format, std::uint32_t count,
                       std::uint64_t index_hash, const std::vector<std::uint32_t>& distinct,
                       const std::vector<std::uint32_t>& remapped) {
    if (count < index_remap_min_count || remapped.size() != count) {
        return;
    }
    RemapMap& map = thread_remap_cache();
    // The map is emptied once it holds 128 entries, also when the key is among them, so it never
    // exceeds the capacity.
    if (map.size() > index_remap_capacity - 1) {
        map.clear();
    }
    RemapEntry& entry = map[RemapKey{index_address, index_format, count, index_hash}];
    entry.distinct = distinct;
    entry.remapped = remapped;
}

} // namespace mox
