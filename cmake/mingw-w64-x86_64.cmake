# Cross-compiling Morvit for 64-bit Windows on Debian, with the MinGW-w64
# compiler of the posix thread model (g++-mingw-w64-x86-64-posix: the one
# whose libstdc++ has std::thread and std::mutex), and running the tests
# under Wine (wine64):
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# scripts/test-windows does that, builds and runs ctest. GoogleTest is
# built from Debian's source package (googletest, /usr/src/googletest) with
# this compiler; MORVIT_GTEST_SOURCE_DIR names another copy.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVIT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVIT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVIT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVIT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVIT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone: the C and C++ runtimes and winpthread linked
# in, so that it needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs each test program through Wine. WINEDEBUG and WINEPREFIX come
# from the environment (scripts/test-windows sets them).
find_program(MORVIT_WINE NAMES wine wine64 wine-stable)
if(MORVIT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVIT_WINE})
endif()
