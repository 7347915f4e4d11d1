#pragma once

namespace mox {

// F11: stores the fullscreen state as Display.Fullscreen and rewrites the settings file. May throw; the window
// procedure ends the run with the text.
void set_fullscreen_and_save(bool on);

} // namespace mox
