/*
 * Turns the list of pending texture keys into recorded GPU copies. Each image's levels are written
 * to mapped upload memory, then one copy per level and a barrier to the shader state go into the
 * command list. Staging space comes from the slot's arena, whose used count grows with each image,
 * or from a separate buffer. A failed image is logged and skipped, and since the list is emptied
 * at the end, it is not tried again from here.
 */
#include "dx12/texture_upload.h"

#include "dx12/upload_plan.h"
#include "shell/log_file.h"

#include <algorithm>
#include <string>

namespace mox {

namespace {

void log_upload_failure(HResult hr, const char* what) {
    std::string message;
    format_hresult_error(message, hr, what);
    log_message("dx12 texture upload", message);
}

} // namespace

void upload_pending_textures(Dx12FrameSlot& slot) {
    Dx12GeState& s = dx12_ge_state();
    Dx12DeviceApi& api = dx12_device_api();
    Dx12CopyableFootprints footprints;
    for (auto pending = s.pending_uploads.begin(); pending != s.pending_uploads.end(); ++pending) {
        const std::uint64_t key = *pending;
        // With keys A, B, A the third is skipped. A second pass over A would record copies and a
        // barrier that expect COPY_DEST after the first barrier had already left that state.
        if (std::find(s.pending_uploads.begin(), pending, key) != pending) {
            continue; // an image replaced before its first upload: the entry went up at the key's first place
        }
        const auto it = s.texture_cache.find(key);
        if (it == s.texture_cache.end() || !it->second.resource || it->second.rgba.empty()) {
            continue; // replaced or evicted since
        }
        TextureCacheEntry& e = it->second;
        const Dx12ResourceDesc desc = dx12_texture2d_desc(e.width, e.height, static_cast<std::uint16_t>(e.levels),
                                                          dxgi_format::r8g8b8a8_unorm);
        // Laid out from offset 0 to learn the total size; these layouts also serve the fallback
        // buffer, which starts at 0.
        api.copyable_footprints(s.device.get(), desc, 0, e.levels, 0, footprints);

        Dx12Resource staging;
        std::uint8_t* mapping = nullptr;
        Dx12ResourceRef fallback;
        if (s.upload_ring_enabled && slot.texture_arena && slot.arena_mapping != nullptr) {
            if (const auto offset = arena_offset_for(slot.arena_used, footprints.total_bytes)) {
                // Laid out again so that the offsets count from the arena's start. With 1000 bytes
                // used and 300 needed, the image goes at 1024 and arena_used becomes 1324.
                api.copyable_footprints(s.device.get(), desc, 0, e.levels, *offset, footprints);
                staging = slot.texture_arena.get();
                mapping = static_cast<std::uint8_t*>(slot.arena_mapping);
                slot.arena_used = *offset + footprints.total_bytes;
            }
        }
        if (!staging) {
            Dx12Resource buffer;
            HResult hr = api.create_committed_resource(s.device.get(), Dx12HeapType::Upload,
                                                       dx12_buffer_desc(std::max<std::uint64_t>(footprints.total_bytes, 256)),
                                                       dx12_state::generic_read, nullptr, buffer);
            if (hr_failed(hr) || !buffer) {
                // A success code with no buffer is logged as hr_fail, so that the message carries
                // a failure.
                log_upload_failure(hr_failed(hr) ? hr : hr_fail, "CreateCommittedResource(texture upload fallback)");
                continue;
            }
            // Owned before mapping, so a failed Map releases the buffer on continue.
            fallback = Dx12ResourceRef::adopt(api, buffer);
            void* mapped = nullptr;
            hr = api.map(buffer, mapped);
            if (hr_failed(hr) || mapped == nullptr) {
                log_upload_failure(hr_failed(hr) ? hr : hr_fail, "Map(texture upload fallback)");
                continue;
            }
            staging = buffer;
            mapping = static_cast<std::uint8_t*>(mapped);
        }
        const std::uint32_t levels = std::min<std::uint32_t>(e.levels, static_cast<std::uint32_t>(footprints.layouts.size()));
        stage_rgba_levels(mapping, std::span(footprints.layouts.data(), levels), e.rgba.data(), e.width, e.height);
        if (fallback) {
            api.unmap(staging);
            // The copies below are just recorded here and run later, so the slot must keep the
            // buffer alive. The raw staging handle stays usable after the move.
            slot.retired_resources.push_back(std::move(fallback));
        }
        for (std::uint32_t i = 0; i < levels; ++i) {
            api.copy_buffer_to_texture(s.command_list.get(), e.resource.get(), i, staging, footprints.layouts[i]);
        }
        const Dx12Transition to_shader{e.resource.get(), dx12_state::copy_dest, dx12_state::pixel_shader_resource,
                                       all_subresources};
        api.resource_barriers(s.command_list.get(), std::span(&to_shader, 1));
    }
    s.pending_uploads.clear();
}

} // namespace mox
