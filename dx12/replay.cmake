# The end of the frame: the staged geometry uploaded, the batches replayed into their targets, the display target
# presented or read back; and the vertex shader's per-batch constants.
target_sources(mox_dx12 PRIVATE end_of_frame.cpp draw_transform_rows.cpp)
