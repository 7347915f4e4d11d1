#include <gtest/gtest.h>

#include "tests/translation/vfpu_test_support.h"
#include "translation/vfpu/vfpu_matrix.h"

using namespace vfpu_test;
using namespace orvix;

namespace {

using Lanes = std::vector<float>;

// Vector k of the n x n matrix r.
Lanes matrix_vector(const Vfpu& v, std::uint32_t r, unsigned n, unsigned k) {
    return v.get(vfpu_matrix_vector(r, k), n);
}

TEST(VfpuMatrixInit, IdentityZeroOnes) {
    Vfpu v;
    v.fill();
    vfpu_matrix_init(v.ctx, M100, 4, 3);
    for (unsigned k = 0; k < 4; ++k) {
        Lanes expected(4, 0.0f);
        expected[k] = 1.0f;
        EXPECT_EQ(matrix_vector(v, M100, 4, k), expected) << k;
    }
    EXPECT_TRUE(v.prefixes_reset());

    vfpu_matrix_init(v.ctx, M200, 3, 7);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(matrix_vector(v, M200, 3, k), (Lanes{1, 1, 1}));
    EXPECT_EQ(v.ctx.vfpu[vfpu_element_index(2, 0, 3)], 100.0f + vfpu_element_index(2, 0, 3)); // row 3 untouched
    EXPECT_EQ(v.ctx.vfpu[vfpu_element_index(2, 3, 0)], 100.0f + vfpu_element_index(2, 3, 0)); // column 3 untouched

    vfpu_matrix_init(v.ctx, M200, 2, 6);
    for (unsigned k = 0; k < 2; ++k)
        EXPECT_EQ(matrix_vector(v, M200, 2, k), (Lanes{0, 0}));
}

TEST(VfpuMatrixInit, PrefixesOnTheLastVector) {
    Vfpu v;
    v.s() = 0xE4 | 0x100 | 0x800; // abs in lanes 0 and 3
    vfpu_matrix_init(v.ctx, M000, 4, 3);
    EXPECT_EQ(matrix_vector(v, M000, 4, 0), (Lanes{1, 0, 0, 0}));
    EXPECT_EQ(matrix_vector(v, M000, 4, 2), (Lanes{0, 0, 1, 0}));
    EXPECT_EQ(matrix_vector(v, M000, 4, 3), (Lanes{3, 0, 0, from_bits(third_bits)}));

    v.set(C030, {5, 6, 7, 8});
    v.d() = 0x100 | 1;      // lane 0 of the last vector keeps its old value; no saturation ever
    v.s() = 0xE4 | 0x20000; // negate lane 1
    vfpu_matrix_init(v.ctx, M000, 4, 7);
    EXPECT_EQ(matrix_vector(v, M000, 4, 3), (Lanes{5, -1, 1, 1}));
    EXPECT_EQ(matrix_vector(v, M000, 4, 0), (Lanes{1, 1, 1, 1}));
}

TEST(VfpuMatrixInit, RefusedOperations) {
    Vfpu v;
    v.fill();
    v.s() = 0x1234;
    const Vfpu before = v;
    vfpu_matrix_init(v.ctx, M000, 4, 4);
    vfpu_matrix_init(v.ctx, M000, 5, 3);
    vfpu_matrix_init(v.ctx, M000, 0, 3);
    EXPECT_EQ(0, std::memcmp(&v.ctx, &before.ctx, sizeof v.ctx));
}

TEST(VfpuMatrixScale, ScalesEveryElement) {
    Vfpu v;
    v.fill(0.0f); // element i holds i
    v.set(S400, {2.0f});
    vfpu_matrix_scale(v.ctx, M200, M100, S400, 3);
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(v.ctx.vfpu[vfpu_element_index(2, k, i)], 2.0f * vfpu_element_index(1, k, i)) << k << i;
    EXPECT_TRUE(v.prefixes_reset());

    v.d() = 1; // saturation [0, 1] in lane 0: only element 0 of the last vector
    vfpu_matrix_scale(v.ctx, M200, M100, S400, 3);
    EXPECT_EQ(matrix_vector(v, M200, 3, 2), (Lanes{1, 2 * 25.0f, 2 * 26.0f}));
    EXPECT_EQ(matrix_vector(v, M200, 3, 0), (Lanes{2 * 16.0f, 2 * 17.0f, 2 * 18.0f}));
}

TEST(VfpuMatrixScale, PrefixesOnTheLastVectorAndTheScaleRow) {
    Vfpu v;
    v.fill(0.0f);
    const std::uint32_t s412 = (2 << 5) | (4 << 2) | 1; // S412: the row field of t is 2
    v.set(s412, {3.0f});
    v.t() = 0xE4 | 0x20000; // negate lane 1 of the scale
    v.s() = 0xE4 | 0x100;   // abs on lane 0 of the last vector (already positive)
    v.d() = 0x200;          // mask lane 1 of the last vector
    v.set(C210, {-7, -8});
    vfpu_matrix_scale(v.ctx, M200, M100, s412, 2);
    EXPECT_EQ(matrix_vector(v, M200, 2, 0), (Lanes{3 * 16.0f, 3 * 17.0f}));
    EXPECT_EQ(matrix_vector(v, M200, 2, 1), (Lanes{3 * 20.0f, -8}));

    v.d() = 0;
    v.t() = 0xE4 | 0x20000;
    vfpu_matrix_scale(v.ctx, M200, M100, s412, 2);
    EXPECT_EQ(matrix_vector(v, M200, 2, 1), (Lanes{3 * 20.0f, -3 * 21.0f}));
}

TEST(VfpuMatrixMove, TransposesAndPrefixesTheLastVector) {
    Vfpu v;
    v.fill(0.0f);
    vfpu_matrix_move(v.ctx, E000, M000, 4); // in place: the transpose
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned r = 0; r < 4; ++r)
            EXPECT_EQ(v.ctx.vfpu[vfpu_element_index(0, c, r)], float(r * 4 + c));

    v.fill(0.0f);
    v.s() = 0xE4 | 0x10000 | 0x40000; // negate lanes 0 and 2 of the last vector
    v.d() = 0x800 | (3 << 2);         // mask lane 3, saturate lane 1 to [-1, 1]
    v.set(C130, {0, 0, 0, 99});
    vfpu_matrix_move(v.ctx, M100, M200, 4);
    EXPECT_EQ(matrix_vector(v, M100, 4, 0), (Lanes{32, 33, 34, 35}));
    EXPECT_EQ(matrix_vector(v, M100, 4, 3), (Lanes{-44, 1, -46, 99}));
    EXPECT_TRUE(v.prefixes_reset());
}

} // namespace
