# The Windows kit: `cmake --install build-windows --prefix DIR` puts exactly
# the files that README-windows.txt lists into DIR, for the architecture of
# the build (x86 or x64). The target vamor_windows_kit also zips that tree.
# Included by windows/CMakeLists.txt; cmake/packaging.cmake then installs
# nothing of the Linux layout.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME vamor)
install(PROGRAMS ${VAMOR_WINDOWS_BIN}/Vamor.dll ${VAMOR_WINDOWS_BIN}/VamorExtract.dll
        DESTINATION bin)
install(FILES ${VAMOR_WINDOWS_BIN}/Vamor.lib ${VAMOR_WINDOWS_BIN}/VamorExtract.lib
              ${VAMOR_WINDOWS_BIN}/libvamor.dll.a ${VAMOR_WINDOWS_BIN}/libvamor-extract.dll.a
              ${VAMOR_DEF_FILE} ${VAMOR_EXTRACT_DEF_FILE}
        DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/include/vamor.h ${PROJECT_SOURCE_DIR}/include/vamor_extract.h
        DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/windows/README-windows.txt DESTINATION .)

set(VAMOR_KIT_NAME vamor-${PROJECT_VERSION}-windows-${VAMOR_WINDOWS_ARCH})
add_custom_target(vamor_windows_kit
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/kit/${VAMOR_KIT_NAME}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix kit/${VAMOR_KIT_NAME}
  COMMAND ${CMAKE_COMMAND} -E chdir kit ${CMAKE_COMMAND} -E tar cf ${VAMOR_KIT_NAME}.zip
          --format=zip ${VAMOR_KIT_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Windows kit kit/${VAMOR_KIT_NAME}.zip"
  VERBATIM)

add_test(NAME windows.install_layout
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DREADME=${PROJECT_SOURCE_DIR}/windows/README-windows.txt -DOBJDUMP=${CMAKE_OBJDUMP}
          -P ${PROJECT_SOURCE_DIR}/windows/check_install.cmake)
