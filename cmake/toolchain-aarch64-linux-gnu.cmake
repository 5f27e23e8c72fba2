# Cross compilation for 64-bit Arm Linux (glibc) with Debian's cross toolchain
# (g++-aarch64-linux-gnu, whose target libraries live in /usr/aarch64-linux-gnu).
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# Programs built for the target (test discovery, ctest) run through qemu-user when it is
# installed; there is no binfmt_misc registration to rely on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CS_CROSS_TRIPLE aarch64-linux-gnu)
set(CS_CROSS_SYSROOT /usr/${CS_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${CS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CS_CROSS_TRIPLE}-g++)

# Libraries and headers come from the target tree (and from any prefix handed over in
# CMAKE_PREFIX_PATH, such as a cross-built GoogleTest); programs come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH ${CS_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(CS_QEMU_AARCH64 qemu-aarch64)
if(CS_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CS_QEMU_AARCH64} -L ${CS_CROSS_SYSROOT})
endif()
