// The kernels' variants in the tests: each that this processor runs, one at a time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex/solve/kernels.hpp"

namespace orvex::solve {

// The solver's kernels run as `set` while this lives, as they ran before afterwards. runnable() is false, the
// kernels as they were, where the processor lacks the variant.
class KernelsAs {
 public:
  explicit KernelsAs(KernelSet set) : before_(solver_kernels()), runnable_(set_solver_kernels(set)) {}
  ~KernelsAs() { set_solver_kernels(before_); }
  KernelsAs(const KernelsAs&) = delete;
  KernelsAs& operator=(const KernelsAs&) = delete;
  bool runnable() const { return runnable_; }

 private:
  KernelSet before_;
  bool runnable_;
};

// The variants this processor runs, the scalar one first.
inline std::vector<KernelSet> runnable_kernel_sets() {
  std::vector<KernelSet> out;
  for (const KernelSet set : KERNEL_SETS)
    if (kernels_runnable(set)) out.push_back(set);
  return out;
}

// The name of a test instantiated for each variant.
inline std::string kernel_set_test_name(const testing::TestParamInfo<KernelSet>& info) {
  return std::string(kernel_set_name(info.param));
}

}  // namespace orvex::solve
