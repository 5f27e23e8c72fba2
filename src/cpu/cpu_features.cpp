// The one reading of the CPU's features.
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"

#include <cstdint>

#if defined(CS_ARCH_X86_64)
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#include <immintrin.h>
#endif
#elif defined(CS_ARCH_ARM64)
#if defined(__linux__)
#include <sys/auxv.h>
#elif defined(_WIN32)
#include "common/windows_api.hpp"
#endif
#endif

namespace cs::cpu {
namespace {

#if defined(CS_ARCH_X86_64)

struct CpuidLeaf
{
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

CpuidLeaf cpuid(uint32_t leaf, uint32_t subleaf)
{
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4];
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
    return {static_cast<uint32_t>(regs[0]), static_cast<uint32_t>(regs[1]),
            static_cast<uint32_t>(regs[2]), static_cast<uint32_t>(regs[3])};
#else
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    return {eax, ebx, ecx, edx};
#endif
}

// XCR0: the state components the operating system saves on a context switch. Only called when
// CPUID reports OSXSAVE.
CS_TARGET("xsave") uint64_t enabled_state_components()
{
    return static_cast<uint64_t>(_xgetbv(0));
}

Features read_features()
{
    // Leaf 1 ECX: SSSE3 (bit 9), SSE4.1 (19), OSXSAVE (27). Leaf 7 sub-leaf 0 EBX: AVX2 (5),
    // AVX512F (16), SHA (29). XCR0: XMM and YMM state (bits 1, 2); opmask, upper ZMM halves and
    // ZMM16-31 (bits 5, 6, 7).
    constexpr uint32_t k_ssse3 = 1u << 9;
    constexpr uint32_t k_sse41 = 1u << 19;
    constexpr uint32_t k_osxsave = 1u << 27;
    constexpr uint32_t k_avx2 = 1u << 5;
    constexpr uint32_t k_avx512f = 1u << 16;
    constexpr uint32_t k_sha = 1u << 29;
    constexpr uint64_t k_avx_state = 0x6;
    constexpr uint64_t k_avx512_state = 0xe6;

    Features f;
    if (cpuid(0, 0).eax < 7) {
        return f;
    }
    const uint32_t ecx1 = cpuid(1, 0).ecx;
    const uint32_t ebx7 = cpuid(7, 0).ebx;
    const uint64_t xcr0 = (ecx1 & k_osxsave) != 0 ? enabled_state_components() : 0;

    f.sha_ni = (ebx7 & k_sha) != 0 && (ecx1 & k_ssse3) != 0 && (ecx1 & k_sse41) != 0;
    f.avx2 = (xcr0 & k_avx_state) == k_avx_state && (ebx7 & k_avx2) != 0;
    f.avx512f = (xcr0 & k_avx512_state) == k_avx512_state && (ebx7 & k_avx512f) != 0;
    return f;
}

#elif defined(CS_ARCH_ARM64)

bool has_sha2()
{
#if defined(__APPLE__)
    // Every Apple arm64 CPU has them, and Apple's toolchains assume them.
    return true;
#elif defined(__linux__)
    // HWCAP_SHA2 of <asm/hwcap.h>: bit 6 of AT_HWCAP on AArch64 (spelled out, since not every C
    // library's <sys/auxv.h> defines it).
    constexpr unsigned long k_hwcap_sha2 = 1ul << 6;
#if defined(HWCAP_SHA2)
    static_assert(HWCAP_SHA2 == k_hwcap_sha2);
#endif
    return (getauxval(AT_HWCAP) & k_hwcap_sha2) != 0;
#elif defined(_WIN32)
    return IsProcessorFeaturePresent(PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE) != 0;
#else
    return false;
#endif
}

Features read_features()
{
    Features f;
    f.arm_sha2 = has_sha2();
    return f;
}

#elif defined(CS_ARCH_WASM_SIMD128)

// An engine that lacks SIMD128 rejects the whole module when it compiles it, so code that runs
// here runs on an engine that has it.
Features read_features()
{
    Features f;
    f.wasm_simd128 = true;
    return f;
}

#else

Features read_features()
{
    return {};
}

#endif

}  // namespace

const Features& features()
{
    static const Features f = read_features();
    return f;
}

}  // namespace cs::cpu
