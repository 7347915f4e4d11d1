// Writing the run-time settings back into the settings file, replaced as a whole so that a failed write loses nothing.
#include "shell/settings_write_back.h"

#include "base/narrow_path.h"
#include "platform/file_replace.h"
#include "shell/config.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace mox {

namespace {

// Saves the run-time settings by patching the file's text in memory and replacing the file only if
// the text changed. The bytes are read unaltered, the settings are put one after another into a
// single string, and that string is handed over for replacement. An empty path or a file that
// cannot be opened ends the save silently. Other failures are reported on standard error, and
// callers get no result either way.
const char* truth(bool value) { return value ? "true" : "false"; }

// "%.2f", independent of the locale.
std::string two_decimals(float value) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 2);
    // to_chars writes no terminating NUL, so the length comes from result.ptr; 1.5 gives "1.50".
    return std::string(buffer, result.ptr);
}

enum class ReadResult { Read, Absent, Failed };

// The file's bytes as they are. A file that cannot be opened (missing, a directory) is absent: it is never created.
ReadResult read_settings_bytes(const std::filesystem::path& path, std::string& out) {
    std::error_code error;
    // On POSIX systems a directory may open as a stream and fail only when read. The error_code
    // overload does not throw; on an error it returns false and the open below decides.
    if (std::filesystem::is_directory(path, error)) {
        return ReadResult::Absent;
    }
    // Binary mode keeps CR LF endings, which Windows text mode would turn into LF.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return ReadResult::Absent;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.bad() ? ReadResult::Failed : ReadResult::Read;
}

void report_not_saved(const std::filesystem::path& path, const std::string& reason) {
    std::cerr << "[settings] not saved path=" + orvix::narrow_path(path) + " error=" + reason +
                     " (the file is unchanged)\n";
}

} // namespace

void save_settings_to_ini() {
    const Config& config = get_config();
    const std::filesystem::path path = config.config_path;
    if (path.empty()) {
        return;
    }
    std::string original;
    switch (read_settings_bytes(path, original)) {
    case ReadResult::Absent: return;
    case ReadResult::Failed: report_not_saved(path, "cannot read " + orvix::narrow_path(path)); return;
    case ReadResult::Read: break;
    }

    std::string text = original;
    const DisplayResolution& internal = config.Rendering.InternalResolution;
    // Read once, so that the mode name written and the Custom test below agree.
    const ResolutionMode mode = internal.mode;
    ini_set_value(text, "display", "Fullscreen", truth(config.Display.Fullscreen));
    ini_set_value(text, "rendering", "ViewDistance", two_decimals(view_distance()));
    ini_set_value(text, "rendering", "InternalResolutionMode", resolution_mode_name(mode));
    ini_set_value(text, "rendering", "InternalScale", std::to_string(internal.scale.load()));
    if (mode == ResolutionMode::Custom) {
        ini_set_value(text, "rendering", "InternalWidth", std::to_string(internal.width));
        ini_set_value(text, "rendering", "InternalHeight", std::to_string(internal.height));
    }
    ini_set_value(text, "display", "ShowFPS", truth(config.Display.ShowFPS));
    ini_set_value(text, "timing", "FrameRate", std::to_string(config.Timing.FrameRate.load()));
    if (text == original) {
        return; // nothing to change on the disk
    }
    std::string error;
    if (!platform::replace_file_contents(path, text, error)) {
        report_not_saved(path, error);
    }
}

void set_fullscreen_and_save(bool on) {
    // Must come first, since the save takes the value from the configuration.
    set_fullscreen_setting(on);
    save_settings_to_ini();
}

} // namespace mox
