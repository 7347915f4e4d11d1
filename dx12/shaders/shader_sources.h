#pragma once

// The renderer's two HLSL sources, compiled at set-up. The GE source holds VSMain, VSMainPacked0115 and PSMain; the
// present source PresentVS, PresentPS, OverlayVS and OverlayPS.

#include <string_view>

namespace mox {

// The names given to the compiler with each source; they label its messages.
inline constexpr const char* ge_shader_source_name = "MoxNativeDX12GE";
inline constexpr const char* present_shader_source_name = "MoxNativeDX12GEPresent";

std::string_view ge_shader_source();
std::string_view present_shader_source();

} // namespace mox
