#pragma once

// The software transform of vertex type 0x115 (8-bit texture coordinates, 5551 colour, 16-bit position), the common
// format of 2D and world draws, unlit and with plain texture coordinates: the same vertex as
// transform_vertex_software, with the draw's matrices and registers read once.

#include "ge/ge_registers.h"
#include "ge/vertex_transform.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cstdint>
#include <string>

namespace mox {

inline constexpr std::uint32_t vertex_type_0115 = 0x115;
inline constexpr std::uint32_t vertex_size_0115 = 10;

// The draw's values that the transform reads, as floats.
struct Transform0115 {
    std::array<float, 12> world{};
    std::array<float, 12> view{};
    std::array<float, 16> projection{};
    bool fog = false;
    float fog_end = 0, fog_scale = 0;
    float texture_width = 1, texture_height = 1;
    float scale_u = 0, scale_v = 0, offset_u = 0, offset_v = 0;
};

// True when the draw may use transform_vertex_0115: vertex type exactly 0x115, lighting off and texture-map mode 0
// or 3 (the type itself is not through mode).
bool uses_transform_0115(const GeVertexLayout& layout, const GeRegisterFile& registers);

Transform0115 prepare_transform_0115(const GeRegisterFile& registers, const GeMatrixState& matrices);

// False, with error set, when the vertex's ten bytes are not wholly in guest memory.
bool transform_vertex_0115(const orvix::GuestMemory& memory, std::uint32_t vertex_address,
                           const Transform0115& transform, ScreenVertex& out, std::string& error);

} // namespace mox
