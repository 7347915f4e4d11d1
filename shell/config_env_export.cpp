// Copies settings into environment switches that are not set yet, so that a variable set by the user always wins.
#include "shell/config.h"

#include <cstdlib>
#include <string>

#include "base/env_switch.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace mox {
namespace {

// Set at all, also with an empty value. Windows keeps empty variables only in the process environment block, which
// the C runtime's copy does not show, so both are asked there.
bool environment_has(const char* name) {
    if (orvix::env_present(name)) {
        return true;
    }
#if defined(_WIN32)
    return GetEnvironmentVariableA(name, nullptr, 0) > 0;
#else
    return false;
#endif
}

// Writes a non-empty value into the C runtime's environment and the process environment that children inherit.
void write_environment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 0);
#endif
}

void export_if_unset(const char* name, const std::string& value) {
    if (!environment_has(name)) {
        write_environment(name, value);
    }
}

const char* backend_switch_value(GeBackend backend) {
    switch (backend) {
    case GeBackend::DirectX12: return "directx12";
    case GeBackend::Vulkan: return "vulkan";
    default: return "software";
    }
}

} // namespace

void export_config_to_environment(const Config& config) {
    const RenderingSettings& rendering = config.Rendering;
    const TimingSettings& timing = config.Timing;
    if (timing.RealtimeSpeedDiagnostics) {
        export_if_unset("ORVIX_REALTIME_SPEED_DIAG", "1");
    }
    export_if_unset("ORVIX_REALTIME_SPEED_INTERVAL", std::to_string(timing.RealtimeSpeedIntervalVblanks));
    if (timing.Uncapped) {
        export_if_unset("MOX_UNCAPPED", "1");
    }
    export_if_unset("ORVIX_GE_BACKEND", backend_switch_value(rendering.Backend));
    const PixelSize internal = display_output_size(rendering.InternalResolution);
    export_if_unset("ORVIX_INTERNAL_WIDTH", std::to_string(internal.width));
    export_if_unset("ORVIX_INTERNAL_HEIGHT", std::to_string(internal.height));
    export_if_unset("ORVIX_GE_GPU_TEXTURE_DECODE_LIMIT", std::to_string(rendering.TextureCacheEntries));
    export_if_unset("ORVIX_GE_GPU_TEXTURE_CACHE_MB", std::to_string(rendering.TextureCacheMB));
    if (rendering.ExperimentalGpuColorPreview) {
        export_if_unset("ORVIX_GE_GPU_COLOR_PREVIEW", "1");
    }
    if (rendering.GeometryDebugColors) {
        export_if_unset("ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS", "1");
    }
    if (rendering.DumpGpuFrameVblank != 0) {
        export_if_unset("ORVIX_GE_GPU_DUMP_VBLANK", std::to_string(rendering.DumpGpuFrameVblank));
    }
}

} // namespace mox
