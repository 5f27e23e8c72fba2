// The choice among the implementations of one table (the SHA-256 implementation, the swap pass).
//
// A table lists the implementations compiled into this build, the preferred first and the
// fallback, which runs everywhere, last. An implementation carries its `name` and
// `runs_here()`, its question to cpu::features(); a Dispatcher over the table then does what the
// library, the tests, the fuzzers and the benchmarks need: the lookup by name, the checked choice
// at load and the switch that tests make.
//
// The rows of a table are written once, beside it, as a list macro of CS_ROW(target, name)
// entries: `target` names the instruction set of cpu/target.hpp (X86_64, ARM64, WASM_SIMD128)
// whose file defines the row `name`, in builds for that target only. CS_DECLARE_ROW declares
// each row, CS_LIST_ROW lists those of this build:
//
//   #define CS_EXAMPLE_ROWS(CS_ROW) CS_ROW(X86_64, k_x86_fast) CS_ROW(ARM64, k_arm64_fast)
//   CS_EXAMPLE_ROWS(CS_DECLARE_ROW)
//   constexpr const Implementation* k_table[] = {CS_EXAMPLE_ROWS(CS_LIST_ROW) &k_fallback};
//
// and the file of a row defines it as `extern constinit const Implementation k_x86_fast{...};`
// in the same namespace.
#pragma once

#include "cpu/target.hpp"

#include <atomic>
#include <span>
#include <string_view>

#define CS_DECLARE_ROW(target, name) extern const Implementation name;
#define CS_LIST_ROW(target, name) CS_IF_##target(&(name), )

namespace cs::cpu {

template <typename Impl>
class Dispatcher
{
  public:
    // Whether an implementation computes what the fallback computes on a fixed set of inputs.
    using SelfTest = bool (*)(const Impl&);

    // Over `table`, whose last row is `fallback`. The fallback is active until choose() runs;
    // being constant-initialised, the dispatcher is usable even during static initialisation.
    constexpr Dispatcher(std::span<const Impl* const> table, const Impl& fallback, SelfTest agrees)
        : table_(table), fallback_(&fallback), agrees_(agrees), active_(&fallback)
    {}

    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    Dispatcher(Dispatcher&&) = delete;
    Dispatcher& operator=(Dispatcher&&) = delete;
    ~Dispatcher() = default;

    // Every implementation of this build, whether or not this CPU runs it.
    [[nodiscard]] std::span<const Impl* const> implementations() const { return table_; }

    [[nodiscard]] const Impl& fallback() const { return *fallback_; }

    // The implementation called `name` if this CPU runs it; nullptr when this build has no such
    // implementation or this CPU lacks what it needs.
    [[nodiscard]] const Impl* find(std::string_view name) const
    {
        for (const Impl* impl : table_) {
            if (impl->name == name) {
                return impl->runs_here() ? impl : nullptr;
            }
        }
        return nullptr;
    }

    // `candidate` if it is not null and passes the self-test; the fallback otherwise.
    [[nodiscard]] const Impl& checked_or_fallback(const Impl* candidate) const
    {
        if (candidate != nullptr && agrees_(*candidate)) {
            return *candidate;
        }
        return *fallback_;
    }

    // Makes the first implementation that this CPU runs and that passes the self-test active;
    // the fallback (trusted without a test) when none before it does. Run once, at load.
    void choose()
    {
        for (const Impl* impl : table_) {
            if (impl == fallback_) {
                break;
            }
            if (impl->runs_here() && agrees_(*impl)) {
                set_active(*impl);
                return;
            }
        }
        set_active(*fallback_);
    }

    [[nodiscard]] const Impl& active() const { return *active_.load(std::memory_order_relaxed); }

    // For tests and benchmarks only; not thread-safe with concurrent use of the active one.
    void set_active(const Impl& impl) { active_.store(&impl, std::memory_order_relaxed); }

  private:
    std::span<const Impl* const> table_;
    const Impl* fallback_;
    SelfTest agrees_;
    std::atomic<const Impl*> active_;
};

}  // namespace cs::cpu
