// The texture cache: images keyed by the texture key, the per-draw decode decision, image creation with the content
// check, eviction of the least recently used images, SRV slots after the fence, and the HUD parameters.
#include "dx12/texture_cache.h"

#include "dx12/ge_renderer.h"
#include "dx12/hud_params.h"
#include "dx12/pipeline_cache.h"
#include "dx12/srv_slots.h"
#include "dx12/texture_key.h"
#include "dx12/texture_levels.h"
#include "dx12/texture_pool.h"
#include "shell/config.h"
#include "shell/log_file.h"

#include <algorithm>
#include <string>

namespace mox {

namespace {

bool active(const Dx12GeState& s) { return s.backend_mode == 1; }

bool texture_is_target(const GeDrawStateKey& key) {
    return key.texture_enabled && find_framebuffer_target(key.texture_address & 0x1FFFF0) != nullptr;
}

// The fence's completed value, read only when there is a fence; nothing without one.
std::optional<std::uint64_t> completed_fence_value(Dx12GeState& s) {
    if (!s.fence) {
        return std::nullopt;
    }
    return dx12_device_api().fence_completed_value(s.fence.get());
}

// Hands the entry's resource and placement to both frame slots until their fences pass, frees its SRV slot and
// erases it.
void retire_entry(Dx12GeState& s, std::unordered_map<std::uint64_t, TextureCacheEntry>::iterator it) {
    TextureCacheEntry& e = it->second;
    // Either frame may have recorded draws with this image, so each slot holds it until its own
    // turn to let go. The entry is erased last, because e refers into the map.
    for (Dx12FrameSlot& slot : s.frame_slots) {
        if (e.resource) {
            slot.retired_resources.push_back(e.resource.share());
        }
        if (e.placement) {
            slot.retired_placements.push_back(e.placement);
        }
    }
    release_srv_slot_after_fence(e.srv_slot);
    // The min keeps the unsigned total from wrapping below zero.
    s.cached_texture_bytes -= std::min<std::uint64_t>(s.cached_texture_bytes, e.rgba.size());
    // The memo may point at the entry about to be erased, so it is dropped for every retirement,
    // not just for a matching key.
    s.memo_entry = nullptr;
    s.memo_key = 0;
    s.texture_cache.erase(it);
}

// Evicts the least recently used images not used in this frame until one more of bytes fits; false when only
// images of this frame are left.
bool make_room(Dx12GeState& s, std::uint64_t bytes) {
    const Config& config = get_config();
    const std::uint64_t max_entries = config.Rendering.TextureCacheEntries;
    // The setting is in MiB: 256 becomes 268,435,456 bytes.
    const std::uint64_t max_bytes = std::uint64_t{config.Rendering.TextureCacheMB} << 20;
    // Room is made for one more entry, hence >= on the count: with a limit of 4 and 4 entries
    // cached, one has to go. Bytes may reach the limit exactly.
    while (s.texture_cache.size() >= max_entries || s.cached_texture_bytes + bytes > max_bytes) {
        auto victim = s.texture_cache.end();
        for (auto it = s.texture_cache.begin(); it != s.texture_cache.end(); ++it) {
            // Images stamped with this frame are passed over, since its draws may already refer to
            // them. Among the others the smallest stamp wins, found by a full scan for each
            // eviction.
            if (it->second.last_use_stamp != s.frame_stamp &&
                (victim == s.texture_cache.end() || it->second.last_use_stamp < victim->second.last_use_stamp)) {
                victim = it;
            }
        }
        if (victim == s.texture_cache.end()) {
            return false;
        }
        retire_entry(s, victim);
    }
    return true;
}

} // namespace

// Elements of an unordered_map stay in place when it rehashes, so the remembered pointer holds
// until its entry is erased. A remembered miss does not short-cut: with a null memo_entry the map
// is searched again.
TextureCacheEntry* find_cached_texture(std::uint64_t texture_key) {
    Dx12GeState& s = dx12_ge_state();
    if (s.memo_entry != nullptr && s.memo_key == texture_key) {
        return s.memo_entry;
    }
    const auto it = s.texture_cache.find(texture_key);
    s.memo_key = texture_key;
    s.memo_entry = it != s.texture_cache.end() ? &it->second : nullptr;
    return s.memo_entry;
}

bool dx12_texture_is_render_target(const GeDrawStateKey& key) {
    return active(dx12_ge_state()) && texture_is_target(key);
}

// Asks without stamping anything: the answer stays true for a cached image until
// dx12_texture_lookup_for_draw or create_texture_image stamps it as refreshed in this frame.
// Textures that are render targets never need decoding from memory.
bool dx12_texture_needs_refresh(const GeDrawStateKey& key) {
    const Dx12GeState& s = dx12_ge_state();
    if (!active(s) || !key.texture_enabled || key.texture_width == 0 || key.texture_height == 0 ||
        texture_is_target(key)) {
        return false;
    }
    const TextureCacheEntry* e = find_cached_texture(dx12_texture_key_hash(key));
    return e == nullptr || e->refresh_stamp != s.frame_stamp;
}

// Returns true when the draw's texels have to be decoded: the image is absent or its source hash
// has changed. False covers both a usable image and a draw that cannot use the cache, so
// dx12_texture_ready_for_draw has to tell the two apart.
bool dx12_texture_lookup_for_draw(const GeDrawStateKey& key) {
    const Dx12GeState& s = dx12_ge_state();
    if (!active(s) || !key.texture_enabled || key.texture_format > 10 || key.texture_width == 0 ||
        key.texture_height == 0 || texture_is_target(key)) {
        return false;
    }
    TextureCacheEntry* e = find_cached_texture(dx12_texture_key_hash(key));
    if (e == nullptr) {
        return true;
    }
    // The refresh stamp ends this frame's refresh requests for the image; the use stamp protects
    // it from make_room.
    e->refresh_stamp = s.frame_stamp;
    e->last_use_stamp = s.frame_stamp;
    // A zero hash in the draw's key means there is nothing to compare, so the cached image is
    // kept.
    return key.texture_hash != 0 && key.texture_hash != e->key.texture_hash;
}

bool dx12_texture_ready_for_draw(const GeDrawStateKey& key) {
    const Dx12GeState& s = dx12_ge_state();
    if (!active(s) || !key.texture_enabled) {
        return false;
    }
    // A target that has a colour resource is ready without a cache entry; one without it falls
    // through to the cache.
    if (const FramebufferTarget* t = find_framebuffer_target(key.texture_address); t != nullptr && t->color) {
        return true;
    }
    TextureCacheEntry* e = find_cached_texture(dx12_texture_key_hash(key));
    if (e == nullptr || !e->resource) {
        return false;
    }
    // Marks the image as used, so that creating another texture later in this frame cannot evict
    // it.
    e->last_use_stamp = s.frame_stamp;
    return true;
}

bool dx12_create_texture_copy(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return false;
    }
    // Duplicates the bytes because the caller's span is only borrowed, while the cache entry keeps
    // its own; this path carries a single level.
    return create_texture_image(key, width, height, 1, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool dx12_create_texture_move(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                              std::uint32_t levels, std::vector<std::uint8_t>&& bytes) {
    return create_texture_image(key, width, height, levels, std::move(bytes));
}

// Checks the sizes, hashes the content, then either confirms the cached entry or retires it and
// builds a new one: room, resource, SRV slot, sampler, view, and last the insertion. Until that
// insertion the entry is local, so a failure on the way leaves no half-built image in the map.
bool create_texture_image(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                          std::vector<std::uint8_t>&& bytes) {
    std::vector<std::uint8_t> owned = std::move(bytes); // freed on every path that does not keep it
    Dx12GeState& s = dx12_ge_state();
    if (!active(s) || levels < 1 || levels > 8 || width == 0 || height == 0 || !key.texture_enabled) {
        return false;
    }
    const std::optional<std::uint64_t> expected = rgba_level_bytes(width, height, levels);
    // The bytes must match the size of all levels together exactly; both shorter and longer input
    // is refused.
    if (!expected || *expected != owned.size()) {
        return false;
    }
    const std::uint64_t k = dx12_texture_key_hash(key);
    const std::uint64_t c = texture_content_hash(owned);

    if (const auto it = s.texture_cache.find(k); it != s.texture_cache.end()) {
        it->second.refresh_stamp = s.frame_stamp;
        if (it->second.content_hash == c) {
            // Same pixels under a possibly different source hash: taking over the new key lets the
            // next lookup match, so the texture is not decoded again.
            it->second.key = key;
            ++s.status.texture_hits;
            return true;
        }
        // Changed content gets a new resource instead of an overwrite, because the GPU may still
        // be reading the old one.
        retire_entry(s, it);
    }
    if (!make_room(s, owned.size())) {
        return false;
    }

    const Dx12ResourceDesc desc = dx12_texture2d_desc(width, height, static_cast<std::uint16_t>(levels),
                                                      dxgi_format::r8g8b8a8_unorm);
    TextureCacheEntry entry;
    entry.key = key;
    entry.width = width;
    entry.height = height;
    entry.levels = levels;
    entry.content_hash = c;
    entry.refresh_stamp = s.frame_stamp;
    entry.last_use_stamp = s.frame_stamp;
    entry.rgba = std::move(owned);
    if (const HResult hr = place_texture(desc, entry); hr_failed(hr) || !entry.resource) {
        std::string message;
        // A call that succeeds but leaves no resource is reported with the general failure code.
        format_hresult_error(message, hr_failed(hr) ? hr : hr_fail, "CreateTextureImage");
        log_message("dx12 texture create", message);
        return false;
    }
    // Taken only after the resource exists, so a failed placement uses up no slot.
    entry.srv_slot = allocate_srv_slot();
    if (entry.srv_slot == 0) {
        log_message("dx12 texture", "SRV descriptor heap exhausted");
        return false; // the entry goes, and its placement's range with it
    }
    entry.sampler_slot = sampler_index_for_draw(key);
    Dx12SrvDesc view;
    view.format = dxgi_format::r8g8b8a8_unorm;
    view.most_detailed_mip = 0;
    view.mip_levels = levels;
    dx12_device_api().create_shader_resource_view(s.device.get(), entry.resource.get(), view,
                                                  srv_cpu_handle(entry.srv_slot));

    // Counted before the entry is moved into the map, as the move takes its bytes away.
    s.cached_texture_bytes += entry.rgba.size();
    // Only the key is queued; the pixels stay in the entry's rgba.
    s.pending_uploads.push_back(k);
    s.texture_cache.insert_or_assign(k, std::move(entry));
    s.memo_entry = nullptr;
    s.memo_key = 0;
    ++s.status.texture_uploads;
    return true;
}

void release_srv_slot_after_fence(std::uint32_t slot) {
    Dx12GeState& s = dx12_ge_state();
    // Both frames may still read the slot, so the later fence decides: with 41 and 42 it waits for
    // 42.
    const std::uint64_t larger = std::max(s.frame_slots[0].fence_value, s.frame_slots[1].fence_value);
    // The completed value is read only when the release will depend on it, not for slot 0 or
    // before either frame has a fence value.
    queue_srv_slot_release(s.free_srv_slots, s.srv_releases, slot, larger,
                           slot != 0 && larger != 0 ? completed_fence_value(s) : std::nullopt);
}

std::uint32_t allocate_srv_slot() {
    Dx12GeState& s = dx12_ge_state();
    // With no release waiting, the fence value would change nothing, so it is not read.
    return take_srv_slot(s.free_srv_slots, s.srv_releases, s.next_srv,
                         s.srv_releases.empty() ? std::nullopt : completed_fence_value(s));
}

// Outside active widescreen the default parameters are returned. Otherwise they follow from the
// HUD factor and the width of the target being drawn to, which is passed as absent when no target
// is known at that address.
Dx12HudParams dx12_hud_params_for_draw(const GeDrawStateKey& key) {
    const Dx12GeState& s = dx12_ge_state();
    const Config& config = get_config();
    const bool widescreen = active(s) && config.loaded && config.Widescreen.Enabled;
    if (!widescreen) {
        return {};
    }
    const FramebufferTarget* t = find_framebuffer_target(key.framebuffer_address);
    return hud_params_for(true, widescreen_hud_factor(),
                          t != nullptr ? std::optional<std::uint32_t>(t->width) : std::nullopt);
}

} // namespace mox
