# toml++ for a cross build: the library is headers alone, taken from the build machine's
# /usr/include through a folder that holds them and nothing else, so that none of the build
# machine's other headers (its C library's) stands in for the target's.
set(_zarn_toml_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${_zarn_toml_include})
if(NOT EXISTS ${_zarn_toml_include}/toml++)
  file(CREATE_LINK /usr/include/toml++ ${_zarn_toml_include}/toml++ SYMBOLIC)
endif()
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_zarn_toml_include})
endif()
set(tomlplusplus_FOUND TRUE)
