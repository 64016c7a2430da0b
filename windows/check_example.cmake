# Runs the example program of README-windows.txt under Wine on every listed
# image and requires the Linux library's "<image>\t<quality>" lines.
#   cmake -DWINE_RUN=... -DPREFIX=... -DPROGRAM=... -DLIST=... -P check_example.cmake
cmake_minimum_required(VERSION 3.16)
file(STRINGS "${LIST}" expected)
set(images "")
foreach(line IN LISTS expected)
  string(REGEX REPLACE "\t.*" "" image "${line}")
  list(APPEND images "${image}")
endforeach()
execute_process(COMMAND "${WINE_RUN}" "${PREFIX}" "${PROGRAM}" ${images}
                OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example program failed (${status}):\n${output}")
endif()
string(REPLACE "\r" "" output "${output}")
string(REGEX REPLACE "\n$" "" output "${output}")
string(REPLACE "\n" ";" scored "${output}")
if(NOT scored STREQUAL expected)
  message(FATAL_ERROR "the example program printed:\n${output}\nthe Linux library:\n${expected}")
endif()
list(LENGTH images count)
message(STATUS "the example program of README-windows.txt scored ${count} images as the Linux library")
