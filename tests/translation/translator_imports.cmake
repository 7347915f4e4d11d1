# The translator's own parts, tested where the translator is built (the native host).
if(TARGET orvix_translator_lib)
  mox_add_test(translator_imports_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/translator_imports_test.cpp
               LIBS orvix_translator_lib)
endif()
