#pragma once

#include <array>
#include <cstdint>

namespace orvix {

// VFPU register addressing. The 128 registers live in AllegrexContext::vfpu by matrix, column and row: element
// (m, c, w) is vfpu[m * 16 + c * 4 + w]. An operand is a 7-bit register number and a lane count:
//   bits 4..2 matrix, bits 1..0 the fixed index (column of a column vector, row of a row vector),
//   bit 5 orientation (n >= 2: 0 column, 1 row),
//   start row/column: n = 1 bits 6..5 (the row, no transpose); n = 2 or 4 bit 6 * 2; n = 3 bit 6.
// Lane positions wrap modulo 4, so a four-lane vector starting at 2 covers rows (or columns) 2, 3, 0, 1.
// Bits above 6 of a register number are ignored; lane counts above 4 act as 4.

constexpr unsigned vfpu_element_index(unsigned matrix, unsigned column, unsigned row) {
    return (matrix & 7) * 16 + (column & 3) * 4 + (row & 3);
}

constexpr unsigned vfpu_clamp_lanes(unsigned n) { return n > 4 ? 4 : n; }

// The element index of lane i (0 to 3) of register number r read with n lanes (1 to 4). Lanes at and beyond n are
// the positions the vector would cover if it were longer; only lanes below n belong to the operand.
constexpr unsigned vfpu_lane_element(unsigned r, unsigned n, unsigned i) {
    const unsigned matrix = (r >> 2) & 7;
    const unsigned fixed = r & 3;
    if (n <= 1)
        return vfpu_element_index(matrix, fixed, (r >> 5) & 3);
    const unsigned start = n == 3 ? (r >> 6) & 1 : ((r >> 6) & 1) * 2;
    const unsigned pos = (start + i) & 3;
    return (r & 0x20) ? vfpu_element_index(matrix, pos, fixed) : vfpu_element_index(matrix, fixed, pos);
}

// Register number of vector k (0 to n - 1) of the n x n matrix register r: the same start and orientation, fixed
// index ((r & 3) + k) & 3. Without bit 5 the vectors are columns, with it rows.
constexpr unsigned vfpu_matrix_vector(unsigned r, unsigned k) { return (r & 0x7C) | (((r & 3) + k) & 3); }

// Element indices of the lanes of one operand, as the translator emits them and the helpers use them.
struct VfpuLanes {
    std::uint8_t element[4];
};

namespace detail {
constexpr std::array<std::array<VfpuLanes, 128>, 4> build_vfpu_lane_table() {
    std::array<std::array<VfpuLanes, 128>, 4> table{};
    for (unsigned n = 1; n <= 4; ++n)
        for (unsigned r = 0; r < 128; ++r)
            for (unsigned i = 0; i < 4; ++i)
                table[n - 1][r].element[i] = static_cast<std::uint8_t>(vfpu_lane_element(r, n, i));
    return table;
}
} // namespace detail

// vfpu_lane_table[n - 1][r]: the lanes of register number r with n lanes.
inline constexpr std::array<std::array<VfpuLanes, 128>, 4> vfpu_lane_table = detail::build_vfpu_lane_table();

// The lanes of register r read as a vector of n lanes (n = 0 is treated as 1 here; callers that write nothing for
// n = 0 check it themselves).
constexpr const VfpuLanes& vfpu_vector_lanes(unsigned r, unsigned n) {
    const unsigned count = n == 0 ? 1 : vfpu_clamp_lanes(n);
    return vfpu_lane_table[count - 1][r & 0x7F];
}

// The lanes of vector k of the n x n matrix register r.
constexpr const VfpuLanes& vfpu_matrix_lanes(unsigned r, unsigned n, unsigned k) {
    return vfpu_vector_lanes(vfpu_matrix_vector(r, k), n);
}

} // namespace orvix
