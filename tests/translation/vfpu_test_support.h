/*
 * Gives the VFPU tests a guest context they can load, run an operation on and read back by
 * register number. Values go in and out through the same lane lookup the translator's headers
 * provide, so a test must use the same number and count on both sides to reach the same elements.
 * Bit-level access exists beside the float one for NaNs and signed zeros, which float comparison
 * can't tell apart.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/allegrex_context.h"
#include "translation/vfpu/vfpu_prefix.h"
#include "translation/vfpu/vfpu_registers.h"

namespace vfpu_test {

// A bit cast keeps every bit, whereas comparing floats would make -0.0 equal +0.0 and a NaN differ
// from itself.
inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

inline constexpr std::uint32_t plus_zero = 0x00000000, minus_zero = 0x80000000;
inline constexpr std::uint32_t plus_inf = 0x7F800000, minus_inf = 0xFF800000;
inline constexpr std::uint32_t one_bits = 0x3F800000, minus_one_bits = 0xBF800000;
inline constexpr std::uint32_t third_bits = 0x3EAAAAAB, sixth_bits = 0x3E2AAAAB;

// A guest context with neutral prefixes and helpers to fill and read operands.
struct Vfpu {
    orvix::AllegrexContext ctx{};

    // A zeroed context has S and T at 0, which makes every source lane read lane 0, so the neutral
    // state has to be set explicitly.
    Vfpu() { orvix::vfpu_reset_prefixes(ctx); }

    // The number of values is the lane count and so helps choose the elements: 0x40 with two
    // values fills elements 2 and 3, with three values 1, 2 and 3. Pass at most four, as the
    // lookup treats a larger count as four.
    void set(std::uint32_t r, std::initializer_list<float> values) {
        const auto& lanes = orvix::vfpu_vector_lanes(r, static_cast<unsigned>(values.size()));
        unsigned i = 0;
        for (float v : values)
            ctx.vfpu[lanes.element[i++]] = v;
    }
    void set_bits(std::uint32_t r, std::initializer_list<std::uint32_t> values) {
        const auto& lanes = orvix::vfpu_vector_lanes(r, static_cast<unsigned>(values.size()));
        unsigned i = 0;
        for (std::uint32_t v : values)
            orvix::vfpu_set_bits(ctx, lanes.element[i++], v);
    }
    std::vector<std::uint32_t> get_bits(std::uint32_t r, unsigned n) const {
        std::vector<std::uint32_t> out;
        const auto& lanes = orvix::vfpu_vector_lanes(r, n);
        for (unsigned i = 0; i < n; ++i)
            out.push_back(orvix::vfpu_get_bits(ctx, lanes.element[i]));
        return out;
    }
    // Goes through get_bits, so both readers share one lane lookup.
    std::vector<float> get(std::uint32_t r, unsigned n) const {
        std::vector<float> out;
        for (std::uint32_t b : get_bits(r, n))
            out.push_back(from_bits(b));
        return out;
    }
    float single(std::uint32_t r) const { return get(r, 1)[0]; }
    std::uint32_t single_bits(std::uint32_t r) const { return get_bits(r, 1)[0]; }

    // Returned by reference so that a test can assign a prefix word directly.
    std::uint32_t& s() { return ctx.vfpu_ctrl[orvix::vfpu_ctrl_s]; }
    std::uint32_t& t() { return ctx.vfpu_ctrl[orvix::vfpu_ctrl_t]; }
    std::uint32_t& d() { return ctx.vfpu_ctrl[orvix::vfpu_ctrl_d]; }
    bool prefixes_reset() const {
        return ctx.vfpu_ctrl[0] == 0xE4 && ctx.vfpu_ctrl[1] == 0xE4 && ctx.vfpu_ctrl[2] == 0;
    }
    // Fills every register with a recognisable pattern, to see what an operation leaves alone.
    void fill(float base = 100.0f) {
        // Each element gets a distinct, exactly representable value, 100 to 227 by default, so a
        // stray write shows which element it hit.
        for (unsigned i = 0; i < 128; ++i)
            ctx.vfpu[i] = base + static_cast<float>(i);
    }
};

// Register numbers used throughout the tests (name: kind, matrix, column, row).
inline constexpr std::uint32_t C000 = 0x00, C010 = 0x01, C020 = 0x02, C030 = 0x03, C100 = 0x04, C110 = 0x05,
                               C130 = 0x07, C200 = 0x08, C210 = 0x09, C300 = 0x0C;
// Bit 5 turns a column number into the row number of the same matrix.
inline constexpr std::uint32_t R000 = 0x20, R100 = 0x24;
inline constexpr std::uint32_t S000 = 0x00, S010 = 0x01, S020 = 0x02, S100 = 0x04, S200 = 0x08, S300 = 0x0C,
                               S400 = 0x10;
// M000, C000 and S000 are all 0x00: the operation and its lane count decide what a number names.
inline constexpr std::uint32_t M000 = 0x00, M100 = 0x04, M200 = 0x08, E000 = 0x20, E100 = 0x24;

} // namespace vfpu_test
