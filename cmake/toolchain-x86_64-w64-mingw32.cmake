# Cross compilation for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64), the
# compiler of the shipped win32-x64 binary.
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
#
# CS_MINGW_THREADS picks Debian's thread model: win32 (the default, for the addon: the sources
# need no std::thread or std::mutex, and this libstdc++ calls the Windows API directly) or posix
# (GoogleTest needs std::mutex, which this libstdc++ has only over winpthread). Everything is
# linked statically, so programs need no MinGW DLL. Programs built for the target (test
# discovery, ctest) run through Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CS_CROSS_TRIPLE x86_64-w64-mingw32)
set(CS_CROSS_SYSROOT /usr/${CS_CROSS_TRIPLE})

set(CS_MINGW_THREADS win32 CACHE STRING "mingw-w64 thread model: win32 or posix")
set(CMAKE_C_COMPILER ${CS_CROSS_TRIPLE}-gcc-${CS_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${CS_CROSS_TRIPLE}-g++-${CS_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${CS_CROSS_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${CS_CROSS_TRIPLE}-dlltool)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

list(APPEND CMAKE_FIND_ROOT_PATH ${CS_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(CS_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT CS_WINE64)
    find_program(CS_WINE64 wine64)
endif()
if(CS_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CS_WINE64})
endif()
