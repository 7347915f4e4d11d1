#include "ge/draw_state_key.h"

#include <algorithm>
#include <cmath>

namespace mox {

std::uint32_t constant_level(bool mipmapped, std::uint32_t max_level, std::uint32_t level_mode, std::int32_t level_bias,
                             bool mip_linear) {
    if (!mipmapped || max_level == 0 || level_mode != 1) {
        return 0;
    }
    const double v = std::floor(level_bias * 0.0625 + (mip_linear ? 0.0 : 0.5));
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(max_level)));
}

std::uint32_t constant_level(const GeRegisterFile& registers) {
    const auto& r = registers.words;
    const std::uint32_t bias_byte = (r[0xC8] >> 16) & 0xFF;
    const auto bias = static_cast<std::int32_t>(bias_byte >= 0x80 ? bias_byte - 256 : bias_byte);
    return constant_level((r[0xC6] >> 2) & 1, (r[0xC2] >> 16) & 7, r[0xC8] & 3, bias, (r[0xC6] >> 1) & 1);
}

} // namespace mox
