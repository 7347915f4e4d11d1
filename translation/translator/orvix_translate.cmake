# orvix-translate, the host tool that turns a PSP executable into C++ units. It reads the executable with the
# runtime's loader into a scratch guest memory.
add_library(orvix_translator_lib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/program_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translation_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_emitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_writer.cpp)
target_include_directories(orvix_translator_lib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvix_translator_lib PUBLIC orvix_decoder orvix_runtime mox_format)

add_executable(orvix-translate ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(orvix-translate PRIVATE orvix_translator_lib)
set_target_properties(orvix-translate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
