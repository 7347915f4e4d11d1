# The VFPU part of the translation: the classification of VFPU words by the instruction table (in the decoder, so
# the packaging tool's audit agrees with the translator), the lowering the translator writes, and the routines that
# translated units call.
target_sources(orvix_decoder PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vfpu_classify.cpp)
target_link_libraries(orvix_decoder PUBLIC orvix_vfpu_encoding)

add_library(orvix_vfpu_lowering STATIC ${CMAKE_CURRENT_LIST_DIR}/vfpu_lowering.cpp)
target_include_directories(orvix_vfpu_lowering PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvix_vfpu_lowering PUBLIC orvix_decoder orvix_vfpu_encoding orvix_vfpu)
if(TARGET orvix_translator_lib)
  target_link_libraries(orvix_translator_lib PUBLIC orvix_vfpu_lowering)
endif()
target_link_libraries(orvix_translation PUBLIC orvix_vfpu)
