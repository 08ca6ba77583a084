# zarn_add_man_page(TARGET [SECTION n] [DESCRIPTION "one line"] [INCLUDE extra.h2m] [SOURCE page.in])
#
# Gives a program a man page, made at build time and installed with it, in one line:
#
#   zarn_add_man_page(ntsim DESCRIPTION "boot and host the simulated machine")
#       help2man makes the page from the program's --help and --version; INCLUDE adds sections
#       of help2man's include format (ENVIRONMENT, EXIT STATUS, ...)
#   zarn_add_man_page(Ambrel SOURCE Ambrel.1.in)
#       a page written by hand in roff, for a program without --help; @ZARN_VERSION@ and
#       @ZARN_DATE@ in it are filled in
#
# The page lands in the tree's share/man/manN/ as NAME.N.gz (man -l reads it there).
find_program(ZARN_HELP2MAN help2man)

function(zarn_add_man_page target)
  cmake_parse_arguments(M "" "SECTION;DESCRIPTION;INCLUDE;SOURCE" "" ${ARGN})
  if(NOT M_SECTION)
    set(M_SECTION 1)
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(dir ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_MANDIR}/man${M_SECTION})
  set(roff ${CMAKE_CURRENT_BINARY_DIR}/${name}.${M_SECTION})
  set(page ${dir}/${name}.${M_SECTION}.gz)

  if(M_SOURCE)
    get_filename_component(source ${M_SOURCE} ABSOLUTE)
    set(from -DSOURCE=${source})
    set(depends ${source})
    set(comment "Man page ${name}(${M_SECTION})")
  else()
    if(NOT ZARN_HELP2MAN)
      message(FATAL_ERROR "help2man is needed for the man page of ${name} (Debian: help2man)")
    endif()
    set(from -DHELP2MAN=${ZARN_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}> -DSECTION=${M_SECTION}
             "-DDESCRIPTION=${M_DESCRIPTION}")
    set(depends ${target})
    if(M_INCLUDE)
      get_filename_component(include ${M_INCLUDE} ABSOLUTE)
      list(APPEND from -DINCLUDE=${include})
      list(APPEND depends ${include})
    endif()
    set(comment "Man page ${name}(${M_SECTION}) from ${name} --help")
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} ${from} -DZARN_VERSION=${PROJECT_VERSION} -DROFF=${roff} -DPAGE=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${M_SECTION})
endfunction()
