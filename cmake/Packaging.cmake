# Debian packages (make package, or cpack in a tree configured for /usr):
#   zarn      the programs, libZarn, the platform's libraries and the driver, the man pages
#   zarn-dev  the headers, the pkg-config file and the CMake package
#   python3-ntsim  the Python package and its pytest plugin
# Their library dependencies are worked out by dpkg-shlibdeps from what the files link against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Zarn developers <zarn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "24-line digital I/O board: driver, library and test program")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(TARGET ntsim_python)
  list(APPEND CPACK_COMPONENTS_ALL Python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${ZARN_INSTALL_PRIVATE_LIBDIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zarn)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
# The dialogs are laid out in the fonts that the window layer measures its dialog units with.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-dejavu-extra | fonts-liberation")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Zarn.sys, the driver of a 24-line 8255-type digital I/O board in a Micro Channel slot, the
board access library libZarn and the test program Ambrel, running over an emulated kernel, HAL,
machine and window layer; ntsim boots the simulated machine.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME zarn-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "zarn (= ${PROJECT_VERSION}-1)")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "pkg-config, cmake")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Zarn.h and the platform headers it includes, a pkg-config file (zarn) and a CMake package
(find_package(Zarn), Zarn::Zarn) for programs that use the board access library.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-ntsim)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11), zarn (= ${PROJECT_VERSION}-1)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pytest")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "The ntsim package speaks the protocol of the simulated machine's host (ntsim up) from Python:
boards' lines, drives, waits, watches and recordings, programs and their windows, the kernel's
debug output; and pytest fixtures that give each test a host of its own.")

# Each package carries the licence as its copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zarn
  RENAME copyright COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zarn-dev
  RENAME copyright COMPONENT Development)

if(TARGET ntsim_python)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-ntsim
    RENAME copyright COMPONENT Python)
endif()

include(CPack)
