# libvamor-extract (VamorExtract.dll on Windows): the C interface of
# include/vamor_extract.h over the static core. Its one source,
# src/api/feature_interface.cpp, is kept out of the core's objects, so
# libvamor gains no export from it; the template decoder comes from
# vamor_formats.
add_library(vamor_extract SHARED ${PROJECT_SOURCE_DIR}/src/api/feature_interface.cpp)
target_include_directories(vamor_extract
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>
  PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vamor_extract PRIVATE vamor_match vamor_core vamor_formats)
target_compile_definitions(vamor_extract PRIVATE VAMOR_EXTRACT_BUILDING)
set_target_properties(vamor_extract PROPERTIES
  OUTPUT_NAME vamor-extract
  EXPORT_NAME extract
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
if(NOT WIN32)
  target_link_options(vamor_extract PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/src/api/extract_exports.map" "-Wl,--no-undefined")
  set_property(TARGET vamor_extract APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/api/extract_exports.map)
endif()
add_library(vamor::extract ALIAS vamor_extract)
