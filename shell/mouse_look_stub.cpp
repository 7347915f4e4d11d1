// Host input sampling and the mouse camera are not built yet: the camera is off and no input was seen, so the window
// never confines the cursor.
#include "shell/mouse_look.h"

namespace mox {

bool mouse_camera_enabled() { return false; }

bool recent_input_activity() { return false; }

} // namespace mox
