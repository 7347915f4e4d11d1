#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/allegrex_context.h"
#include "translation/vfpu/vfpu_registers.h"

namespace orvix {

// VFPU control words (indices into AllegrexContext::vfpu_ctrl).
inline constexpr unsigned vfpu_ctrl_s = 0;  // source prefix of the first operand
inline constexpr unsigned vfpu_ctrl_t = 1;  // source prefix of the second operand
inline constexpr unsigned vfpu_ctrl_d = 2;  // destination prefix
inline constexpr unsigned vfpu_ctrl_cc = 3; // condition code: bits 0-3 lanes, 4 any, 5 all

// Neutral prefix words: a source prefix that reads lane i as lane i, a destination prefix that neither saturates
// nor masks.
inline constexpr std::uint32_t vfpu_neutral_source_prefix = 0xE4;
inline constexpr std::uint32_t vfpu_neutral_dest_prefix = 0;

// Source prefix fields of lane i: swizzle bits 2i..2i+1, abs bit 8+i, constant bit 12+i, negate bit 16+i.
// Destination prefix fields of lane i: saturation bits 2i..2i+1 (1: [0, 1], 3: [-1, 1]), write mask bit 8+i.

// The prefix constants by index swizzle + 4 * abs: 0, 1, 2, 1/2, 3, 1/3, 1/4, 1/6 (bit patterns).
inline constexpr std::uint32_t vfpu_prefix_constant_bits[8] = {
    0x00000000, 0x3F800000, 0x40000000, 0x3F000000, 0x40400000, 0x3EAAAAAB, 0x3E800000, 0x3E2AAAAB,
};
extern const float vfpu_prefix_constants[8];

// What a source-lane routine reads: the prefix word and four raw lanes (the operand's lanes, then zeros).
struct VfpuSource {
    const std::uint32_t* prefix;
    const float* lanes;
};

// Lane i (0 to 3) of an operand of `count` lanes through prefix word p, on bit patterns only.
constexpr std::uint32_t vfpu_prefixed_lane_bits(std::uint32_t p, const std::uint32_t* lanes, unsigned count,
                                                unsigned i) {
    const unsigned swizzle = (p >> (2 * i)) & 3;
    const bool abs = (p >> (8 + i)) & 1;
    std::uint32_t bits;
    if ((p >> (12 + i)) & 1) {
        bits = vfpu_prefix_constant_bits[swizzle + (abs ? 4 : 0)];
    } else {
        bits = swizzle < count ? lanes[swizzle] : 0;
        if (abs)
            bits &= 0x7FFFFFFF;
    }
    if ((p >> (16 + i)) & 1)
        bits ^= 0x80000000;
    return bits;
}

// Lane i of a source prefix known at translation time, as the translator folds it: the lane is
// (constant ? constant_bits : raw[source] & and_mask) ^ xor_mask. A lane beyond the count is the constant +0.0.
struct VfpuLanePlan {
    bool constant;
    std::uint8_t source;
    std::uint32_t constant_bits;
    std::uint32_t and_mask;
    std::uint32_t xor_mask;
};

constexpr VfpuLanePlan vfpu_source_lane_plan(std::uint32_t p, unsigned count, unsigned i) {
    const unsigned swizzle = (p >> (2 * i)) & 3;
    const bool abs = (p >> (8 + i)) & 1;
    const std::uint32_t xor_mask = ((p >> (16 + i)) & 1) ? 0x80000000u : 0u;
    if ((p >> (12 + i)) & 1)
        return {true, 0, vfpu_prefix_constant_bits[swizzle + (abs ? 4 : 0)], 0, xor_mask};
    if (swizzle >= count)
        return {true, 0, 0, 0, xor_mask};
    return {false, static_cast<std::uint8_t>(swizzle), 0, abs ? 0x7FFFFFFFu : 0xFFFFFFFFu, xor_mask};
}

// True when lane i of source prefix p reads a lane at or beyond `count` (not a constant).
constexpr bool vfpu_prefix_lane_beyond(std::uint32_t p, unsigned count, unsigned i) {
    return !((p >> (12 + i)) & 1) && ((p >> (2 * i)) & 3) >= count;
}

// Raw access to a register element as a bit pattern (no float arithmetic, so NaN payloads survive).
inline std::uint32_t vfpu_get_bits(const AllegrexContext& ctx, unsigned element) {
    std::uint32_t bits;
    std::memcpy(&bits, &ctx.vfpu[element], 4);
    return bits;
}
inline void vfpu_set_bits(AllegrexContext& ctx, unsigned element, std::uint32_t bits) {
    std::memcpy(&ctx.vfpu[element], &bits, 4);
}

// Reads the n lanes of register r (n above 4 acts as 4) into a four-lane buffer of bit patterns, zeros after them.
inline void vfpu_read_vector(const AllegrexContext& ctx, unsigned r, unsigned n, std::uint32_t out[4]) {
    const unsigned count = vfpu_clamp_lanes(n);
    const VfpuLanes& lanes = vfpu_vector_lanes(r, count);
    for (unsigned i = 0; i < 4; ++i)
        out[i] = i < count ? vfpu_get_bits(ctx, lanes.element[i]) : 0;
}

// All four lanes of a buffer through prefix word p with `count` source lanes; the neutral word copies the buffer.
inline void vfpu_prefix_vector(std::uint32_t p, const std::uint32_t raw[4], unsigned count, std::uint32_t out[4]) {
    if (p == vfpu_neutral_source_prefix) {
        for (unsigned i = 0; i < 4; ++i)
            out[i] = raw[i];
        return;
    }
    for (unsigned i = 0; i < 4; ++i)
        out[i] = vfpu_prefixed_lane_bits(p, raw, count, i);
}

inline float vfpu_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }
inline std::uint32_t vfpu_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// One source lane through an S or T prefix; the routine for n lanes serves an operation of n lanes.
float vfpu_source_lane4(VfpuSource source, std::uint32_t i);
float vfpu_source_lane3(VfpuSource source, std::uint32_t i);
float vfpu_source_lane2(VfpuSource source, std::uint32_t i);
float vfpu_source_lane1(VfpuSource source, std::uint32_t i);

// The D prefix's saturation of one lane's bit pattern: mode 1 clamps to [0, 1], mode 3 to [-1, 1], modes 0 and 2
// leave it. A NaN keeps its bits, sign included. Against a zero of either sign the lower bound wins, so mode 1 maps
// -0.0 to +0.0 while mode 3 keeps it.
constexpr std::uint32_t vfpu_sat_bits(std::uint32_t v, unsigned mode) {
    const bool nan = (v & 0x7F800000u) == 0x7F800000u && (v & 0x007FFFFFu) != 0;
    if ((mode != 1 && mode != 3) || nan)
        return v;
    const float x = std::bit_cast<float>(v);
    const float lower = mode == 1 ? 0.0f : -1.0f;
    const float r = x > lower ? x : lower;
    return std::bit_cast<std::uint32_t>(r < 1.0f ? r : 1.0f);
}

inline void vfpu_reset_prefixes(AllegrexContext& ctx) {
    ctx.vfpu_ctrl[vfpu_ctrl_s] = vfpu_neutral_source_prefix;
    ctx.vfpu_ctrl[vfpu_ctrl_t] = vfpu_neutral_source_prefix;
    ctx.vfpu_ctrl[vfpu_ctrl_d] = vfpu_neutral_dest_prefix;
}

// Applies the D prefix to n values (n above 4 acts as 4), writes the unmasked lanes to register r and resets the
// prefixes; n = 0 writes nothing but still resets. The values are not modified.
void vfpu_write_dest(AllegrexContext& ctx, const float* values, std::uint32_t r, std::uint32_t n);

// The one-lane form of the destination step: lane 0's saturation and write mask applied to the single register r,
// then the reset.
void vfpu_write_dest_single(AllegrexContext& ctx, float value, std::uint32_t r);

} // namespace orvix
