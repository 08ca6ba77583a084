# zarn_install_sdk_files(pc_template config_template): what a program built against the
# installed library finds it by: a pkg-config file and a CMake package (with its version file).
include(CMakePackageConfigHelpers)

function(zarn_install_sdk_files pc_template config_template)
  # The prefix is known only when installing (cmake --install --prefix, CPack's staging), so
  # the pkg-config file is written then.
  get_filename_component(pc_template ${pc_template} ABSOLUTE)
  install(CODE "
    set(ZARN_PC_TEMPLATE \"${pc_template}\")
    set(ZARN_INSTALL_PKGCONFIGDIR \"${ZARN_INSTALL_PKGCONFIGDIR}\")
    set(ZARN_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(ZARN_INSTALL_INCLUDEDIR \"${ZARN_INSTALL_INCLUDEDIR}\")
    set(ZARN_VERSION \"${PROJECT_VERSION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/WritePkgConfig.cmake\")"
    COMPONENT Development)

  configure_package_config_file(${config_template} ${CMAKE_CURRENT_BINARY_DIR}/ZarnConfig.cmake
    INSTALL_DESTINATION ${ZARN_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_LIBDIR ZARN_INSTALL_INCLUDEDIR)
  # 1.x programs build against any 1.y; the SONAME changes with the major version.
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZarnConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZarnConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ZarnConfigVersion.cmake
    DESTINATION ${ZARN_INSTALL_CMAKEDIR} COMPONENT Development)
endfunction()
