# zarn_add_resources(target script.rc [INCLUDE dir ...] [DEPENDS file ...])
#
# Compiles a resource script with windres to the standard 32-bit .res format and carries the
# .res inside the target's file, in the section ".rsrc", where the platform's resource loader
# finds it and where standard tools read it back (objcopy --dump-section .rsrc=out.res).
find_program(ZARN_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)

function(zarn_add_resources target script)
  cmake_parse_arguments(R "" "" "INCLUDE;DEPENDS" ${ARGN})
  get_filename_component(script_path ${script} ABSOLUTE)
  get_filename_component(script_name ${script} NAME_WE)
  get_filename_component(script_dir ${script_path} DIRECTORY)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}.res)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}_rsrc.S)

  set(includes --include-dir=${script_dir})
  foreach(dir ${R_INCLUDE})
    list(APPEND includes --include-dir=${dir})
  endforeach()

  add_custom_command(
    OUTPUT ${res}
    COMMAND ${ZARN_WINDRES} --preprocessor=cpp ${includes} -i ${script_path} -O res -o ${res}
    DEPENDS ${script_path} ${R_DEPENDS}
    WORKING_DIRECTORY ${script_dir}
    COMMENT "Compiling resources ${script}"
    VERBATIM)

  file(WRITE ${asm}.in
    "/* Generated: the compiled resources of this module. */\n"
    "    .section .rsrc,\"a\"\n"
    "    .balign 4\n"
    "    .incbin \"@ZARN_RES_FILE@\"\n"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  set(ZARN_RES_FILE ${res})
  configure_file(${asm}.in ${asm} @ONLY)
  set_source_files_properties(${asm} PROPERTIES LANGUAGE ASM OBJECT_DEPENDS ${res})
  target_sources(${target} PRIVATE ${asm})
  set_property(TARGET ${target} APPEND PROPERTY ZARN_RES_FILES ${res})
endfunction()
