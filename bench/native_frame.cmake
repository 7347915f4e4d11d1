# The bundled demo's frames through the executor and the end of the frame on the native path against the recording
# fake: frame time, draws and batches, recording and merging per draw and vertices staged per second, with 0 and 4
# decode workers (the program runs itself once for each).
add_executable(native_frame_bench native_frame_bench.cpp $<TARGET_OBJECTS:demo_scene_host>)
target_link_libraries(native_frame_bench PRIVATE mox_ge mox_dx12 mox_dx12_fake)
set_target_properties(native_frame_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
