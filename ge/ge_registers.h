#pragma once

#include <array>
#include <cstdint>

namespace mox {

// GE command numbers that the list executor acts on (bits 31-24 of a command word).
namespace ge_cmd {
inline constexpr std::uint32_t vaddr = 0x01;
inline constexpr std::uint32_t iaddr = 0x02;
inline constexpr std::uint32_t prim = 0x04;
inline constexpr std::uint32_t jump = 0x08;
inline constexpr std::uint32_t call = 0x0A;
inline constexpr std::uint32_t ret = 0x0B;
inline constexpr std::uint32_t end = 0x0C;
inline constexpr std::uint32_t finish = 0x0F;
inline constexpr std::uint32_t base = 0x10;
inline constexpr std::uint32_t offset_address = 0x13;
inline constexpr std::uint32_t bone_matrix_number = 0x2A;
inline constexpr std::uint32_t bone_matrix_data = 0x2B;
inline constexpr std::uint32_t morph_weight0 = 0x2C; // to 0x33
inline constexpr std::uint32_t world_matrix_number = 0x3A;
inline constexpr std::uint32_t world_matrix_data = 0x3B;
inline constexpr std::uint32_t view_matrix_number = 0x3C;
inline constexpr std::uint32_t view_matrix_data = 0x3D;
inline constexpr std::uint32_t proj_matrix_number = 0x3E;
inline constexpr std::uint32_t proj_matrix_data = 0x3F;
inline constexpr std::uint32_t tgen_matrix_number = 0x40;
inline constexpr std::uint32_t tgen_matrix_data = 0x41;
inline constexpr std::uint32_t first_matrix_command = bone_matrix_number;
inline constexpr std::uint32_t last_matrix_command = tgen_matrix_data;
inline constexpr std::uint32_t framebuffer_pointer = 0x9C;
inline constexpr std::uint32_t framebuffer_width = 0x9D;
} // namespace ge_cmd

// The last parameter (24 bits, upper byte 0) of every GE command executed, indexed by command number. All GE state
// is read from here.
struct GeRegisterFile {
    std::array<std::uint32_t, 256> words{};
};

// The matrices and morph weights as the matrix commands loaded them, each value as its float bits (parameter << 8),
// and the five load cursors.
struct GeMatrixState {
    static constexpr std::size_t bones = 0;       // bone matrices 0-7, 12 words each
    static constexpr std::size_t bone_words = 96; // data past this many bone words is dropped
    static constexpr std::size_t world = 96;      // 12 words each for world, view and texture generation
    static constexpr std::size_t view = 108;
    static constexpr std::size_t projection = 120; // 16 words
    static constexpr std::size_t tgen = 136;
    static constexpr std::size_t morph_weights = 148; // 8 words
    static constexpr std::size_t bone_cursor = 156;   // 0-127, a word index into the bone words
    static constexpr std::size_t world_cursor = 157;  // 0-15
    static constexpr std::size_t view_cursor = 158;
    static constexpr std::size_t projection_cursor = 159;
    static constexpr std::size_t tgen_cursor = 160;
    static constexpr std::size_t size = 161;

    std::array<std::uint32_t, size> words{};
};

// The process-wide state, zero at start and never reset; touched only by the thread that runs GE jobs.
extern GeRegisterFile ge_registers;
extern GeMatrixState ge_matrices;

// Applies one matrix command (0x2A-0x41); any other command changes nothing.
void ge_matrix_command(GeMatrixState& matrices, std::uint32_t command, std::uint32_t parameter);

// The GE's current render target: (register 0x9C & 0x1FFFF0) | 0x04000000, and its width in pixels, register 0x9D &
// 0x7FC. Read by the present step on the thread that runs GE jobs.
std::uint32_t ge_framebuffer_address();
std::uint32_t ge_framebuffer_stride();

} // namespace mox
