/*
 * Checks how a VFPU register number and a lane count map to indices in the flat array of 128
 * elements. Literal cases cover singles, pairs, triples and quads; loops then cover clamped
 * counts, ignored high bits and the vectors of a matrix. An element index is 16 * matrix + 4 *
 * column + row, and the same number can name different elements at different counts.
 */
#include <gtest/gtest.h>

#include "translation/vfpu/vfpu_registers.h"

using orvix::vfpu_element_index;
using orvix::vfpu_matrix_lanes;
using orvix::vfpu_vector_lanes;

namespace {

// Only the first n entries of elements are compared; the initialiser fills the rest with zeros.
struct VectorCase {
    const char* what;
    unsigned r, n;
    unsigned elements[4];
};

TEST(VfpuRegisters, VectorLanesByNumberAndCount) {
    // Bits 2 to 4 hold the matrix and bits 0 and 1 the fixed index. For a single, bits 5 and 6 are
    // the row: 0x66 is matrix 1, column 2, row 3, element 16 + 8 + 3 = 27. For longer vectors bit
    // 5 selects a row and bit 6 moves the start, by 2 for pairs and quads but by 1 for triples.
    const VectorCase cases[] = {
        {"S000", 0x00, 1, {0}},
        {"single r=0x60 is element (0,0,3)", 0x60, 1, {3}},
        {"single r=0x20 is element (0,0,1), not a row", 0x20, 1, {1}},
        {"S123", 0x66, 1, {vfpu_element_index(1, 2, 3)}},
        {"S733", 0x7F, 1, {127}},
        {"C010 quad", 0x01, 4, {4, 5, 6, 7}},
        {"R000 quad", 0x20, 4, {0, 4, 8, 12}},
        {"C002 pair", 0x40, 2, {2, 3}},
        {"R020 pair (row 0, columns 2 and 3)", 0x60, 2, {8, 12}},
        {"C001 triple", 0x40, 3, {1, 2, 3}},
        {"R111 triple",
         0x65,
         3,
         {vfpu_element_index(1, 1, 1), vfpu_element_index(1, 2, 1), vfpu_element_index(1, 3, 1)}},
        {"row triple with bit 6: columns 1, 2, 3", 0x60, 3, {4, 8, 12}},
        {"column quad starting at row 2 wraps: rows 2, 3, 0, 1", 0x40, 4, {2, 3, 0, 1}},
        {"row quad starting at column 2 wraps",
         0x61,
         4,
         {vfpu_element_index(0, 2, 1), vfpu_element_index(0, 3, 1), vfpu_element_index(0, 0, 1),
          vfpu_element_index(0, 1, 1)}},
        {"matrix 7, column 3 quad", 0x1F, 4, {124, 125, 126, 127}},
    };
    for (const auto& c : cases) {
        const auto& lanes = vfpu_vector_lanes(c.r, c.n);
        for (unsigned i = 0; i < c.n; ++i)
            EXPECT_EQ(lanes.element[i], c.elements[i]) << c.what << " lane " << i;
    }
}

TEST(VfpuRegisters, CountsAboveFourActAsFourAndHighBitsAreIgnored) {
    for (unsigned r = 0; r < 128; ++r) {
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(vfpu_vector_lanes(r, 9).element[i], vfpu_vector_lanes(r, 4).element[i]);
            // The loop runs to lane 3 although the count is 3, so the entry past the count has to
            // match too.
            EXPECT_EQ(vfpu_vector_lanes(r | 0x80, 3).element[i], vfpu_vector_lanes(r, 3).element[i]);
        }
    }
}

TEST(VfpuRegisters, MatrixVectorsColumnsAndTransposed) {
    // M100: vector k is column k of matrix 1; E100: vector k is row k.
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned i = 0; i < 4; ++i) {
            // 0x24 is 0x04 with bit 5 set, which swaps the roles of k and i: vector 2, lane 1 is
            // column 2, row 1 in the first form and column 1, row 2 in the second.
            EXPECT_EQ(vfpu_matrix_lanes(0x04, 4, k).element[i], vfpu_element_index(1, k, i));
            EXPECT_EQ(vfpu_matrix_lanes(0x24, 4, k).element[i], vfpu_element_index(1, i, k));
        }
    }
    // A 3x3 matrix at column 1, row 1 (M111): columns 1-3, rows 1-3.
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(vfpu_matrix_lanes(0x45, 3, k).element[i], vfpu_element_index(1, 1 + k, 1 + i));
    // A 2x2 matrix whose fixed index starts at 3 wraps to column 0 for its second vector.
    EXPECT_EQ(vfpu_matrix_lanes(0x03, 2, 1).element[0], vfpu_element_index(0, 0, 0));
    // A 1x1 matrix is the single register.
    EXPECT_EQ(vfpu_matrix_lanes(0x66, 1, 0).element[0], vfpu_element_index(1, 2, 3));
}

} // namespace
