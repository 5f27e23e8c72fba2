// The build's target architecture, and instruction-set targets for single functions.
//
// GCC and clang compile the intrinsics of an instruction set only inside functions that target
// it, so that the rest of the program keeps the baseline instruction set and a vector path runs
// only after the CPU check has chosen it. MSVC compiles intrinsics in any function and has no
// such attribute: there the macros add nothing but the forced inlining.
#pragma once

// x86-64: GCC, clang and mingw-w64 define __x86_64__, MSVC (and clang-cl) _M_X64.
#if defined(__x86_64__) || defined(_M_X64)
#define CS_ARCH_X86_64 1
#endif

// Little-endian AArch64. The vector code's lane layouts assume little-endian element order, so
// big-endian AArch64 keeps the portable code.
#if (defined(__aarch64__) || defined(_M_ARM64)) && !defined(__ARM_BIG_ENDIAN)
#define CS_ARCH_ARM64 1
#endif

// WebAssembly built with the SIMD128 proposal (-msimd128). Unlike a CPU feature this is a property
// of the module itself: an engine without SIMD128 refuses to compile the module at all, so a
// module that runs at all can use the vector paths.
#if defined(__wasm__) && defined(__wasm_simd128__)
#define CS_ARCH_WASM_SIMD128 1
#endif

// CS_IF_<target>(...): the arguments in builds for that target, nothing in others (for the
// rows of the dispatch tables, cpu/dispatch.hpp).
#if defined(CS_ARCH_X86_64)
#define CS_IF_X86_64(...) __VA_ARGS__
#else
#define CS_IF_X86_64(...)
#endif
#if defined(CS_ARCH_ARM64)
#define CS_IF_ARM64(...) __VA_ARGS__
#else
#define CS_IF_ARM64(...)
#endif
#if defined(CS_ARCH_WASM_SIMD128)
#define CS_IF_WASM_SIMD128(...) __VA_ARGS__
#else
#define CS_IF_WASM_SIMD128(...)
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#define CS_TARGET(features)
#define CS_INLINE_TARGET(features) __forceinline
#else
// A function compiled for the instruction sets named in `features` ("avx2", "sha,sse4.1", ...).
#define CS_TARGET(features) __attribute__((target(features)))
// The same, always inlined: for the small helpers of such a function, which can only be inlined
// into callers that target at least the same instruction sets.
#define CS_INLINE_TARGET(features) inline __attribute__((always_inline, target(features)))
#endif
