# The Allegrex decoder and its classification (lowered / control flow / fault), shared by the translator and the
# packaging tool's instruction audit. Depends on nothing of the runtime.
add_library(orvix_decoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classify.cpp)
target_include_directories(orvix_decoder PUBLIC ${CMAKE_SOURCE_DIR})
