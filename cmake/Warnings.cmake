# Every target of the project compiles with these warnings. They are errors in the project's own
# builds (the Makefile and CI configure with CMAKE_COMPILE_WARNING_AS_ERROR=ON), not in a
# packager's or a user's configure, whose newer compiler may warn where ours does not; there
# `cmake --build --compile-no-warning-as-error` or the option itself turns them back into warnings.
add_compile_options(-Wall -Wextra)
