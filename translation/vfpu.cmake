# VFPU register file, prefix rules and the operation routines that translated code calls; the VFPU instruction
# table and the encoder used to write VFPU test code.
add_library(orvix_vfpu STATIC
  vfpu_prefix.cpp
  vfpu_helpers.cpp
  vfpu_matrix.cpp
  vfpu_convert.cpp)
target_include_directories(orvix_vfpu PUBLIC ${CMAKE_SOURCE_DIR})

add_library(orvix_vfpu_encoding STATIC
  vfpu_encoding.cpp
  vfpu_encoder.cpp)
target_include_directories(orvix_vfpu_encoding PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvix_vfpu_encoding PUBLIC orvix_vfpu)
