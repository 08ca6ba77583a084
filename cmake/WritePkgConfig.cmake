# Run while installing: writes zarn.pc for the prefix being installed to.
#
# Into /usr or /usr/local the file names the prefix itself, with plain -I, -L and -l; programs
# carry a run path to the platform's own folder alone, since the dynamic loader searches the
# system's library directory, where libZarn is, already. Anywhere else the prefix is found from
# the file's own place (${pcfiledir}), so that the tree can be moved as a whole, and programs
# carry a run path to libZarn's directory too.
string(REGEX REPLACE "/+$" "" _prefix "${CMAKE_INSTALL_PREFIX}")
if(_prefix STREQUAL "/usr" OR _prefix STREQUAL "/usr/local" OR IS_ABSOLUTE "${ZARN_INSTALL_LIBDIR}")
  set(ZARN_PC_PREFIX "${_prefix}")
  set(ZARN_PC_RPATH " -Wl,-rpath,\${libdir}/zarn")
else()
  file(RELATIVE_PATH _up "/${ZARN_INSTALL_PKGCONFIGDIR}" "/")
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(ZARN_PC_PREFIX "\${pcfiledir}/${_up}")
  set(ZARN_PC_RPATH " -Wl,-rpath,\${libdir} -Wl,-rpath,\${libdir}/zarn")
endif()
set(_file "$ENV{DESTDIR}${_prefix}/${ZARN_INSTALL_PKGCONFIGDIR}/zarn.pc")
message(STATUS "Installing: ${_file}")
configure_file("${ZARN_PC_TEMPLATE}" "${_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
