#pragma once

// The two per-thread caches of the GPU vertex path: staged vertices by the bytes they were made from, and the
// compaction of sparse index lists. Both are used on the thread that runs GE work only.

#include "ge/decode_job.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mox {

inline constexpr std::uint64_t vertex_cache_budget = 0x40000; // staged vertices held at most
inline constexpr std::size_t index_remap_capacity = 128;
inline constexpr std::uint32_t index_remap_min_count = 96;

// combine(h, v) of the vertex and index hashes, and the hash of a byte range from a given start.
std::uint64_t vertex_hash_combine(std::uint64_t h, std::uint64_t v);
inline constexpr std::uint64_t vertex_hash_seed = 0xCBF29CE484222325ull;
std::uint64_t vertex_hash_bytes(std::uint64_t h, const std::uint8_t* bytes, std::size_t length);

// The key of a draw's staged vertices; not valid when caching is off or the draw cannot be keyed. Contiguous draws
// hash host_data (data_length bytes from vertex base_index on); sparse ones the vertices of distinct_indices. A
// layout without a vertex colour stages the material colour, so registers 0x55 and 0x58 go into its data hash.
void build_vertex_cache_key(VertexCacheKey& key, const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                            std::uint32_t base_index, bool contiguous, const std::uint8_t* host_data,
                            std::uint64_t data_length, std::span<const std::uint32_t> distinct_indices,
                            const GeVertexLayout& layout, std::uint32_t vertex_count,
                            const GeRegisterFile& registers);

// True, with out a copy of the entry, when the key is valid and an entry of its range holds its data hash and
// exactly its vertex count.
bool lookup_vertex_cache(const VertexCacheKey& key, std::vector<GpuVertex>& out);
// Stores vertices under a valid key when they are exactly its vertex count, emptying the whole cache first when
// the budget would be passed.
void store_vertex_cache(const VertexCacheKey& key, const std::vector<GpuVertex>& vertices);
// The vertices the calling thread's cache holds.
std::uint64_t vertex_cache_total();

// The hash of a draw's indices in order, for the remap cache (never 0).
std::uint64_t index_list_hash(std::span<const std::uint32_t> indices);

// A sparse draw's distinct indices (ascending) and each index's position among them, for draws of at least
// index_remap_min_count indices with exactly count remapped entries.
bool lookup_index_remap(std::uint32_t index_address, std::uint32_t index_format, std::uint32_t count,
                        std::uint64_t index_hash, std::vector<std::uint32_t>& distinct,
                        std::vector<std::uint32_t>& remapped);
// Nothing below index_remap_min_count indices or unless remapped has count entries; a full cache is emptied first.
void store_index_remap(std::uint32_t index_address, std::uint32_t index_format, std::uint32_t count,
                       std::uint64_t index_hash, const std::vector<std::uint32_t>& distinct,
                       const std::vector<std::uint32_t>& remapped);

} // namespace mox
