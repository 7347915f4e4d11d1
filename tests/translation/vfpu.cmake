mox_add_test(translation_vfpu_tests
  SOURCES
    vfpu_registers_test.cpp
    vfpu_prefix_test.cpp
    vfpu_helpers_test.cpp
    vfpu_matrix_test.cpp
    vfpu_convert_test.cpp
    vfpu_inline_test.cpp
    vfpu_encoding_test.cpp
  LIBS orvix_vfpu orvix_vfpu_encoding)
