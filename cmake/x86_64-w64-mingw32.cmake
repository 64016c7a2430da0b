# Cross build of the 64-bit Windows libraries with Debian's MinGW-w64 compilers
# (packages g++-mingw-w64-x86-64, binutils-mingw-w64-x86-64):
#   cmake -S . -B build-windows64 --toolchain cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VAMOR_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triple of the MinGW-w64 tools")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
