#pragma once

// The vertex shader's per-batch constants (cbuffer DrawTransform, 40 values): for a hardware-transform batch the
// rows that map its model-to-clip transform onto the whole render target (GE pixels of the target, y down, depth
// 0..65535 onto 0..1), for a pre-transformed batch the screen-to-clip scales; its scissor in render-target pixels;
// and the clip position the vertex shader makes of a vertex with them.

#include "dx12/ge_state.h"

#include <array>
#include <cstdint>

namespace mox {

inline constexpr std::size_t draw_transform_value_count = 40;

// Float values as their bits, except TransformControl (values 28-31), which is unsigned.
using DrawTransformValues = std::array<std::uint32_t, draw_transform_value_count>;

// The values for a batch drawn into a target of the given guest size (0 means 480 wide or 272 high).
DrawTransformValues draw_transform_values(const Dx12DrawBatch& batch, std::uint32_t target_width,
                                          std::uint32_t target_height);

// The batch's scissor in pixels of an internal_width x internal_height render target standing for a target of the
// given guest size (0 means 480 wide or 272 high); empty (right <= left or bottom <= top) when nothing is drawn.
Dx12Rect draw_scissor_rect(const GeDrawStateKey& key, std::uint32_t target_width, std::uint32_t target_height,
                           std::uint32_t internal_width, std::uint32_t internal_height);

// Value i as a float.
float draw_transform_float(const DrawTransformValues& values, std::size_t i);

// The clip position the GE vertex shader gives a vertex's position under these values (the model-to-clip rows with
// the depth clamp unless clipping is on, or the screen-to-clip scales; a w of 0 taken as 1).
std::array<float, 4> draw_transform_clip_position(const DrawTransformValues& values,
                                                  const std::array<float, 4>& position);

} // namespace mox
