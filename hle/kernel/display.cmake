# The display calls, the vertical-blank wait with its host pacing, the present step, and the sceGe_user calls (they
# keep their lists and callbacks in the kernel's tables and hand the lists to the GE worker).
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/display_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pacing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ge_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/present_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/realtime_speed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vblank.cpp)
