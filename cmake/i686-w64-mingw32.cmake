# Cross build of the 32-bit Windows library with Debian's MinGW-w64 compilers
# (packages g++-mingw-w64-i686, binutils-mingw-w64-i686):
#   cmake -S . -B build-windows --toolchain cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VAMOR_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Target triple of the MinGW-w64 tools")
set(CMAKE_C_COMPILER ${VAMOR_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VAMOR_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VAMOR_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${VAMOR_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${VAMOR_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${VAMOR_MINGW_PREFIX}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${VAMOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
