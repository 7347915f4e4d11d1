# The run loop's steps shared by its modes, the mode choice, the profile-window and diagnostic loops with their ring,
# traces and game probes.
target_sources(orvix_runtime PRIVATE
  diagnostic_loop.cpp
  dispatch_profile.cpp
  dispatch_steps.cpp
  dispatch_traces.cpp
  game_probes.cpp
  profile_window.cpp
  recent_dispatches.cpp
  run_switches.cpp)
