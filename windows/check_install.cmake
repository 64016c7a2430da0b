# Installs the Windows build into a scratch prefix and checks that the tree
# holds exactly the files README-windows.txt lists under "Contents" (lines
# "  bin/...", "  lib/...", "  include/...", "  README-windows.txt"), and
# that the DLLs carry no symbol table.
#   cmake -DBUILD_DIR=... -DREADME=... -DOBJDUMP=... -P check_install.cmake
cmake_minimum_required(VERSION 3.16)
set(prefix ${BUILD_DIR}/install-layout-test)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)

file(STRINGS ${README} lines)
set(listed "")
set(in_contents OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^Contents")
    set(in_contents ON)
  elseif(in_contents AND line MATCHES "^  ([A-Za-z][^ ]*)")
    list(APPEND listed ${CMAKE_MATCH_1})
  elseif(in_contents AND line MATCHES "^[A-Z]")
    set(in_contents OFF)
  endif()
endforeach()
list(SORT listed)
if(NOT installed STREQUAL listed)
  message(FATAL_ERROR "installed:\n  ${installed}\nREADME-windows.txt lists:\n  ${listed}")
endif()

foreach(dll bin/Vamor.dll bin/VamorExtract.dll)
  execute_process(COMMAND ${OBJDUMP} -t ${prefix}/${dll} OUTPUT_VARIABLE symbols)
  if(NOT symbols MATCHES "no symbols")
    message(FATAL_ERROR "${dll} is not stripped")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
message(STATUS "installed exactly the files README-windows.txt lists: ${installed}")
