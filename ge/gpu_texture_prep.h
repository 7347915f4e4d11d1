#pragma once

// The texture of a native draw: the content hash that tells the renderer whether its image is stale, and the
// decoded RGBA8 levels when an image must be built.

#include "ge/draw_state_key.h"
#include "ge/ge_registers.h"
#include "runtime/guest_memory.h"

#include <cstddef>
#include <cstdint>

namespace mox {

// Levels the hash and the upload cover: 1 unmipmapped or for a render target, else min(max level + 1, 8).
std::uint32_t gpu_texture_level_count(const GeDrawStateKey& key, bool render_target);

// Stored bytes of one level (swizzled levels rounded to whole 16-byte by 8-row blocks); 0 for formats above 10.
std::uint64_t gpu_texture_level_bytes(std::uint32_t format, bool swizzled, std::uint32_t buffer_width,
                                      std::uint32_t height);

// The block hash of n bytes: whole up to 4096 bytes, else 16 windows of 64 bytes.
std::uint64_t texture_block_hash(const std::uint8_t* bytes, std::size_t n);

// The content hash over the key's levels; 0 when no level could be hashed.
std::uint64_t texture_content_hash(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                                   const GeDrawStateKey& key, std::uint32_t levels);

// After dx12_cache_texture_key: texture_hash = 0, or the content hash when texturing is on and the renderer asks.
void hash_draw_texture(const orvix::GuestMemory& memory, const GeRegisterFile& registers, GeDrawStateKey& key);

// When texturing is on and the renderer asks for an image: decodes every level and hands them over, or asks for
// the placeholder when a level is unusable.
void upload_draw_texture(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                         const GeDrawStateKey& key);

} // namespace mox
