# Reads the PE headers of a DLL with objdump and checks what a Windows caller
# depends on: an image of the expected machine (pei-i386 or pei-x86-64) and
# module name, exactly the expected exports under their plain names, imports
# from system DLLs only (the C++ and GCC runtimes are linked in), and a
# version resource naming the product, the file version and the copyright.
#   cmake -DOBJDUMP=... -DDLL=... [-DFORMAT=pei-i386] [-DMODULE=Vamor.dll]
#         [-DEXPORTS=GetImgQuality] [-DVERSION=1.0.0 -DCOPYRIGHT=...] -P check_exports.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT FORMAT)
  set(FORMAT pei-i386)
endif()
if(NOT MODULE)
  set(MODULE Vamor.dll)
endif()
if(NOT EXPORTS)
  set(EXPORTS GetImgQuality)
endif()
string(REPLACE "," ";" EXPORTS "${EXPORTS}")
list(SORT EXPORTS)
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
set(errors "")

if(NOT dump MATCHES "file format ${FORMAT}")
  string(APPEND errors "not a ${FORMAT} image\n")
endif()
string(REPLACE "." "\\." module_pattern "${MODULE}")
if(NOT dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ ${module_pattern}\n")
  string(APPEND errors "export directory does not name the module ${MODULE}\n")
endif()

# The name table: the lines after "[Ordinal/Name Pointer] Table" up to the
# first blank line, each "[   n] NAME". The brackets go first: CMake lists
# do not split inside them.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)" table "${dump}")
string(REGEX REPLACE "[][]" " " table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z_@?][^ \t\n]*" names "${table}")
list(SORT names)
if(NOT names STREQUAL EXPORTS)
  string(APPEND errors "exports are [${names}], want [${EXPORTS}]\n")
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

if(VERSION)
  file(STRINGS "${DLL}" resource ENCODING UTF-16LE
       REGEX "^(ProductName|FileVersion|LegalCopyright|Vamor|${VERSION}|Copyright)")
  foreach(wanted ProductName FileVersion LegalCopyright Vamor ${VERSION} "${COPYRIGHT}")
    if(NOT wanted IN_LIST resource)
      string(APPEND errors "version resource lacks ${wanted}\n")
    endif()
  endforeach()
endif()

if(errors)
  message(FATAL_ERROR "${DLL}:\n${errors}")
endif()
message(STATUS "${DLL}: exports [${names}], imports ${imports}")
