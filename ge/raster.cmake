# The software rasteriser: the raster context, the pixel pipeline and its colour arithmetic, scan conversion, the
# set-up and clipping of primitives, the raster pool and the deferred batches.
target_sources(mox_ge PRIVATE raster_context.cpp pixel_pipeline.cpp color_combine.cpp texture_sample.cpp
  scan_convert.cpp triangle_band.cpp clip.cpp primitive_setup.cpp raster_pool.cpp deferred_batches.cpp)
