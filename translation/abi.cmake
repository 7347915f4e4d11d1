# What translated code links against: the NID name table here; the translator's own fragments add the ABI header's
# sources (VFPU helpers and the like) to the same library.
add_library(orvix_translation STATIC nid_names.cpp)
target_include_directories(orvix_translation PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvix_translation PUBLIC mox_format)
