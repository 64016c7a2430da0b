# One Debian package with the library, the header, the development files
# (CMake package, pkg-config) and the tool.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vamor)
set(CPACK_PACKAGE_VENDOR "Vamor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fingerprint image quality library and tool")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vamor scores the quality of 8-bit grey fingerprint images scanned at 500 dpi\n\
(0..120, higher when more of the image is fingerprint and its ridges are\n\
clearer) and extracts their minutiae into a byte-coded template. The package\n\
holds the shared library libvamor, its header vamor.h with CMake and\n\
pkg-config files, and the vamor command-line tool.")
set(CPACK_PACKAGE_CONTACT "Vamor developers <dev@vamor.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies (libc, libstdc++, the tool's image libraries) come from the
# binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dynamic linker's cache is refreshed by dpkg's ldconfig trigger; the
# maintainer scripts (which would otherwise call ldconfig) do nothing, so an
# install into another root (dpkg --root) changes nothing on the host. The
# shlibs file lets other packages depend on the library.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/shlibs.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/shlibs @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/shlibs)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
include(CPack)
