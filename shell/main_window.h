#pragma once

namespace mox {

// Creates the main window once (a second call does nothing).
void create_main_window();

// Hands the main window to the Direct3D 12 present path again.
void rebind_present_window();

} // namespace mox
