# Cross-building for 64-bit Windows with mingw-w64 on Linux (Debian:
# g++-mingw-w64-x86-64-posix). The posix threading flavour of the compiler
# is the one GoogleTest builds with.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Test programs run under wine, in a wine prefix of their own inside the
# build folder, so that a build never touches the user's ~/.wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CALLROLL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CALLROLL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CALLROLL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CALLROLL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CALLROLL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every run of a built program (test discovery, ctest) goes through wine,
# bounded so that a hung program cannot hold the build.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run)
