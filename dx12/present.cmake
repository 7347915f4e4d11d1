# The displayed framebuffer, the swap chain and the present pass with its overlays.
target_sources(mox_dx12 PRIVATE overlay_geometry.cpp present_pass.cpp swap_chain.cpp)
