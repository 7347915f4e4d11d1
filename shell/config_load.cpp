// Start-up loading of the settings: choose the file, read it, install the record, export it to the environment.
#include "shell/config.h"

#include <utility>

#include "base/env_switch.h"
#include "shell/settings_file.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace mox {
namespace {

// ORVIX_CONFIG is text in the process code page.
std::filesystem::path path_from_environment_text(const std::string& text) {
#if defined(_WIN32)
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(text);
#endif
}

std::filesystem::path settings_file_path(const std::filesystem::path& program_dir) {
    const auto named = orvix::env_value("ORVIX_CONFIG");
    if (named && !named->empty()) {
        return path_from_environment_text(*named);
    }
    return program_dir / "MoxNative.ini";
}

} // namespace

void load_config(const std::filesystem::path& program_dir) {
    Config fresh = parse_config_file(settings_file_path(program_dir));
    fresh.loaded = true;
    fresh.program_dir = program_dir;
    {
        const std::lock_guard<std::mutex> lock(config_mutex());
        get_config() = std::move(fresh);
    }
    export_config_to_environment(get_config());
}

} // namespace mox
