// The inner loop of the whole-list shuffle: one half of a swap-or-not round over a list, driven by
// a bitmap of decision bits.
//
// A pass exchanges the mirrored pairs (lo + k, hi - k), k = 0 .. count - 1, whose decision bit is
// set. The bit of the larger member j = hi - k decides, read from the bitmap as
// bit (j & 7) of bits[j >> 3]; a round's bitmap therefore holds the source digest of window w at
// byte offset 32 w.
//
// Preconditions of every pass:
//   - lo + 2 count <= hi + 1, so the low members lo .. lo + count - 1 all lie below the high
//     members hi - count + 1 .. hi and no element belongs to two pairs;
//   - list[lo .. lo + count) and list[hi - count + 1 .. hi] are valid;
//   - bits[(hi - count + 1) >> 3 .. (hi >> 3) + k_bitmap_padding) is readable (vector passes read
//     a few bytes past the byte of hi; the bits read there never affect the result).
//
// The scalar pass is the reference; the vector passes must give identical lists for identical
// inputs. One pass is chosen once, at load, from what the CPU and the operating system support;
// each is also callable by name, so that tests and benchmarks can compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cs::swap_pass {

// Readable bytes a bitmap must hold past the byte of the highest position of a pass.
inline constexpr size_t k_bitmap_padding = 8;

using PassFunction =
    void (*)(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count);

struct Implementation
{
    std::string_view name;
    PassFunction run;
};

// Branchless scalar pass; always available.
const Implementation& scalar();
// 8 pairs per step with AVX2, or nullptr when this CPU (or its operating system) lacks AVX2.
const Implementation* x86_avx2();
// 16 pairs per step with AVX-512F, or nullptr when unavailable.
const Implementation* x86_avx512();
// 8 pairs per step with NEON on little-endian AArch64, where NEON is always present; nullptr in
// other builds.
const Implementation* arm64_neon();
// 8 pairs per step with WebAssembly SIMD128, or nullptr unless this is a WebAssembly build with
// SIMD128.
const Implementation* wasm_simd128();

// The pass in use, chosen at load: AVX-512, else AVX2, else NEON, else SIMD128, else scalar.
const Implementation& active();
// Makes `impl` the pass in use. For tests and benchmarks only; not thread-safe with concurrent
// shuffles.
void set_active(const Implementation& impl);

}  // namespace cs::swap_pass
