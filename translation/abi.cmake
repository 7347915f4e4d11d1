# What translated code links against: the NID name table, the VFPU routines and the record of the game's hook sites.
add_library(orvix_translation STATIC nid_names.cpp game_sites.cpp)
target_include_directories(orvix_translation PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvix_translation PUBLIC orvix_base orvix_vfpu)
