# The Runtime object and registry, the run loop, the services translated code calls, HLE import dispatch and the
# guest path mapping.
target_sources(orvix_runtime PRIVATE
  chain.cpp
  guest_fault.cpp
  hle_dispatch.cpp
  host_path.cpp
  run_loop.cpp
  runtime.cpp
  time_slice.cpp)
target_link_libraries(orvix_runtime PUBLIC orvix_translation)
