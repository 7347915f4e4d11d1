#pragma once

#include <string>
#include <string_view>

namespace mox {

// The settings that change at run time (F11 and the settings panel) written back into the settings file that was
// read, so that they hold at the next start. Main thread.

// Writes Display.Fullscreen, Rendering.ViewDistance, the internal resolution (its width and height only in Custom
// mode), Display.ShowFPS and Timing.FrameRate into the settings file. Only a file that exists is written, and only
// its lines of those keys change; a failed write leaves the file as it was and says so in one line on standard
// error.
void save_settings_to_ini();

// F11: stores the fullscreen state as Display.Fullscreen and rewrites the settings file. May throw; the window
// procedure ends the run with the text.
void set_fullscreen_and_save(bool on);

// Sets key = value in the settings text: the last line of the key in a section of that name (both matched without
// regard to case, as the reader matches them) is replaced, keeping its line ending; a new key goes after the last
// line of the last such section; a missing section is appended (its first letter upper-cased). New lines end as the
// text's first line does (LF when it has none). Every other byte stays.
void ini_set_value(std::string& text, std::string_view section, std::string_view key, std::string_view value);

} // namespace mox
