// Stand-in for the renderer's HLSL sources until they land: empty texts, which the compiler refuses, so set-up
// stops at the first compile with the compiler's message.
#include <string_view>

namespace mox {

std::string_view ge_shader_source() { return {}; }
std::string_view present_shader_source() { return {}; }

} // namespace mox
