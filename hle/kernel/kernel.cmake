# Kernel state, profile installation, the scheduler, the time tick, the pseudo-returns and thread frames.
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/install_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_tick.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wall_clock.cpp)
