# add_psp_program(NAME SOURCES ...): builds NAME.prx and NAME.elf.
