#pragma once

// The vector and matrix arithmetic of the vertex path, in the order the GE's rules write it (no fused operations:
// the tree builds with -ffp-contract=off).

#include "ge/ge_registers.h"
#include "ge/vertex_readers.h"

#include <cmath>

namespace mox {

// Four float lanes for per-channel colour arithmetic: each lane gets exactly the scalar operations, four at a time.
using ColorLanes = float __attribute__((vector_size(16)));

inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// v / |v|, or fallback when the squared length is at most 1e-30, infinite or NaN.
inline Vec3 normalized_or(const Vec3& v, const Vec3& fallback) {
    const float sq = dot(v, v);
    if (!(static_cast<double>(sq) > 1e-30) || std::isinf(sq)) {
        return fallback;
    }
    const float inv = 1.0f / std::sqrt(sq);
    return Vec3{v.x * inv, v.y * inv, v.z * inv};
}

inline Vec3 normalized(const Vec3& v) { return normalized_or(v, Vec3{0, 0, 1}); }

// (m0 x + m3 y + m6 z + m9, m1 x + m4 y + m7 z + m10, m2 x + m5 y + m8 z + m11).
// Matrix is a Matrix43 or a MatrixWords view.
template <typename Matrix>
inline Vec3 transform_point(const Matrix& m, const Vec3& v) {
    return Vec3{m[0] * v.x + m[3] * v.y + m[6] * v.z + m[9], m[1] * v.x + m[4] * v.y + m[7] * v.z + m[10],
                m[2] * v.x + m[5] * v.y + m[8] * v.z + m[11]};
}

// A GE register's 24-bit parameter as the float it encodes (its bits shifted left by 8).
inline float register_float(const GeRegisterFile& registers, std::size_t index) {
    return word_float(registers.words[index] << 8);
}

inline Vec3 register_vec3(const GeRegisterFile& registers, std::size_t first) {
    return Vec3{register_float(registers, first), register_float(registers, first + 1),
                register_float(registers, first + 2)};
}

} // namespace mox
