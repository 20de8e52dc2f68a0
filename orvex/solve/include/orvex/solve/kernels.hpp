// The instruction sets the solver's kernels are built for, and the one a run takes. Each kernel is built
// for the base instruction set of the processor family, for the one of 32-byte vectors (AVX2, with the
// processor's population count) and for the one of 64-byte vectors (AVX-512); every variant makes each
// value by the same operations in the same order, so that a run gives the same results to the bit on any.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::solve {

enum class KernelSet : std::uint8_t { scalar, avx2, avx512 };
inline constexpr KernelSet KERNEL_SETS[] = {KernelSet::scalar, KernelSet::avx2, KernelSet::avx512};

// "scalar", "avx2", "avx512": the names ORVEX_SOLVER_KERNELS takes.
std::string_view kernel_set_name(KernelSet set) noexcept;
std::optional<KernelSet> kernel_set_named(std::string_view name) noexcept;

// Whether this processor runs the variant (the scalar one always).
bool kernels_runnable(KernelSet set) noexcept;

namespace detail {
inline constexpr std::uint8_t KERNELS_UNCHOSEN = 0xff;
inline std::atomic<std::uint8_t> chosen_kernels{KERNELS_UNCHOSEN};
KernelSet choose_kernels() noexcept;
}  // namespace detail

// The variant every kernel of the solver runs: chosen once, the widest this processor runs, unless the
// environment variable ORVEX_SOLVER_KERNELS names another it runs (a name it does not know, or a variant
// the processor lacks, is said once on standard error and the widest taken).
inline KernelSet solver_kernels() noexcept {
  const std::uint8_t k = detail::chosen_kernels.load(std::memory_order_relaxed);
  return k != detail::KERNELS_UNCHOSEN ? static_cast<KernelSet>(k) : detail::choose_kernels();
}

// Runs every kernel as `set` from now on, for the tests that compare the variants with each other; false,
// the choice as it was, where the processor lacks the variant. No run may be under way.
bool set_solver_kernels(KernelSet set) noexcept;

}  // namespace orvex::solve
