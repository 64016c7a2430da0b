# Installation: the shared libraries (libvamor, libvamor-extract), their
# headers, the tool and its man page, an exported CMake package (find_package(vamor) gives vamor::vamor and
# vamor::extract), pkg-config files, and the CPack settings of the .deb.
if(WIN32)
  # The Windows kit has a layout of its own (windows/install.cmake).
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Everything here goes into the package `vamor`; the Python module installs
# itself as the component `python`.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME vamor)

set(VAMOR_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vamor)

install(TARGETS vamor vamor_extract EXPORT vamorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/vamor.h include/vamor_extract.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET vamor_cli)
  install(TARGETS vamor_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Man pages are installed compressed, as Debian keeps them.
find_program(VAMOR_GZIP gzip)
if(VAMOR_GZIP)
  set(VAMOR_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamor.1.gz)
  add_custom_command(OUTPUT ${VAMOR_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/vamor.1
            ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamor.1
    COMMAND ${VAMOR_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamor.1
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/vamor.1
    COMMENT "Compressing the man page" VERBATIM)
  add_custom_target(vamor_man_page ALL DEPENDS ${VAMOR_MAN_PAGE})
else()
  set(VAMOR_MAN_PAGE ${PROJECT_SOURCE_DIR}/packaging/vamor.1)
endif()
install(FILES ${VAMOR_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT vamorTargets NAMESPACE vamor:: FILE vamorTargets.cmake
        DESTINATION ${VAMOR_CMAKE_INSTALL_DIR})
configure_package_config_file(packaging/vamorConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamorConfig.cmake
  INSTALL_DESTINATION ${VAMOR_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/packaging/vamorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamorConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamorConfigVersion.cmake
        DESTINATION ${VAMOR_CMAKE_INSTALL_DIR})

# The .pc file finds its prefix from its own place, so the installed tree
# can be moved (cmake --install --prefix, a package's root).
set(VAMOR_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VAMOR_PC_TO_PREFIX /prefix/${VAMOR_PKGCONFIG_INSTALL_DIR} /prefix)
string(REGEX REPLACE "/$" "" VAMOR_PC_TO_PREFIX "${VAMOR_PC_TO_PREFIX}")
configure_file(packaging/vamor.pc.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamor.pc @ONLY)
configure_file(packaging/vamor-extract.pc.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamor-extract.pc
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamor.pc
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/vamor-extract.pc
        DESTINATION ${VAMOR_PKGCONFIG_INSTALL_DIR})

include(${PROJECT_SOURCE_DIR}/packaging/cpack.cmake)

if(VAMOR_BUILD_TESTS AND TARGET vamor_cli AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(packaging)
endif()
