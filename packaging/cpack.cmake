# Debian packages: `vamor` with the library, the header, the development
# files (CMake package, pkg-config) and the tool; `python3-vamor` with the
# Python module when it is built.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vamor)
set(CPACK_PACKAGE_VENDOR "Vamor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vamor developers <dev@vamor.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies (libc, libstdc++, the tool's image libraries) are read off the
# binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vamor)
set(CPACK_DEBIAN_VAMOR_PACKAGE_NAME vamor)
set(CPACK_DEBIAN_VAMOR_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_VAMOR_DESCRIPTION
    "fingerprint image quality library and tool\n\
Vamor scores the quality of 8-bit grey fingerprint images scanned at 500 dpi\n\
(0..120, higher when more of the image is fingerprint and its ridges are\n\
clearer) and extracts their minutiae into a byte-coded template. The package\n\
holds the shared library libvamor, its header vamor.h with CMake and\n\
pkg-config files, and the vamor command-line tool.")
# The dynamic linker's cache is refreshed by dpkg's ldconfig trigger; the
# maintainer scripts (which would otherwise call ldconfig) do nothing, so an
# install into another root (dpkg --root) changes nothing on the host. The
# shlibs file lets other packages depend on the library.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/shlibs.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/shlibs @ONLY)
set(CPACK_DEBIAN_VAMOR_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/shlibs)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(TARGET _vamor)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vamor)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for one interpreter version; NumPy is needed at import.
  math(EXPR VAMOR_PYTHON_NEXT_MINOR "${VAMOR_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${VAMOR_PYTHON_VERSION}), python3 (<< ${VAMOR_PYTHON_VERSION_MAJOR}.${VAMOR_PYTHON_NEXT_MINOR}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-distributed")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/python-prerm
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/python/prerm COPYONLY)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/python/prerm)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "fingerprint image quality for Python\n\
The Python package vamor scores fingerprint images held in NumPy arrays and\n\
extracts their minutiae, singular points, orientation grid and template,\n\
without holding the GIL; vamor.dask scores lists of image files on a Dask\n\
distributed cluster.")
endif()
include(CPack)
