# ZARN_SANITIZE: a list of sanitizers for the whole build, e.g. "address;undefined" or "thread".
set(ZARN_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")
if(ZARN_SANITIZE)
  list(JOIN ZARN_SANITIZE "," _zarn_sanitizers)
  add_compile_options(-fsanitize=${_zarn_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_zarn_sanitizers})
endif()
