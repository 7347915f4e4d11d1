# Two 480 x 272 frames as display lists through the executor, the primitive path and the raster pool: a dense
# triangle frame and a frame of the bundled demo, whose list code is compiled for the host.
add_library(demo_scene_host OBJECT ${CMAKE_SOURCE_DIR}/guest/samples/demo/demo_scene.c)
target_include_directories(demo_scene_host PRIVATE ${CMAKE_SOURCE_DIR}/guest/sdk/include)
add_executable(draw_list_bench draw_list_bench.cpp $<TARGET_OBJECTS:demo_scene_host>)
target_link_libraries(draw_list_bench PRIVATE mox_ge)
set_target_properties(draw_list_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
