# Cross-builds the Windows program on Linux with mingw-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The POSIX-threads flavour of the compiler is used because the tests' service double runs
# threads, which the win32 flavour of GCC 12 does not offer in the standard library; its
# pthread layer is linked in statically like the rest of the runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FENQUIL_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${FENQUIL_MINGW_PREFIX}-gcc-posix ${FENQUIL_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FENQUIL_MINGW_PREFIX}-g++-posix ${FENQUIL_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FENQUIL_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${FENQUIL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file is the whole program: no MinGW runtime DLL (libstdc++, libgcc, winpthread) next
# to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release carries no symbols: they would double the size of the one file.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs (and gtest's discovery, were it used) run under Wine.
find_program(FENQUIL_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(FENQUIL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FENQUIL_WINE})
endif()

# CMake switches the linker back to shared libraries after a library it found as an
# archive (odbc32's import library), which would let the C++ runtime in as a DLL again.
set(CMAKE_LINK_SEARCH_END_STATIC ON)
