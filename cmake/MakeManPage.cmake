# Run at build time by zarn_add_man_page: the page in roff (from SOURCE, or from help2man run on
# PROGRAM), then compressed as Debian keeps man pages.
find_program(GZIP gzip REQUIRED)
if(SOURCE)
  # The date honours SOURCE_DATE_EPOCH, so that a package's page is made the same each time.
  string(TIMESTAMP ZARN_DATE "%Y-%m-%d" UTC)
  configure_file(${SOURCE} ${ROFF} @ONLY)
else()
  set(include)
  if(INCLUDE)
    set(include --include=${INCLUDE})
  endif()
  # The program runs here; a leak checker's report at its exit is no part of its page.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8
            ${HELP2MAN} --no-info --section=${SECTION} --name=${DESCRIPTION} ${include}
            --output=${ROFF} ${PROGRAM}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man ${PROGRAM}: ${errors}")
  endif()
endif()
get_filename_component(dir ${PAGE} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${GZIP} -9nf ${ROFF} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${ROFF} failed")
endif()
file(RENAME ${ROFF}.gz ${PAGE})
