#pragma once

// The texture of a native draw: the content hash that tells the renderer whether its image is stale, and the
// decoded RGBA8 levels when an image must be built. Both run on the thread that runs GE work and reach the renderer
// through ge_renderer().

#include "ge/draw_state_key.h"
#include "ge/ge_registers.h"
#include "runtime/guest_memory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mox {

// Levels the hash and the upload cover: 1 unmipmapped or for a render target, else min(max level + 1, 8).
std::uint32_t gpu_texture_level_count(const GeDrawStateKey& key, bool render_target);

// Stored bytes of one level (swizzled levels of formats 0-7 rounded to whole 16-byte by 8-row blocks); 0 for
// formats above 10.
std::uint64_t gpu_texture_level_bytes(std::uint32_t format, bool swizzled, std::uint32_t buffer_width,
                                      std::uint32_t height);

// The block hash of n bytes: whole up to 4096 bytes, else 16 windows of 64 bytes spread evenly over the block, the
// last one ending at its final byte.
std::uint64_t texture_block_hash(const std::uint8_t* bytes, std::size_t n);

// The content hash of the first `levels` levels the registers describe, each level's block hash folded with its
// size; levels at address 0, of a format above 10 or not wholly in guest memory count for nothing. 0 when no level
// was hashed.
std::uint64_t guest_texture_hash(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                                 std::uint32_t levels);

// After dx12_cache_texture_key: texture_hash = 0, or the content hash when texturing is on and the renderer says
// the cached image may be stale. Its time goes to the realtime texture-hash counter.
void hash_draw_texture(const orvix::GuestMemory& memory, const GeRegisterFile& registers, GeDrawStateKey& key);

// The texture steps of a native draw's key in their order: the CLUT hash, the renderer's texture key
// (dx12_cache_texture_key) and hash_draw_texture, all timed into the realtime texture-hash counter. For a key from
// fill_draw_state_key (one from build_draw_state_key has its CLUT hash already, which this computes again).
void prepare_draw_texture_key(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                              GeDrawStateKey& key);

// Decodes the first `levels` levels into RGBA8, level after level, rows packed at each level's width. False, with
// bytes empty, when a level is unusable (a format above 10, or a side above 2048 texels).
bool decode_texture_for_upload(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                               std::uint32_t levels, std::vector<std::uint8_t>& bytes);

// When texturing is on and the renderer asks for an image: decodes every level and hands them over
// (dx12_create_texture_move), or asks for the placeholder (dx12_create_texture_copy with no pixels) when a level is
// unusable. Runs inside the texture-upload phase timer.
void upload_draw_texture(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                         const GeDrawStateKey& key);

} // namespace mox
