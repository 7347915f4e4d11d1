#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shell/bindings.h"
#include "shell/config_screen.h"
#include "shell/config_shared_setting.h"

namespace mox {

enum class ResolutionMode : std::uint8_t { PSP = 0, Scale = 1, Custom = 2, Desktop = 3 };
enum class AspectMode : std::uint8_t { Preserve = 0, Stretch = 1 };
enum class UpscaleFilter : std::uint8_t { Nearest = 0, Bilinear = 1 };
enum class GeBackend : std::uint8_t { Software = 0, DirectX12 = 1, Vulkan = 2 };

// A window or render size: PSP 480 x 272, Scale 480*scale x 272*scale, Custom width x height, Desktop the primary
// screen. The overlay changes mode and scale of the internal resolution at run time.
struct DisplayResolution {
    SharedSetting<ResolutionMode> mode = ResolutionMode::PSP;
    SharedSetting<std::uint32_t> scale = 2;
    std::uint32_t width = 480;
    std::uint32_t height = 272;
};

// Forced aspect ratio x:y of the widescreen HUD; 0:0 uses the internal render size.
struct ForcedAspect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    bool operator==(const ForcedAspect&) const = default;
};

struct ControlsSettings {
    bool CameraStick = true;
    std::uint32_t MouseSensitivity = 12;
    std::uint32_t CameraSmoothing = 50;
    bool InvertCameraY = false;
    std::uint32_t PedCameraUpLimitDegrees = 45;
    bool ModernControlScheme = false;
    bool AutoAim = true;
};

struct DisplaySettings {
    bool Enabled = true;
    DisplayResolution Resolution; // ResolutionMode, Scale, Width, Height: the window's client size
    SharedSetting<bool> Fullscreen = false;
    AspectMode AspectRatio = AspectMode::Preserve;
    ::mox::UpscaleFilter UpscaleFilter = ::mox::UpscaleFilter::Nearest;
    bool IntegerScale = false;
    SharedSetting<bool> ShowFPS = false;
    bool VSync = false;
    float HudScale = 1.0f;
};

struct RenderingSettings {
    GeBackend Backend = GeBackend::DirectX12;
    DisplayResolution InternalResolution{ResolutionMode::PSP, 2, 960, 544}; // the GPU render size
    std::uint32_t AnisotropicFiltering = 1;
    float TextureLodBias = 0.0f;
    SharedSetting<float> ViewDistance = 1.0f;
    std::uint32_t MSAA = 4;
    std::uint32_t DepthPrecision = 24;
    std::uint32_t TextureCacheEntries = 8192;
    std::uint32_t TextureCacheMB = 256;
    bool HardwareTransform = true;
    bool NativeGE = true;
    bool SMAA = false;
    bool ExperimentalGpuColorPreview = false;
    bool GeometryDebugColors = false;
    std::uint64_t DumpGpuFrameVblank = 0; // 0 = never
};

struct AudioSettings {
    bool Enabled = true;
    std::uint32_t Volume = 100; // percent
    bool Diagnostics = true;
    std::uint32_t PrebufferBlocks = 6;
    std::uint32_t RecoveryPrebufferBlocks = 12;
};

struct TimingSettings {
    SharedSetting<std::uint32_t> FrameRate = 60;
    bool RealtimeSpeedDiagnostics = false;
    std::uint64_t RealtimeSpeedIntervalVblanks = 120;
    bool Uncapped = false;
};

struct DiagnosticsSettings {
    bool LogToFile = false;
    std::string LogFile = "MoxNative.log";
    bool FlushEveryLine = true;
};

struct WidescreenSettings {
    bool Enabled = false;
    ForcedAspect AspectRatio;
};

// Every host setting. A member is named after its settings-file section and key (Display.Fullscreen).
struct Config {
    ControlsSettings Controls;
    ControlBindings bindings = default_control_bindings();
    DisplaySettings Display;
    RenderingSettings Rendering;
    AudioSettings Audio;
    TimingSettings Timing;
    DiagnosticsSettings Diagnostics;
    WidescreenSettings Widescreen;
    std::filesystem::path config_path; // the settings file that was read
    std::filesystem::path program_dir;
    bool loaded = true;              // the record holds usable settings
    bool file_read = false;          // the settings file could be opened
    std::vector<std::string> errors; // "line N: message", in file order
};

struct ViewportRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const ViewportRect&) const = default;
};

// The process-wide record, built with the defaults on first use. Readers take no lock.
Config& get_config();

// Held by load_config while it installs a record and by the setters for their single store; never nested.
std::mutex& config_mutex();

// Reads the settings file (ORVIX_CONFIG when set and not empty, else "MoxNative.ini" in program_dir), installs the
// result and copies settings into environment variables that are not set yet. Never fails for the file's sake.
void load_config(const std::filesystem::path& program_dir);

// Writes the settings that other layers read as switches, each only when its variable is not set at all.
void export_config_to_environment(const Config& config);

// The main window's client size: MOX_WINDOW_SCALE 1..8, else the [Display] resolution.
PixelSize window_client_size();
// The same rule with the scale switch given (0 = none) and the screen size from the screen-size source.
PixelSize window_client_size(const DisplayResolution& resolution, std::uint32_t window_scale);
// MOX_WINDOW_SCALE's text to a scale 1..8, or 0 when absent or out of range.
std::uint32_t parse_window_scale(const char* text);

// The render size a resolution record asks for (the internal resolution, for the renderer).
PixelSize display_output_size(const DisplayResolution& resolution);

// Where a source picture goes in a target: centred, aspect kept unless stretch, whole factors with integer_scale.
ViewportRect fit_viewport(std::uint32_t target_width, std::uint32_t target_height, std::uint32_t source_width,
                          std::uint32_t source_height, bool stretch, bool integer_scale);

float texture_lod_bias(); // Rendering.TextureLodBias in -8..8, 0 when not finite
float view_distance();    // Rendering.ViewDistance in 1..4, 1 when not finite

// The settings overlay's setters (F11 uses set_fullscreen_setting).
void set_view_distance(float distance);
void set_fullscreen_setting(bool fullscreen);
void set_show_fps(bool show);
void set_frame_rate(std::uint32_t rate);
void set_internal_resolution(ResolutionMode mode, std::uint32_t scale);

// Horizontal HUD factor of the widescreen placement: 1.0 unless enabled and the aspect differs from 16:9.
float widescreen_hud_factor();
float widescreen_hud_factor(const Config& config);
// Game hooks at the places that lay out HUD elements.
float apply_widescreen_hud_factor(float x);
float scale_by_widescreen_hud_factor(float x);

// "PSP", "Scale", "Custom", "Desktop", else "Unknown".
const char* resolution_mode_name(ResolutionMode mode);

} // namespace mox
