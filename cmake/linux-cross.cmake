# Cross build for another Linux processor with Debian's cross compilers, its
# programs run under qemu-user (packages g++-<arch>-linux-gnu, qemu-user):
#   cmake -S . -B build-aarch64 --toolchain cmake/linux-cross.cmake -DVAMOR_CROSS_ARCH=aarch64
# Any processor with a Debian cross compiler works the same way; the project
# tests aarch64 (little-endian) and s390x (big-endian).
set(VAMOR_CROSS_ARCH aarch64 CACHE STRING "Target processor (aarch64, s390x, ppc64, ...)")
set(_vamor_triple ${VAMOR_CROSS_ARCH}-linux-gnu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VAMOR_CROSS_ARCH})
set(CMAKE_C_COMPILER ${_vamor_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_vamor_triple}-g++)
set(CMAKE_NM ${_vamor_triple}-nm)

# Test programs, and GoogleTest's discovery of their tests, run under qemu
# with the target's C and C++ libraries from Debian's cross packages.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${VAMOR_CROSS_ARCH};-L;/usr/${_vamor_triple})

set(CMAKE_FIND_ROOT_PATH /usr/${_vamor_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
