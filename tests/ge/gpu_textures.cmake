# The native draw path's textures: hashing, decoding for upload and the placeholder, against the recording renderer.
# Parallel decoding is read once per process: the tests run as they are, with it off, with four raster threads, and
# with both timer switches on.
mox_add_test(ge_gpu_texture_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_texture_prep_test.cpp LIBS mox_ge)
add_test(NAME GpuTexturePrep.serial_decode COMMAND ge_gpu_texture_tests)
set_tests_properties(GpuTexturePrep.serial_decode PROPERTIES
  ENVIRONMENT "ORVIX_GE_PARALLEL_TEXTURE_DECODE=0" TIMEOUT 300)
add_test(NAME GpuTexturePrep.four_raster_threads COMMAND ge_gpu_texture_tests)
set_tests_properties(GpuTexturePrep.four_raster_threads PROPERTIES
  ENVIRONMENT "ORVIX_GE_PARALLEL_TEXTURE_DECODE=1;ORVIX_RASTER_THREADS=4" TIMEOUT 300)
add_test(NAME GpuTexturePrep.with_timers COMMAND ge_gpu_texture_tests)
set_tests_properties(GpuTexturePrep.with_timers PROPERTIES
  ENVIRONMENT "ORVIX_GE_PHASE_DIAG=1;ORVIX_REALTIME_SPEED_DIAG=1" TIMEOUT 300)
