# The texture cache's portable rules: texture keys and content hashes, the mip chain's sizes, SRV slots after the
# fence, the texture pool's free ranges, the upload arena's offsets and staging copies, and the HUD parameters.
target_sources(mox_dx12 PRIVATE texture_key.cpp texture_levels.cpp srv_slots.cpp free_ranges.cpp upload_plan.cpp
  hud_params.cpp)
