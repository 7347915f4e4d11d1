#pragma once

namespace mox {

// The mouse steers the game camera (Controls.CameraStick): the window confines the cursor while it plays.
bool mouse_camera_enabled();

// The game was given keyboard, mouse or pad input recently.
bool recent_input_activity();

} // namespace mox
