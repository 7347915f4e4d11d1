# PSP programs of our own: C and C++ compiled with Debian's MIPS cross compiler, packaged by psp-pack.
#
# add_psp_program(NAME SOURCES file... [INCLUDES dir...] [DEFINES NAME=VALUE...] [QEMU] [AUDIT_REPORT_ONLY])
#   makes target NAME building ${CMAKE_CURRENT_BINARY_DIR}/NAME.prx (relocatable form, loaded at 0x08804000) and
#   NAME.elf (the same image linked at 0x08804000), audits NAME.elf's instructions against the translation's
#   classification (a faulting word fails the build unless AUDIT_REPORT_ONLY), and with QEMU also NAME.qemu, the
#   same objects linked as a Linux program for reference runs under qemu-mipsel. The target's properties PSP_PRX,
#   PSP_ELF and PSP_QEMU hold the paths. The module is named NAME.

find_program(MOX_PSP_CC mipsel-linux-gnu-gcc)
find_program(MOX_PSP_CXX mipsel-linux-gnu-g++)
find_program(MOX_PSP_LD mipsel-linux-gnu-ld)
find_program(MOX_PSP_AR mipsel-linux-gnu-ar)
find_program(MOX_QEMU_MIPSEL qemu-mipsel)

set(MOX_PSP_SDK_DIR ${CMAKE_SOURCE_DIR}/guest/sdk)
set(MOX_PSP_SDK_BINARY_DIR ${CMAKE_BINARY_DIR}/guest/sdk)
set(MOX_PSP_LINKER_SCRIPT ${MOX_PSP_SDK_DIR}/psp.ld)
set(MOX_PSP_CRT0 ${MOX_PSP_SDK_BINARY_DIR}/crt0.o)
set(MOX_PSP_QEMU_CRT0 ${MOX_PSP_SDK_BINARY_DIR}/qemu_crt0.o)
set(MOX_PSP_RUNTIME_LIBRARY ${MOX_PSP_SDK_BINARY_DIR}/libpsp_runtime.a)
set(MOX_PSP_IMPORT_LIST ${MOX_PSP_SDK_BINARY_DIR}/psp_imports.txt)

# The PSP calling convention (EABI: arguments 5 to 8 in t0-t3), single-precision FPU, no PIC or gp-relative data, and
# nothing the translation faults on (SPECIAL2 forms, ll/sc, the trap after each divide, the trap gcc puts in place of
# a store through a pointer it proves null).
set(MOX_PSP_C_FLAGS
  -O2 -march=mips2 -mabi=eabi -mgp32 -mfp32 -mhard-float -msingle-float -mno-abicalls -fno-pic -G0
  -mno-check-zero-division -mno-llsc -fno-isolate-erroneous-paths-dereference -ffreestanding -fno-builtin
  -fno-tree-loop-distribute-patterns -fno-math-errno -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-common -Wdouble-promotion -Wall -Wextra)
set(MOX_PSP_CXX_FLAGS ${MOX_PSP_C_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)

function(_mox_psp_require_tools)
  foreach(tool MOX_PSP_CC MOX_PSP_CXX MOX_PSP_LD MOX_PSP_AR)
    if(NOT ${tool})
      message(FATAL_ERROR "PSP programs need Debian's mipsel cross tools (${tool} not found); run scripts/setup")
    endif()
  endforeach()
  if(NOT MOX_QEMU_MIPSEL)
    message(FATAL_ERROR "The reference runs of the guest test programs need qemu-mipsel (Debian's qemu-user), which "
                        "was not found; run scripts/setup")
  endif()
endfunction()

# Compiles guest sources into OBJECT_DIR; OUT receives the object paths.
function(_mox_psp_compile out object_dir)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  set(include_flags -I${MOX_PSP_SDK_DIR}/include)
  foreach(dir IN LISTS ARG_INCLUDES)
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND include_flags -I${dir})
  endforeach()
  set(define_flags)
  foreach(def IN LISTS ARG_DEFINES)
    list(APPEND define_flags -D${def})
  endforeach()
  set(objects)
  set(index 0)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(base ${source} NAME)
    get_filename_component(ext ${source} LAST_EXT)
    set(object ${object_dir}/${index}_${base}.o)
    if(ext MATCHES "^\\.(cpp|cc|cxx)$")
      set(compiler ${MOX_PSP_CXX})
      set(flags ${MOX_PSP_CXX_FLAGS})
    elseif(ext MATCHES "^\\.(c|S|s)$")
      set(compiler ${MOX_PSP_CC})
      set(flags ${MOX_PSP_C_FLAGS})
    else()
      message(FATAL_ERROR "PSP program source of unknown kind: ${source}")
    endif()
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${source})
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${compiler} ${flags} ${include_flags} ${define_flags} -MD -MF ${object}.d -MT ${object}
              -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "PSP compile ${shown}"
      VERBATIM)
    list(APPEND objects ${object})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# The SDK: start routines, the small runtime and the import list, built once per tree (guest/sdk.cmake calls it).
function(mox_build_psp_sdk)
  _mox_psp_require_tools()
  _mox_psp_compile(runtime_objects ${MOX_PSP_SDK_BINARY_DIR}
    SOURCES ${MOX_PSP_SDK_DIR}/string.c ${MOX_PSP_SDK_DIR}/compiler_runtime.c)
  _mox_psp_compile(crt0 ${MOX_PSP_SDK_BINARY_DIR} SOURCES ${MOX_PSP_SDK_DIR}/crt0.S)
  _mox_psp_compile(qemu_crt0 ${MOX_PSP_SDK_BINARY_DIR} SOURCES ${MOX_PSP_SDK_DIR}/qemu_crt0.S)
  add_custom_command(OUTPUT ${MOX_PSP_CRT0} COMMAND ${CMAKE_COMMAND} -E copy ${crt0} ${MOX_PSP_CRT0}
    DEPENDS ${crt0} VERBATIM)
  add_custom_command(OUTPUT ${MOX_PSP_QEMU_CRT0} COMMAND ${CMAKE_COMMAND} -E copy ${qemu_crt0} ${MOX_PSP_QEMU_CRT0}
    DEPENDS ${qemu_crt0} VERBATIM)
  add_custom_command(OUTPUT ${MOX_PSP_RUNTIME_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${MOX_PSP_RUNTIME_LIBRARY}
    COMMAND ${MOX_PSP_AR} rcs ${MOX_PSP_RUNTIME_LIBRARY} ${runtime_objects}
    DEPENDS ${runtime_objects}
    COMMENT "PSP runtime library"
    VERBATIM)
  # "Module symbol NID" lines from the game's import table and the further functions the system answers, through
  # the C preprocessor.
  add_custom_command(OUTPUT ${MOX_PSP_IMPORT_LIST}
    COMMAND ${MOX_PSP_CC} -E -P -x c "-DPSP_IMPORT(module,name,nid,result,parameters)=module name nid"
            -include ${MOX_PSP_SDK_DIR}/include/psp_import_table.h
            ${MOX_PSP_SDK_DIR}/include/psp_profile_imports.h -o ${MOX_PSP_IMPORT_LIST}
    DEPENDS ${MOX_PSP_SDK_DIR}/include/psp_import_table.h ${MOX_PSP_SDK_DIR}/include/psp_profile_imports.h
    COMMENT "PSP import list"
    VERBATIM)
  add_custom_target(psp_sdk ALL
    DEPENDS ${MOX_PSP_CRT0} ${MOX_PSP_QEMU_CRT0} ${MOX_PSP_RUNTIME_LIBRARY} ${MOX_PSP_IMPORT_LIST})
endfunction()

function(add_psp_program name)
  cmake_parse_arguments(ARG "QEMU;AUDIT_REPORT_ONLY" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "add_psp_program(${name}) needs SOURCES")
  endif()
  _mox_psp_require_tools()
  mox_host_tool(psp-pack psp_pack psp_pack_depends)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(work ${out}/${name}.psp)
  _mox_psp_compile(objects ${work} SOURCES ${ARG_SOURCES} INCLUDES ${ARG_INCLUDES} DEFINES ${ARG_DEFINES})

  set(sdk_depends psp_sdk ${MOX_PSP_CRT0} ${MOX_PSP_RUNTIME_LIBRARY} ${MOX_PSP_IMPORT_LIST} ${MOX_PSP_LINKER_SCRIPT})
  add_custom_command(OUTPUT ${work}/module.s
    COMMAND ${psp_pack} stubs --module ${name} --imports ${MOX_PSP_IMPORT_LIST} --output ${work}/module.s
            ${objects}
    DEPENDS ${objects} ${psp_pack_depends} ${sdk_depends}
    COMMENT "PSP import stubs of ${name}"
    VERBATIM)
  add_custom_command(OUTPUT ${work}/module.o
    COMMAND ${MOX_PSP_CC} ${MOX_PSP_C_FLAGS} -c ${work}/module.s -o ${work}/module.o
    DEPENDS ${work}/module.s
    VERBATIM)

  set(link_inputs ${MOX_PSP_CRT0} ${objects} ${work}/module.o ${MOX_PSP_RUNTIME_LIBRARY})
  add_custom_command(OUTPUT ${out}/${name}.prx
    COMMAND ${MOX_PSP_LD} -q -n -T ${MOX_PSP_LINKER_SCRIPT} -Ttext=0 -o ${work}/link0.elf ${link_inputs}
    COMMAND ${psp_pack} prx --input ${work}/link0.elf --output ${out}/${name}.prx
    DEPENDS ${link_inputs} ${psp_pack_depends} ${sdk_depends}
    COMMENT "PSP link ${name}.prx"
    VERBATIM)
  add_custom_command(OUTPUT ${out}/${name}.elf
    COMMAND ${MOX_PSP_LD} -n -T ${MOX_PSP_LINKER_SCRIPT} -Ttext=0x08804000 -o ${work}/link.elf ${link_inputs}
    COMMAND ${psp_pack} exec --input ${work}/link.elf --output ${out}/${name}.elf
    DEPENDS ${link_inputs} ${psp_pack_depends} ${sdk_depends}
    COMMENT "PSP link ${name}.elf"
    VERBATIM)
  set(products ${out}/${name}.prx ${out}/${name}.elf)

  set(report_only)
  if(ARG_AUDIT_REPORT_ONLY)
    set(report_only --report-only)
  endif()
  add_custom_command(OUTPUT ${work}/audit.stamp
    COMMAND ${psp_pack} audit ${report_only} ${out}/${name}.elf
    COMMAND ${CMAKE_COMMAND} -E touch ${work}/audit.stamp
    DEPENDS ${out}/${name}.elf ${psp_pack_depends}
    COMMENT "PSP instruction audit of ${name}"
    VERBATIM)
  list(APPEND products ${work}/audit.stamp)

  set(qemu_file "")
  if(ARG_QEMU)
    set(qemu_file ${out}/${name}.qemu)
    set(qemu_inputs ${MOX_PSP_QEMU_CRT0} ${objects} ${MOX_PSP_RUNTIME_LIBRARY})
    add_custom_command(OUTPUT ${qemu_file}
      COMMAND ${MOX_PSP_LD} -static -nostdlib -e _start -o ${qemu_file} ${qemu_inputs}
      DEPENDS ${qemu_inputs} psp_sdk
      COMMENT "PSP reference link ${name}.qemu"
      VERBATIM)
    list(APPEND products ${qemu_file})
  endif()

  add_custom_target(${name} ALL DEPENDS ${products})
  set_target_properties(${name} PROPERTIES
    PSP_PRX ${out}/${name}.prx
    PSP_ELF ${out}/${name}.elf
    PSP_QEMU "${qemu_file}")
endfunction()
