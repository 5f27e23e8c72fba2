// Helpers shared by the fuzz targets: a reader that turns the fuzzer's bytes into values, and a
// check that stops the process at the first mismatch so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#define FUZZ_CHECK(cond)                                                                         \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
            __builtin_trap();                                                                    \
        }                                                                                        \
    } while (0)

namespace fuzz {

// Reads little-endian values from the input; past its end every byte reads as 0, so that any
// input, however short, decodes to a complete case.
class Input
{
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : uint8_t{0}; }

    uint16_t u16()
    {
        const auto lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }

    uint32_t u32()
    {
        uint32_t v = 0;
        for (unsigned k = 0; k < 4; ++k) {
            v |= uint32_t{u8()} << (8 * k);
        }
        return v;
    }

    uint64_t u64()
    {
        uint64_t v = 0;
        for (unsigned k = 0; k < 8; ++k) {
            v |= uint64_t{u8()} << (8 * k);
        }
        return v;
    }

    // Exactly n bytes in their own allocation, so that AddressSanitizer sees any read past them.
    std::vector<uint8_t> bytes(size_t n)
    {
        std::vector<uint8_t> out(n);
        for (auto& b : out) {
            b = u8();
        }
        return out;
    }

    [[nodiscard]] size_t remaining() const { return size_ - pos_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzz
