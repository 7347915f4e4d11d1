# The first guest programs: C and C++, each also linked for reference runs under qemu-mipsel.
add_psp_program(hello QEMU SOURCES programs/hello.c)
add_psp_program(hello_cpp QEMU SOURCES programs/hello_cpp.cpp)
