# The software rasteriser: the raster context, the pixel pipeline and its colour arithmetic, scan conversion, and
# the set-up and clipping of primitives.
target_sources(mox_ge PRIVATE raster_context.cpp pixel_pipeline.cpp color_combine.cpp texture_sample.cpp
  scan_convert.cpp clip.cpp primitive_setup.cpp)
