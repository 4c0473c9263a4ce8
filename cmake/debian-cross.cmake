# Cross-building for a Raspberry Pi (or any Debian Arm system) with Debian's
# cross compilers: CALLROLL_DEBIAN_ARCH is arm64 (g++-aarch64-linux-gnu) or
# armhf (g++-arm-linux-gnueabihf).
#   cmake -S . -B build-deb-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake \
#     -DCALLROLL_DEBIAN_ARCH=arm64
# Built programs run under qemu-user with the cross libc packages' libraries
# (qemu-aarch64 -L /usr/aarch64-linux-gnu).

# CMake reads this file again for each check it compiles, without the cache:
# the architecture is passed on through the environment.
if(CALLROLL_DEBIAN_ARCH)
  set(ENV{CALLROLL_DEBIAN_ARCH} ${CALLROLL_DEBIAN_ARCH})
else()
  set(CALLROLL_DEBIAN_ARCH $ENV{CALLROLL_DEBIAN_ARCH})
endif()
if(CALLROLL_DEBIAN_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(CALLROLL_TRIPLET aarch64-linux-gnu)
  set(CALLROLL_QEMU qemu-aarch64)
elseif(CALLROLL_DEBIAN_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(CALLROLL_TRIPLET arm-linux-gnueabihf)
  set(CALLROLL_QEMU qemu-arm)
else()
  message(FATAL_ERROR "CALLROLL_DEBIAN_ARCH is arm64 or armhf, not '${CALLROLL_DEBIAN_ARCH}'")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CALLROLL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CALLROLL_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CALLROLL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CALLROLL_QEMU} -L /usr/${CALLROLL_TRIPLET})
