# Cross build of the 32-bit Windows libraries with Debian's MinGW-w64 compilers
# (packages g++-mingw-w64-i686, binutils-mingw-w64-i686):
#   cmake -S . -B build-windows --toolchain cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VAMOR_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Target triple of the MinGW-w64 tools")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
