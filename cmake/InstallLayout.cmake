# Where things go, in the build tree and in an installed tree alike, so that a program finds its
# libraries and the kernel its drivers the same way in both:
#
#   bin/                       the programs
#   LIBDIR/libZarn.so.1        the board access library, the only one that programs link by name
#   LIBDIR/zarn/               the platform's own libraries and the drivers, beside the kernel
#   INCLUDEDIR/zarn/           Zarn.h and the platform headers it includes (windows.h among them),
#                              which must not shadow a system's headers of the same names
#
# LIBDIR and INCLUDEDIR are GNUInstallDirs' (lib/x86_64-linux-gnu for a /usr install on Debian).
set(ZARN_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zarn)
set(ZARN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zarn)
set(ZARN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zarn)
set(ZARN_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# What install rules name no component of goes into the runtime package; the SDK's files say
# Development.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME Runtime)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${ZARN_INSTALL_PRIVATE_LIBDIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})

# Every reference between the files is relative to the file itself ($ORIGIN), so that the tree
# can be moved as a whole, and the build tree uses the installed tree's paths.
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
file(RELATIVE_PATH _zarn_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
# The private folder first, so that no library of the same name in the library directory itself
# (a copy left from an older build, or another project's) stands in for the platform's.
set(CMAKE_INSTALL_RPATH "$ORIGIN/${_zarn_bin_to_lib}/zarn;$ORIGIN/${_zarn_bin_to_lib}")

# The public library: in LIBDIR itself, with its version and SONAME, and with the private
# libraries beside it in zarn/.
function(zarn_public_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN/zarn")
endfunction()

# The libraries and modules left in the private folder find each other beside themselves.
function(zarn_private_library_rpaths dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(output ${target} LIBRARY_OUTPUT_DIRECTORY)
    if(type MATCHES "^(SHARED|MODULE)_LIBRARY$" AND
       output STREQUAL "${CMAKE_BINARY_DIR}/${ZARN_INSTALL_PRIVATE_LIBDIR}")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    zarn_private_library_rpaths(${subdir})
  endforeach()
endfunction()
