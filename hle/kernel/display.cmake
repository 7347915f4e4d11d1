# The display calls, the vertical-blank wait with its host pacing, and the present step.
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/display_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pacing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/present_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/realtime_speed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vblank.cpp)
