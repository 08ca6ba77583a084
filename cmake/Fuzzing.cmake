# ZARN_BUILD_FUZZ: the libFuzzer build. Every library of the tree is instrumented for coverage, so
# that the fuzzer sees its way through the kernel, the driver and the library alike; the fuzz
# programs themselves link the fuzzer's runtime (fuzz/CMakeLists.txt).
if(ZARN_BUILD_FUZZ)
  if(NOT CMAKE_C_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZARN_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
