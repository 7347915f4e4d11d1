/*
 * Feeds operand lanes through source prefixes and carries results through the D prefix into the
 * register file, after which the prefixes return to neutral, so source lanes that depend on them
 * must be read before the destination step.
 */
#include "translation/vfpu/vfpu_prefix.h"

namespace orvix {

// Built from the bit table so both views agree: index 5, swizzle 1 with abs, is 1/3.
const float vfpu_prefix_constants[8] = {
    std::bit_cast<float>(vfpu_prefix_constant_bits[0]), std::bit_cast<float>(vfpu_prefix_constant_bits[1]),
    std::bit_cast<float>(vfpu_prefix_constant_bits[2]), std::bit_cast<float>(vfpu_prefix_constant_bits[3]),
    std::bit_cast<float>(vfpu_prefix_constant_bits[4]), std::bit_cast<float>(vfpu_prefix_constant_bits[5]),
    std::bit_cast<float>(vfpu_prefix_constant_bits[6]), std::bit_cast<float>(vfpu_prefix_constant_bits[7]),
};

namespace {

// Copies four lanes whatever the count, so the buffer must hold four floats even for one-lane
// operands. The index wraps: 5 reads lane 1.
float source_lane(VfpuSource source, std::uint32_t i, unsigned count) {
    std::uint32_t lanes[4];
    std::memcpy(lanes, source.lanes, sizeof lanes);
    return std::bit_cast<float>(vfpu_prefixed_lane_bits(*source.prefix, lanes, count, i & 3));
}

} // namespace

float vfpu_source_lane4(VfpuSource source, std::uint32_t i) { return source_lane(source, i, 4); }
float vfpu_source_lane3(VfpuSource source, std::uint32_t i) { return source_lane(source, i, 3); }
float vfpu_source_lane2(VfpuSource source, std::uint32_t i) { return source_lane(source, i, 2); }
float vfpu_source_lane1(VfpuSource source, std::uint32_t i) { return source_lane(source, i, 1); }

void vfpu_write_dest(AllegrexContext& ctx, const float* values, std::uint32_t r, std::uint32_t n) {
    const unsigned count = vfpu_clamp_lanes(n);
    const std::uint32_t d = ctx.vfpu_ctrl[vfpu_ctrl_d];
    if (count != 0) {
        const VfpuLanes& lanes = vfpu_vector_lanes(r, count);
        for (unsigned i = 0; i < count; ++i) {
            // With d = 0x10C, lane 0 keeps its old register bits and lane 1 clamps 2.0 to 1.0.
            if ((d >> (8 + i)) & 1)
                continue;
            std::uint32_t bits;
            std::memcpy(&bits, &values[i], 4);
            vfpu_set_bits(ctx, lanes.element[i], vfpu_sat_bits(bits, (d >> (2 * i)) & 3));
        }
    }
    vfpu_reset_prefixes(ctx);
}

void vfpu_write_dest_single(AllegrexContext& ctx, float value, std::uint32_t r) {
    const std::uint32_t d = ctx.vfpu_ctrl[vfpu_ctrl_d];
    // Fields of lanes 1 to 3 are ignored here.
    if (!((d >> 8) & 1))
        vfpu_set_bits(ctx, vfpu_vector_lanes(r, 1).element[0], vfpu_sat_bits(vfpu_bits(value), d & 3));
    vfpu_reset_prefixes(ctx);
}

} // namespace orvix
