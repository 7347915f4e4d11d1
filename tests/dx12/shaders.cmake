# The test-only shader pair that Wine's compiler takes (vs_5_0, ps_5_0), for the tests of the device code under Wine;
# checked like the renderer's own sources.
add_library(mox_dx12_test_shaders STATIC)
target_include_directories(mox_dx12_test_shaders PUBLIC ${CMAKE_SOURCE_DIR})
mox_embed_text(mox_dx12_test_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/ge_wine_test.hlsl test_ge_shader_source)
mox_embed_text(mox_dx12_test_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/present_wine_test.hlsl
  test_present_shader_source)
mox_check_hlsl(mox_dx12_test_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/ge_wine_test.hlsl
  ${CMAKE_CURRENT_BINARY_DIR}/spirv VSMain:vert VSMainPacked0115:vert PSMain:frag)
mox_check_hlsl(mox_dx12_test_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/present_wine_test.hlsl
  ${CMAKE_CURRENT_BINARY_DIR}/spirv PresentVS:vert PresentPS:frag OverlayVS:vert OverlayPS:frag)

if(WIN32)
  # Wine's own D3DCompile takes every entry point of the pair.
  mox_add_test(dx12_test_shader_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shaders_compile_test.cpp
    LIBS mox_dx12_test_shaders d3dcompiler)
else()
  mox_add_test(dx12_shader_source_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_source_test.cpp
    LIBS mox_dx12_shaders mox_dx12_test_shaders)
  target_compile_definitions(dx12_shader_source_tests PRIVATE MOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

  # The renderer's own shaders run on Vulkan (Mesa's lavapipe in CI): glslang's SPIR-V from the build's check.
  find_package(Vulkan)
  if(NOT Vulkan_FOUND)
    message(FATAL_ERROR "the shader tests need the Vulkan headers and loader (libvulkan-dev): run scripts/setup")
  endif()
  add_library(mox_vulkan_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/vulkan_harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vulkan_harness_sequence.cpp ${CMAKE_CURRENT_LIST_DIR}/vulkan_harness_steps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shader_fixture.cpp)
  target_include_directories(mox_vulkan_harness PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(mox_vulkan_harness PUBLIC Vulkan::Vulkan gtest mox_dx12 mox_ge)
  target_compile_definitions(mox_vulkan_harness PRIVATE MOX_DX12_SPIRV_DIR="${MOX_DX12_SPIRV_DIR}"
    MOX_DX12_TEST_SPIRV_DIR="${CMAKE_CURRENT_BINARY_DIR}/spirv")
  # Vulkan structures are set up as {sType} with every other member zero.
  target_compile_options(mox_vulkan_harness PRIVATE -Wno-missing-field-initializers)
  add_dependencies(mox_vulkan_harness mox_dx12_shaders mox_dx12_test_shaders)
  mox_add_test(dx12_shader_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ge_pixel_shader_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ge_vertex_shader_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/present_shader_test.cpp ${CMAKE_CURRENT_LIST_DIR}/test_pair_shader_test.cpp
    LIBS mox_vulkan_harness mox_ge orvix_base)

  # The golden scenes recorded and replayed against the fake, their batches drawn by the real shaders and compared
  # with the software path's goldens. The draw path's switches are read once per process.
  add_executable(dx12_replay_harness_golden_tests ${CMAKE_CURRENT_LIST_DIR}/dx12_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_harness_golden_test.cpp)
  target_link_libraries(dx12_replay_harness_golden_tests PRIVATE mox_vulkan_harness mox_golden_scenes mox_dx12_fake
    mox_dx12 mox_ge orvix_test_env orvix_test_files gtest gtest_main)
  target_compile_definitions(dx12_replay_harness_golden_tests PRIVATE
    MOX_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/ge/golden")
  set_target_properties(dx12_replay_harness_golden_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME dx12_replay_harness_golden COMMAND dx12_replay_harness_golden_tests)
  set_tests_properties(dx12_replay_harness_golden PROPERTIES
    ENVIRONMENT "ORVIX_GE_GPU_HW_TRANSFORM=1;ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER=1" TIMEOUT 300)
endif()
