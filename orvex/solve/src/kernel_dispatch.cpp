// The one choice of the kernels' instruction set.
#include <cstdio>
#include <string>

#include "orvex/solve/kernels.hpp"
#include "syskit/environment.hpp"

namespace orvex::solve {

std::string_view kernel_set_name(KernelSet set) noexcept {
  switch (set) {
  case KernelSet::avx512: return "avx512";
  case KernelSet::avx2: return "avx2";
  case KernelSet::scalar: break;
  }
  return "scalar";
}

std::optional<KernelSet> kernel_set_named(std::string_view name) noexcept {
  for (const KernelSet set : KERNEL_SETS)
    if (kernel_set_name(set) == name) return set;
  return std::nullopt;
}

bool kernels_runnable(KernelSet set) noexcept {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  // Asked from a static initialiser too, which may run before the compiler's own one that reads the processor.
  __builtin_cpu_init();
  switch (set) {
  case KernelSet::avx512:
    // The 64-byte kernels are built for AVX-512F; the bit and pass kernels beside them for the whole
    // x86-64-v4 level (its byte, word and mask instructions too).
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("x86-64-v4") && __builtin_cpu_supports("popcnt");
  case KernelSet::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  case KernelSet::scalar: return true;
  }
  return false;
#else
  return set == KernelSet::scalar;
#endif
}

namespace detail {

KernelSet choose_kernels() noexcept {
  KernelSet widest = KernelSet::scalar;
  for (const KernelSet set : KERNEL_SETS)
    if (kernels_runnable(set)) widest = set;
  KernelSet chosen = widest;
  std::string note;
  if (const auto wanted = syskit::env_value("ORVEX_SOLVER_KERNELS"); wanted && !wanted->empty()) {
    const auto set = kernel_set_named(*wanted);
    if (!set)
      note = "ORVEX_SOLVER_KERNELS=" + *wanted + " is none of scalar, avx2, avx512";
    else if (!kernels_runnable(*set))
      note = "ORVEX_SOLVER_KERNELS=" + *wanted + ": this processor lacks the instructions of those kernels";
    else
      chosen = *set;
  }
  // Threads that choose at once choose alike; the first to store says what it found.
  std::uint8_t unchosen = KERNELS_UNCHOSEN;
  if (chosen_kernels.compare_exchange_strong(unchosen, static_cast<std::uint8_t>(chosen)) && !note.empty())
    std::fprintf(stderr, "%s; the solver runs its %s kernels\n", note.c_str(),
                 std::string(kernel_set_name(chosen)).c_str());
  return static_cast<KernelSet>(chosen_kernels.load(std::memory_order_relaxed));
}

}  // namespace detail

bool set_solver_kernels(KernelSet set) noexcept {
  if (!kernels_runnable(set)) return false;
  detail::chosen_kernels.store(static_cast<std::uint8_t>(set));
  return true;
}

}  // namespace orvex::solve
