#pragma once

// The texture cache's keys: the 64-bit texture key of a draw (address and shape of each level, format, CLUT and
// sampling state, never the texels) and the content hash of decoded RGBA8 bytes.

#include "ge/draw_state_key.h"

#include <cstdint>
#include <span>

namespace mox {

// The texture key computed from the key's fields, ignoring its cached texture_key_hash.
std::uint64_t compute_texture_key(const GeDrawStateKey& key);

// The cached texture_key_hash when it is non-zero, else compute_texture_key.
std::uint64_t dx12_texture_key_hash(const GeDrawStateKey& key);

// Clears both cached key slots, then stores the texture key in both when texturing is on.
void dx12_cache_texture_key(GeDrawStateKey& key);

// A 64-bit hash of the bytes in four 8-byte lanes, so that decoded images can be compared before any upload.
std::uint64_t texture_content_hash(std::span<const std::uint8_t> bytes);

} // namespace mox
