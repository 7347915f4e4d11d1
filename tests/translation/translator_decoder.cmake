mox_add_test(translator_classify_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/translator_classify_test.cpp
             LIBS orvix_decoder)
mox_add_test(translator_scalar_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scalar_instructions_test.cpp
             LIBS orvix_decoder)
