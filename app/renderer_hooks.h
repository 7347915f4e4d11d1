#pragma once

namespace mox {

// Connects the renderer to the layers it may not link: the shell's overlay bitmaps and fps meter for its present
// pass, and the GE worker's idle wait before a window rebind.
void install_renderer_hooks();

} // namespace mox
