#pragma once

// Test stand-ins for the renderer's two HLSL sources, with the same entry points, inputs, outputs and registers but
// bodies that Wine's compiler takes at vs_5_0 and ps_5_0 (it answers 0x80004001 for every 5_1 target). They let the
// device code run under Wine: VSMain passes clip-space vertices through, PSMain returns the vertex colour (times the
// texel when byte 3 of TextureControlPacked is 1), PresentVS builds the screen-covering triangle, PresentPS and
// OverlayPS return one sample of PresentTexture0.

#include <string_view>

namespace mox {

std::string_view test_ge_shader_source();
std::string_view test_present_shader_source();

} // namespace mox
