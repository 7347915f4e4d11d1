# The GPU path's vertex staging, its colour overrides and triangle lists, and the per-thread vertex and index
# remap caches.
target_sources(mox_ge PRIVATE vertex_staging.cpp vertex_caches.cpp)
