# The bundled sample programs.
add_subdirectory(samples/demo)
