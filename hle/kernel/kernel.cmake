# Kernel state, profile installation, the scheduler, the time tick, the pseudo-returns and thread frames, and the
# kernel's services: threads, callbacks, semaphores, event flags, memory, time and the small system modules.
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/callback_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_flag_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semaphore_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_stacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_tick.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wall_clock.cpp)
