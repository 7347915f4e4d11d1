# The translator orvix-translate and its decoder; their fragments live beside the sources.
include(${CMAKE_CURRENT_LIST_DIR}/translator/decoder.cmake)
