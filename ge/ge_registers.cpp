/*
 * Keeps the GE's register and matrix state and applies matrix commands to it. A number command
 * sets a load cursor; each data command offers one word at that cursor and moves it on, so a
 * matrix is loaded by one number command and a run of data commands. The parameter shifted left by
 * 8 gives the float's bits: 0x3F8000 becomes 0x3F800000, which is 1.0.
 */
#include "ge/ge_registers.h"

namespace mox {

GeRegisterFile ge_registers;
GeMatrixState ge_matrices;

namespace {

using M = GeMatrixState;

// A 4 x 3 matrix's data word: positions 12-15 of its 16-position cursor are dropped.
void load_matrix_word(M& m, std::size_t first, std::size_t cursor, std::uint32_t parameter) {
    // The cursor moves on even for a dropped word, so 16 data words bring it back to where it
    // started.
    const std::uint32_t i = m.words[cursor] & 0xF;
    if (i <= 11) {
        m.words[first + i] = parameter << 8;
    }
    m.words[cursor] = (i + 1) & 0xF;
}

} // namespace

void ge_matrix_command(GeMatrixState& m, std::uint32_t command, std::uint32_t parameter) {
    switch (command) {
    case ge_cmd::bone_matrix_number: m.words[M::bone_cursor] = parameter & 0x7F; break;
    case ge_cmd::bone_matrix_data: {
        // Words 96 to 127 are dropped but still counted; after 127 the cursor returns to 0.
        const std::uint32_t i = m.words[M::bone_cursor] & 0x7F;
        if (i < M::bone_words) {
            m.words[M::bones + i] = parameter << 8;
        }
        m.words[M::bone_cursor] = (i + 1) & 0x7F;
        break;
    }
    case ge_cmd::world_matrix_number: m.words[M::world_cursor] = parameter & 0xF; break;
    case ge_cmd::world_matrix_data: load_matrix_word(m, M::world, M::world_cursor, parameter); break;
    case ge_cmd::view_matrix_number: m.words[M::view_cursor] = parameter & 0xF; break;
    case ge_cmd::view_matrix_data: load_matrix_word(m, M::view, M::view_cursor, parameter); break;
    case ge_cmd::proj_matrix_number: m.words[M::projection_cursor] = parameter & 0xF; break;
    case ge_cmd::proj_matrix_data: {
        const std::uint32_t i = m.words[M::projection_cursor] & 0xF;
        m.words[M::projection + i] = parameter << 8;
        m.words[M::projection_cursor] = (i + 1) & 0xF;
        break;
    }
    case ge_cmd::tgen_matrix_number: m.words[M::tgen_cursor] = parameter & 0xF; break;
    case ge_cmd::tgen_matrix_data: load_matrix_word(m, M::tgen, M::tgen_cursor, parameter); break;
    default:
        if (command >= ge_cmd::morph_weight0 && command < ge_cmd::morph_weight0 + 8) {
            // Command 0x2E, the third weight, goes to word 150.
            m.words[M::morph_weights + (command - ge_cmd::morph_weight0)] = parameter << 8;
        }
        break;
    }
}

std::uint32_t ge_framebuffer_address() {
    return (ge_registers.words[ge_cmd::framebuffer_pointer] & 0x1FFFF0) | 0x04000000;
}

std::uint32_t ge_framebuffer_stride() { return ge_registers.words[ge_cmd::framebuffer_width] & 0x7FC; }

} // namespace mox
