# What each platform library exports. Everything is compiled with hidden visibility (the top
# CMakeLists.txt); a library's headers make what they declare visible, and its export list names
# each exported name once, under its version node where it has one. tests/exports holds the
# built libraries' dynamic symbol tables to the lists.
#   zarn_export_list(target LIST file)
function(zarn_export_list target)
  cmake_parse_arguments(E "" "LIST" "" ${ARGN})
  get_filename_component(list ${E_LIST} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY ZARN_EXPORT_LISTS "${target}=${list}")
endfunction()
