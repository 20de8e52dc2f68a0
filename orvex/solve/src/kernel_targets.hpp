// A kernel of a file that is built for other instruction sets in other ways (a member function, a loop among
// others): its body, a lambda marked ORVEX_KERNEL_BODY, is inlined into one function built for each variant
// of solve/kernels.hpp, and the call runs the one of solver_kernels().
#pragma once

#include "orvex/solve/kernels.hpp"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVEX_KERNEL_BODY __attribute__((always_inline))

namespace orvex::solve::kernel_targets {

template <class Body>
__attribute__((target("arch=x86-64-v4"))) auto on_x86_64_v4(const Body& body) {
  return body();
}
template <class Body>
__attribute__((target("avx2"))) auto on_avx2(const Body& body) {
  return body();
}
template <class Body>
__attribute__((target("popcnt"))) auto on_popcnt(const Body& body) {
  return body();
}

}  // namespace orvex::solve::kernel_targets

namespace orvex::solve {

// Loops over many values: the whole x86-64-v4 level (64-byte vectors with their masks, byte and word
// instructions), AVX2, the base.
template <class Body>
auto on_vector_kernels(const Body& body) {
  switch (solver_kernels()) {
  case KernelSet::avx512: return kernel_targets::on_x86_64_v4(body);
  case KernelSet::avx2: return kernel_targets::on_avx2(body);
  case KernelSet::scalar: break;
  }
  return body();
}

// Code that counts bits (the place of an item in a list's bits, say): the x86-64-v4 level (the place of the
// lowest bit in one, the lowest bit cleared in one), the processor's population count, which the base
// instruction set lacks, or the base.
template <class Body>
auto on_bit_kernels(const Body& body) {
  switch (solver_kernels()) {
  case KernelSet::avx512: return kernel_targets::on_x86_64_v4(body);
  case KernelSet::avx2: return kernel_targets::on_popcnt(body);
  case KernelSet::scalar: break;
  }
  return body();
}

}  // namespace orvex::solve
#else
#define ORVEX_KERNEL_BODY

namespace orvex::solve {
template <class Body>
auto on_vector_kernels(const Body& body) {
  return body();
}
template <class Body>
auto on_bit_kernels(const Body& body) {
  return body();
}
}  // namespace orvex::solve
#endif
