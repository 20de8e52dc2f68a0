// Benchmarks of xtalmath's hot routines: orthogonalising coordinates, the unit cell and 1/d^2, and
// symmetric eigen-solutions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "xtalmath/cell.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/unit_cell.hpp"

namespace {

using namespace xtalmath;

// The triclinic cell of the alert test structure.
constexpr Cell kCell = {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.503};

void BM_OrthogonaliseCoordinates(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> frac(3 * static_cast<std::size_t>(n)), cart(frac.size());
  for (std::size_t k = 0; k < frac.size(); ++k) frac[k] = std::fmod(0.618034 * static_cast<double>(k), 1.0);
  for (auto _ : state) {
    Mat3 m{};
    GETORTHMATRIX(kCell, m);
    LIB1_MVS(cart, m, frac, n);
    benchmark::DoNotOptimize(cart.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_OrthogonaliseCoordinates)->Arg(100000);

// Everything a cell derives, worked out once.
void BM_MakeUnitCell(benchmark::State& state) {
  for (auto _ : state) {
    const UnitCell cell(kCell);
    benchmark::DoNotOptimize(&cell);
  }
}
BENCHMARK(BM_MakeUnitCell);

// 1/d^2 over a reflection list: half the sphere of the cell out to d = 0.7 A (about 5500 reflections),
// as E-statistics and the solver's set-up take it for each reflection.
void BM_InverseD2OfAReflectionList(benchmark::State& state) {
  const UnitCell cell(kCell);
  struct Hkl {
    int h, k, l;
  };
  std::vector<Hkl> list;
  const double limit = 1.0 / (0.7 * 0.7);
  for (int h = -15; h <= 15; ++h)
    for (int k = -15; k <= 15; ++k)
      for (int l = 0; l <= 16; ++l)
        if (cell.inverse_d2(h, k, l) <= limit) list.push_back({h, k, l});
  std::vector<double> s2(list.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < list.size(); ++i) s2[i] = cell.inverse_d2(list[i].h, list[i].k, list[i].l);
    benchmark::DoNotOptimize(s2.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_InverseD2OfAReflectionList);

// Tridiagonal (-1, 2, -1) with a little coupling everywhere, so that every pair needs rotating.
std::vector<double> test_matrix(int n) {
  std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      a[static_cast<std::size_t>(i - 1 + n * (j - 1))] =
          i == j ? 2.0 + 0.1 * i : (std::abs(i - j) == 1 ? -1.0 : 0.01 / (i + j));
  return a;
}

void BM_Eigenvals(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = test_matrix(n);
  std::vector<double> a(a0.size()), v(a0.size());
  for (auto _ : state) {
    a = a0;
    EIGENVALS(a, v, n);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_Eigenvals)->Arg(3)->Arg(20);

void BM_EigenPacked(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> full = test_matrix(n);
  std::vector<double> p0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) p0.push_back(full[static_cast<std::size_t>(i - 1 + n * (j - 1))]);
  std::vector<double> p(p0.size()), r(full.size());
  for (auto _ : state) {
    p = p0;
    EIGEN(p, r, n, 0);
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_EigenPacked)->Arg(3)->Arg(20);

}  // namespace
