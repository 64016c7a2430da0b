# What both MinGW-w64 toolchain files share: the tools of the target triple
# VAMOR_MINGW_PREFIX and a search confined to its root.
set(CMAKE_SYSTEM_NAME Windows)
# Debian ships each compiler with two thread models: -win32 (the default, what
# the DLLs are built with) and -posix, whose C++ library has std::thread and
# std::mutex, which Google Benchmark needs (scripts/windows-bench.sh).
set(VAMOR_MINGW_THREADS "" CACHE STRING "Thread model suffix of the MinGW-w64 compilers (empty or -posix)")
set(CMAKE_C_COMPILER ${VAMOR_MINGW_PREFIX}-gcc${VAMOR_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${VAMOR_MINGW_PREFIX}-g++${VAMOR_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${VAMOR_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${VAMOR_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${VAMOR_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${VAMOR_MINGW_PREFIX}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${VAMOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
