# Reads the PE headers of Vamor.dll with objdump and checks what a Windows
# caller depends on: a 32-bit x86 image named Vamor.dll, one export under the
# plain name GetImgQuality, and imports from system DLLs only (the C++ and
# GCC runtimes are linked in).
#   cmake -DOBJDUMP=... -DDLL=... -P check_exports.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
set(errors "")

if(NOT dump MATCHES "file format pei-i386")
  string(APPEND errors "not a 32-bit x86 PE image\n")
endif()
if(NOT dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ Vamor\\.dll\n")
  string(APPEND errors "export directory does not name the module Vamor.dll\n")
endif()

# The name table: the lines after "[Ordinal/Name Pointer] Table" up to the
# first blank line, each "[   n] NAME".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)" table "${dump}")
string(REGEX MATCHALL "\\][ \t]+[^ \t\n]+" entries "${CMAKE_MATCH_1}")
set(names "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\][ \t]+" "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "GetImgQuality")
  string(APPEND errors "exports are [${names}], want [GetImgQuality]\n")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed KERNEL32.dll msvcrt.dll)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  if(NOT dll IN_LIST allowed)
    string(APPEND errors "imports ${dll}, which is not a Windows system DLL\n")
  endif()
endforeach()
if(NOT imports)
  string(APPEND errors "no import table found\n")
endif()

if(errors)
  message(FATAL_ERROR "${DLL}:\n${errors}")
endif()
message(STATUS "${DLL}: exports [${names}], imports ${imports}")
