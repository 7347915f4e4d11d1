#pragma once

// The copies of the images created since the last frame with draws, recorded into the frame's command list before
// its draws: through the frame slot's upload arena, or through an upload buffer of their own.

#include "dx12/ge_device.h"

namespace mox {

// Records the copies and transitions of every pending image into command_list, then empties pending_uploads.
void upload_pending_textures(Dx12FrameSlot& slot);

} // namespace mox
