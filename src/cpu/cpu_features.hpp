// What the processor, and the operating system that runs this process, let the code use.
//
// Read once, on first use: CPUID and XGETBV on x86-64, the operating system's report of the CPU
// on AArch64, the module's own build on WebAssembly. Every dispatcher (the SHA-256
// implementation, the swap pass) asks here, so that one reading serves the whole library.
#pragma once

namespace cs::cpu {

struct Features
{
    // x86-64
    bool sha_ni = false;   // the SHA extensions, with the SSSE3 and SSE4.1 they are used with
    bool avx2 = false;     // AVX2, with the XMM and YMM state saved by the operating system
    bool avx512f = false;  // AVX-512F, with the opmask and ZMM state saved as well
    // AArch64
    bool arm_sha2 = false;  // the SHA-256 instructions of the crypto extensions
    // WebAssembly
    bool wasm_simd128 = false;  // the module was built with SIMD128 (see CS_ARCH_WASM_SIMD128)
};

// The features of the CPU this process runs on. Safe to call from any thread, and during static
// initialisation (the dispatchers choose at load).
const Features& features();

}  // namespace cs::cpu
