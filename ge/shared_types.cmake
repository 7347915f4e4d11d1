# The records the GE and the renderer share (the draw-state key, the draw constants, the GPU vertex): headers only,
# so the renderer uses them without linking the GE library.
add_library(mox_ge_types INTERFACE)
target_include_directories(mox_ge_types INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_ge_types INTERFACE orvix_runtime)
target_link_libraries(mox_ge PUBLIC mox_ge_types)
