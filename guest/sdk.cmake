# The guest SDK: start routines, small runtime, import list (see cmake/PspProgram.cmake).
mox_build_psp_sdk()
