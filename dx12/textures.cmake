# The texture cache and the texture pool: texture keys and content hashes, the mip chain's sizes, SRV slots after
# the fence, the pool's heaps and free ranges, the pending uploads with the arena's offsets and staging copies, and
# the HUD parameters.
target_sources(mox_dx12 PRIVATE texture_key.cpp texture_levels.cpp srv_slots.cpp free_ranges.cpp texture_pool.cpp
  texture_cache.cpp upload_plan.cpp texture_upload.cpp hud_params.cpp)
