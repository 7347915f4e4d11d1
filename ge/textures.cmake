# Texture levels, their CLUT and the decoding of texels and rows.
target_sources(mox_ge PRIVATE texture_level.cpp clut.cpp texture_decode.cpp)
