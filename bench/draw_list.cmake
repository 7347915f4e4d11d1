# A 480 x 272 frame as a display list through the executor, the primitive path and the raster pool.
add_executable(draw_list_bench draw_list_bench.cpp)
target_link_libraries(draw_list_bench PRIVATE mox_ge)
set_target_properties(draw_list_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
