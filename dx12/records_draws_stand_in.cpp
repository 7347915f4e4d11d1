// Stand-in for the rule that lets a recorded GPU draw replace its software rasterisation: until it is turned on,
// dx12_records_draws is false, which keeps every software draw (the temporary rule of
// skip_software_raster_for_draw) and so the guest framebuffer's picture.
#include "dx12/ge_renderer.h"

namespace mox {

bool dx12_records_draws() { return false; }

} // namespace mox
