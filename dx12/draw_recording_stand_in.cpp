// Stand-in for the draw recorder until it lands: nothing is recorded, a packed 0x0115 draw answers false so that its
// caller draws it by another path, and dx12_records_draws is false, which keeps every software draw (the temporary
// rule of skip_software_raster_for_draw).
#include "dx12/ge_renderer.h"

namespace mox {

void dx12_submit_triangles(const GeDrawStateKey&, std::span<const GpuVertex>) {}

void dx12_submit_native_draw(const GeDrawStateKey&, const GeDrawConstants&, std::span<const GpuVertex>,
                             std::span<const std::uint32_t>) {}

bool dx12_submit_packed_0115_draw(const GeDrawStateKey&, const GeDrawConstants&, std::span<const std::uint8_t>,
                                  std::uint32_t, std::span<const std::uint32_t>) {
    return false;
}

bool dx12_records_draws() { return false; }

bool dx12_batch_merge_enabled() { return false; }
bool dx12_native_indexed_draw_enabled() { return false; }

} // namespace mox
