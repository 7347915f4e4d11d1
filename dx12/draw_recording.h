#pragma once

// The draw recorder's inner operations: appending or merging one batch, and the comparison of two draws' constants
// that merging needs. The entry points the GE calls are in dx12/ge_renderer.h.

#include "dx12/ge_state.h"
#include "ge/draw_constants.h"

#include <cstdint>

namespace mox {

// What one frame's staging may hold: vertex bytes + packed bytes + index bytes + 16, the size of a frame slot's
// geometry upload buffer.
inline constexpr std::uint64_t frame_budget = geometry_upload_bytes;
inline constexpr std::uint64_t frame_budget_slack = 16;

// Appends the batch to the frame, or merges it into the last batch when both draw with the same state from
// adjacent data (an indexed merge rebases the new batch's indices onto the last batch's first vertex).
void dx12_record_batch(const Dx12DrawBatch& batch);

// Every float of the transform, viewport, texture, fog and colour fields compares equal (a NaN never does), and the
// clip, cull, primitive and lighting flags are equal; the draw id and the counts after it are not compared.
bool draw_transforms_equal(const GeDrawConstants& a, const GeDrawConstants& b);

// The recorder's switches as they read now (dx12_batch_merge_enabled and dx12_native_indexed_draw_enabled keep
// their first answer): ORVIX_DX12_BATCH_MERGE on unless set to the empty text or an off word;
// ORVIX_DX12_NATIVE_INDEXED_DRAW on when set to a value that is neither.
bool dx12_batch_merge_setting();
bool dx12_native_indexed_draw_setting();

} // namespace mox
