// gaussian: the transmission of one reflection through a sucrose plate of eight faces ({100}, {010}, {001}
// and a pair of {110}), integrated analytically (the default) and over fixed grids of 6 and 12 Gauss points
// along each axis, at 1 and 10 mm-1. A real run corrects some 100,000 reflections.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gaussian/gaussian.hpp"

namespace {

using xtalmath::Vec3;

// Beam pairs in Bragg geometry spread over the sphere (cosines against a*, b*, c* of the cell).
std::vector<std::pair<Vec3, Vec3>> beams(const xtalmath::UnitCell& cell, int count) {
  std::vector<std::pair<Vec3, Vec3>> out;
  const xtalmath::Mat3& frac = cell.fractionalisation(xtalmath::Axes::c_along_z);
  const auto cosines = [&](const Vec3& u) {
    Vec3 c{};
    for (int i = 1; i <= 3; ++i) {
      // a*_i is row i of the fractionalisation matrix.
      const Vec3 row{xtalmath::el(frac, i, 1), xtalmath::el(frac, i, 2), xtalmath::el(frac, i, 3)};
      const double length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
      c[static_cast<std::size_t>(i - 1)] = (row[0] * u[0] + row[1] * u[1] + row[2] * u[2]) / length;
    }
    return c;
  };
  for (int i = 0; i < count; ++i) {
    // A golden-angle spiral for the scattering vector, a turn about it for the beams, theta up to 30 degrees.
    const double z = 1 - 2 * (i + 0.5) / count, r = std::sqrt(1 - z * z), phi = 2.39996323 * i;
    const Vec3 h{r * std::cos(phi), r * std::sin(phi), z};
    const Vec3 t = std::fabs(h[2]) < 0.9 ? Vec3{-h[1], h[0], 0} : Vec3{0, -h[2], h[1]};
    const double tn = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    const Vec3 v{t[0] / tn, t[1] / tn, t[2] / tn};
    const double theta = 0.52 * (i % 97) / 97.0 + 0.02;
    Vec3 k0{}, k1{};
    for (std::size_t j = 0; j < 3; ++j) {
      k1[j] = std::cos(theta) * v[j] + std::sin(theta) * h[j];
      k0[j] = std::cos(theta) * v[j] - std::sin(theta) * h[j];
    }
    out.emplace_back(cosines({-k0[0], -k0[1], -k0[2]}), cosines(k1));
  }
  return out;
}

void BM_GaussianTransmission(benchmark::State& state) {
  const double mu = static_cast<double>(state.range(0));  // mm-1
  const int grid = static_cast<int>(state.range(1));      // 0: analytical
  std::string faces =
      "CELL 7.716 8.664 10.812 90 102.982 90\nFACE 1 0 0 0.08\nFACE -1 0 0 0.08\nFACE 0 1 0 0.15\nFACE 0 -1 0 0.15\n"
      "FACE 0 0 1 0.22\nFACE 0 0 -1 0.22\nFACE 1 1 0 0.15\nFACE -1 -1 0 0.15\nMUAB " +
      std::to_string(mu) + "\n";
  if (grid > 0)
    faces += "GRID " + std::to_string(grid) + " " + std::to_string(grid) + " " + std::to_string(grid) + "\n";
  const gaussian::FacesCards cards = gaussian::read_faces_cards(faces);
  const gaussian::CrystalGrid g = gaussian::build_grid(cards.cell, cards.faces, cards.settings);
  if (cards.message != 0 || g.message != 0) {
    state.SkipWithError("the crystal does not build");
    return;
  }
  const auto pairs = beams(cards.cell, 1000);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [p, q] = pairs[i++ % pairs.size()];
    benchmark::DoNotOptimize(gaussian::transmission(g, p, q));
  }
  state.SetLabel(grid == 0 ? "analytical" : std::to_string(grid) + "^3 Gauss points");
}
BENCHMARK(BM_GaussianTransmission)->Args({1, 0})->Args({10, 0})->Args({10, 6})->Args({10, 12});

}  // namespace
