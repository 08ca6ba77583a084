# Every target of the project compiles with these warnings. They are errors in the project's own
# builds (the Makefile and CI configure with CMAKE_COMPILE_WARNING_AS_ERROR=ON), not in a
# packager's or a user's configure, whose newer compiler may warn where ours does not; there
# `cmake --build --compile-no-warning-as-error` or the option itself turns them back into warnings.
add_compile_options(-Wall -Wextra)

# GCC 12's optimiser reports overlapping copies inside std::string's own concatenation
# ("text" + std::string&&, inlined at -O2 and above) that cannot happen; GCC 13 no longer does.
# Left as a warning there, so that a real overlap elsewhere still shows, but never an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict)
endif()
