# `cmake --install` of the framework, for applications outside this repository: the package
# libraries, their headers (include/pkg/...), the entry point and the CMake package Vorn:
#
#   find_package(Vorn REQUIRED)                  # with CMAKE_PREFIX_PATH at the install prefix
#   vorn_add_app(myapp SOURCES app/app.cpp ...)  # links Vorn::framework and the entry point

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vorn)

install(TARGETS ${vorn_packages} vorn_framework EXPORT VornTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/pkg/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pkg
  FILES_MATCHING PATTERN "*.hpp")
install(EXPORT VornTargets NAMESPACE Vorn:: DESTINATION ${VORN_INSTALL_CMAKEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/app_main.cpp ${PROJECT_SOURCE_DIR}/cmake/VornApp.cmake
  DESTINATION ${VORN_INSTALL_CMAKEDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/new-app.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME vorn-new-app)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VornConfig.cmake INSTALL_DESTINATION ${VORN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornConfigVersion.cmake
  VERSION 0.1.0 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VornConfig.cmake ${PROJECT_BINARY_DIR}/VornConfigVersion.cmake
  DESTINATION ${VORN_INSTALL_CMAKEDIR})
