/*
 * One native draw's constants are derived here from the GE registers and matrices. World and view
 * are combined first, because the eye depth row is taken from that product, and projection is then
 * applied to give the full transform. Viewport, texture and fog values are read straight from
 * registers.
 */
#include "ge/draw_constants.h"

#include "ge/draw_path_switches.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_math.h"

namespace mox {

namespace {

// V W as a 4 x 3 matrix: the view matrix applied to each column of the world matrix.
template <typename World>
Matrix43 view_world(const MatrixWords& view, const World& w) {
    const Vec3 c0 = transform_direction(view, Vec3{w[0], w[1], w[2]});
    const Vec3 c1 = transform_direction(view, Vec3{w[3], w[4], w[5]});
    const Vec3 c2 = transform_direction(view, Vec3{w[6], w[7], w[8]});
    const Vec3 c3 = transform_point(view, Vec3{w[9], w[10], w[11]});
    return Matrix43{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, c3.x, c3.y, c3.z};
}

} // namespace

void build_draw_constants(GeDrawConstants& c, const GeRegisterFile& registers, const GeMatrixState& matrices,
                          bool world, bool final) {
    // The reset also restores prim_type, draw_id, the counts and the colour fields to their
    // defaults, so a caller must set those after this call.
    c = GeDrawConstants{};
    const MatrixWords view = matrix_words_at(matrices, GeMatrixState::view);
    static constexpr Matrix43 identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const Matrix43 vw =
        world ? view_world(view, identity) : view_world(view, matrix_words_at(matrices, GeMatrixState::world));
    const MatrixWords p = matrix_words_at(matrices, GeMatrixState::projection);
    // Column j of V W has w = 0 for the three axes and 1 for the translation.
    for (std::size_t j = 0; j < 4; ++j) {
        const float x = vw[3 * j], y = vw[3 * j + 1], z = vw[3 * j + 2];
        const float w = j == 3 ? 1.0f : 0.0f;
        for (std::size_t i = 0; i < 4; ++i) {
            // Both matrices are stored by columns. For j = 3 and i = 0 this fills transform[12]
            // with p[0] x + p[4] y + p[8] z + p[12]; for the axes the p[12 + i] term drops out.
            c.transform[4 * j + i] = p[i] * x + p[4 + i] * y + p[8 + i] * z + p[12 + i] * w;
        }
    }
    c.eye_depth_row = {vw[2], vw[5], vw[8], vw[11]};

    const auto& r = registers.words;
    c.viewport_scale = {register_float(registers, 0x42), register_float(registers, 0x43),
                        register_float(registers, 0x44)};
    c.viewport_center = {register_float(registers, 0x45), register_float(registers, 0x46),
                         register_float(registers, 0x47)};
    // The low 16 bits carry 4 fraction bits: 0x7000 is 28672, and 28672 / 16 gives 1792 pixels.
    c.screen_offset = {static_cast<float>(r[0x4C] & 0xFFFF) / 16.0f, static_cast<float>(r[0x4D] & 0xFFFF) / 16.0f};
    if (final) {
        c.texture_scale = {1.0f, 1.0f};
        c.texture_offset = {0.0f, 0.0f};
    } else {
        c.texture_scale = {register_float(registers, 0x48), register_float(registers, 0x49)};
        c.texture_offset = {register_float(registers, 0x4A), register_float(registers, 0x4B)};
    }
    c.fog = {register_float(registers, 0xCD), register_float(registers, 0xCE)};
    c.clip_enabled = (r[0x1C] & 1) != 0;
    // Culling needs both the process switch and the register bit, while cull_direction is recorded
    // either way.
    c.hw_cull = hw_cull_enabled() && (r[0x1D] & 1) != 0;
    c.cull_direction = (r[0x9B] & 1) != 0;
}

} // namespace mox
