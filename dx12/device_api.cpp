/*
 * Fills in resource descriptions for buffers and two-dimensional textures, and holds the
 * process-wide pointer that decides which device interface callers get.
 */
#include "dx12/device_api.h"

#include <atomic>

namespace mox {

Dx12ResourceDesc dx12_buffer_desc(std::uint64_t bytes) {
    Dx12ResourceDesc d;
    d.dimension = 1;
    d.width = bytes;
    d.layout = 1;
    return d;
}

Dx12ResourceDesc dx12_texture2d_desc(std::uint32_t width, std::uint32_t height, std::uint16_t mip_levels,
                                     std::uint32_t format, std::uint32_t samples, std::uint32_t quality,
                                     std::uint32_t flags) {
    Dx12ResourceDesc d;
    d.dimension = 3;
    d.width = width;
    d.height = height;
    d.depth_or_array_size = 1;
    d.mip_levels = mip_levels;
    d.format = format;
    d.sample_count = samples;
    d.sample_quality = quality;
    d.layout = 0;
    d.flags = flags;
    return d;
}

namespace {

// A function-local static is initialised on first use, so static constructors in other files can
// call this.
std::atomic<Dx12DeviceApi*>& installed_api() {
    static std::atomic<Dx12DeviceApi*> api{nullptr};
    return api;
}

} // namespace

Dx12DeviceApi& dx12_device_api() {
    // One load serves both the null test and the dereference, so a concurrent store cannot come
    // between them.
    Dx12DeviceApi* api = installed_api().load();
    return api ? *api : host_dx12_device_api();
}

void set_dx12_device_api(Dx12DeviceApi* api) { installed_api().store(api); }

} // namespace mox
