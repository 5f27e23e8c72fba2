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
// inputs. The passes of a build are listed in one table, implementations(). One of them is
// chosen once, at load, from what the CPU and the operating system support, and only if it
// agrees with the scalar pass on a self-test; each is also callable by name, so that tests and
// benchmarks can compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cs::swap_pass {

// Readable bytes a bitmap must hold past the byte of the highest position of a pass.
inline constexpr size_t k_bitmap_padding = 8;

using PassFunction =
    void (*)(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count);

struct Implementation
{
    std::string_view name;
    // Whether this CPU, as far as its operating system lets this process use it, runs `run`.
    bool (*runs_here)();
    PassFunction run;
};

// Branchless scalar pass; always available.
const Implementation& scalar();

// Every pass of this build, the preferred (widest) first and scalar() last, whether or not this
// CPU runs them: AVX-512F and AVX2 (16 and 8 pairs per step) on x86-64, NEON (8 pairs per step)
// on little-endian AArch64, SIMD128 (8 pairs per step) in WebAssembly builds with SIMD128.
std::span<const Implementation* const> implementations();
// The pass of this build called `name` if this CPU runs it; nullptr otherwise.
const Implementation* find(std::string_view name);

// `candidate` if it is not null and gives the scalar pass's lists on a fixed set of passes
// covering short and long passes at every small alignment; scalar() otherwise. The choice made
// at load goes through this check.
const Implementation& checked_or_scalar(const Implementation* candidate);

// The pass in use, chosen at load: the first of implementations() that this CPU runs and that
// passes checked_or_scalar().
const Implementation& active();
// Makes `impl` the pass in use. For tests and benchmarks only; not thread-safe with concurrent
// shuffles.
void set_active(const Implementation& impl);

}  // namespace cs::swap_pass
