# WebAssembly (wasm32-wasi) with Debian's clang-16, lld-16, wasi-libc and the wasm32 builds of
# libc++ and libc++abi (libc++-16-dev-wasm32, libc++abi-16-dev-wasm32,
# libclang-rt-16-dev-wasm32). The libraries are built without exception support, so the whole
# build is -fno-exceptions. The module needs WebAssembly SIMD128 (every current engine has it).
#
#   cmake -S . -B build-wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-wasm32-wasi.cmake
#
# scripts/build-wasm.sh drives it; CMakeLists.txt builds consensus-shuffle.wasm when the system
# name is WASI.
set(CMAKE_SYSTEM_NAME WASI)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CS_WASM_TRIPLE wasm32-wasi)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_COMPILER_TARGET ${CS_WASM_TRIPLE})
set(CMAKE_SYSROOT /usr)
# Debian installs the wasm32 libc++ headers outside the triple's default include path.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES /usr/include/${CS_WASM_TRIPLE}/c++/v1)
# SIMD128 (the shipped module) unless CS_WASM_SIMD128=OFF, which builds the portable paths alone.
if(NOT DEFINED CS_WASM_SIMD128 OR CS_WASM_SIMD128)
    set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -msimd128")
else()
    set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
# The compiler check links a command-style program; the module itself is a reactor.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
