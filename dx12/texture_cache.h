#pragma once

// The texture cache's own calls besides those the GE's draw path makes (ge_renderer.h): lookup with the one-entry
// memo, image creation, and the SRV slots of textures and overlays.

#include "dx12/ge_device.h"

#include <cstdint>
#include <vector>

namespace mox {

// The entry of a texture key, through the memo; null when absent.
TextureCacheEntry* find_cached_texture(std::uint64_t texture_key);

// Creates the draw's image from levels RGBA8 levels (1-8), or confirms the entry whose content hash matches; the
// bytes are kept by the new entry or freed. False when the native path is inactive, the sizes or the byte count are
// wrong, the cache cannot make room, or a resource or an SRV slot cannot be had.
bool create_texture_image(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                          std::vector<std::uint8_t>&& bytes);

// Gives an SRV slot back once the GPU has passed the frames that may still read it; slot 0 is ignored.
void release_srv_slot_after_fence(std::uint32_t slot);

} // namespace mox
