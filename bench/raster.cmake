# Frames of the software rasteriser (set-up, deferred store, flush over the raster pool) and the fill-path clear.
add_executable(raster_bench raster_bench.cpp)
target_link_libraries(raster_bench PRIVATE mox_ge)
set_target_properties(raster_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
