# The renderer's HLSL sources (dx12/shaders/*.hlsl), embedded as text; every entry point is compile-checked as the
# library builds. The SPIR-V of the check is what the shader tests run.
include(Hlsl)
add_library(mox_dx12_shaders STATIC)
target_include_directories(mox_dx12_shaders PUBLIC ${CMAKE_SOURCE_DIR})
set(MOX_DX12_SPIRV_DIR ${CMAKE_CURRENT_BINARY_DIR}/spirv CACHE INTERNAL "SPIR-V of the renderer's shaders")
mox_embed_text(mox_dx12_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/ge.hlsl ge_shader_source)
mox_embed_text(mox_dx12_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/present.hlsl present_shader_source)
mox_check_hlsl(mox_dx12_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/ge.hlsl ${MOX_DX12_SPIRV_DIR}
  VSMain:vert VSMainPacked0115:vert PSMain:frag)
mox_check_hlsl(mox_dx12_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/present.hlsl ${MOX_DX12_SPIRV_DIR}
  PresentVS:vert PresentPS:frag OverlayVS:vert OverlayPS:frag)
target_link_libraries(mox_dx12 PUBLIC mox_dx12_shaders)
