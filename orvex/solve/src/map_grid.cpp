// The automatic map grid: the smallest block of the cell that the symmetry maps onto the whole
// cell, for each order in which the axes can be reduced, and from those the section axis, the
// section count and the in-section steps that keep the map small at the resolution of the data.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "map_internal.hpp"
#include "orvex/solve/map_phases.hpp"

namespace orvex {

namespace {

// Marks a start that no operator has set and a score that no candidate has reached; even halved it
// stays far above 1, which is how an untouched start is recognised later.
constexpr float UNSET = 8.999999e9f;

// Orders of reduction of the six blocks (axis indices 0 = x, 1 = y, 2 = z).
constexpr int ORDER[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// One candidate grid. Starts and steps are in hundredths of a cell edge; excess is how far the
// in-section steps overshoot the target length G, and a negative section count records the second
// pass.
struct Choice {
  int turn = 0;
  int sa = 0, sd = 0, da = 1, dd = 1;
  double sections = 0, step = 0, start = 0;
  double excess = 0;
  int f2 = 1, f3 = 1;
};

}  // namespace

// Works in three passes: every symmetry operation narrows the six blocks, every block is scored
// with each axis as the section axis, and the winner is written to st.fmap and listed.
void choose_map_grid(SolverState& st) {
  SolverControl& c = st.ctl;
  const int m = static_cast<int>(std::trunc(st.fmap.fmap_code));
  const double u = m >= 4 ? 1.0 : 0.0;
  int nops = maps::operator_count(st);
  const int lp6 = c.list_pointer(6);
  // A superposition map: the vector heads the list wherever the vector choice left it.
  if (SXUS_S97(st.D(lp6)) == "VECT") nops = 1;
  // For codes below 4 the operator translations are dropped (u = 0) and, where the flag is set,
  // each operation is also taken with its sign reversed.
  const int signs = (st.cellsym.noncentrosymmetric >= 0.5f && m < 4) ? 2 : 1;

  // start[b][i], extent[b][i] for block b and axis i, as fractions of the cell edge.
  std::array<std::array<double, 3>, 6> start{}, extent{};
  for (auto& b : start) b.fill(UNSET);
  for (auto& b : extent) b.fill(1.0);

  const int nlat = maps::lattice_count(st);
  for (int li = 0; li < nlat; ++li) {
    const LatticeRecord entry = st.lattice(li);
    const double e = entry.sign();
    for (int o = 0; o < nops; ++o) {
      const maps::SymOp op = maps::operator_at(st, o);
      const xtalmath::Vec3 op_t = maps::word_translation(op);
      for (int sg = 0; sg < signs; ++sg) {
        const double s = sg == 0 ? e : -e;
        double t[3];
        int code[3];
        for (int i = 0; i < 3; ++i) {
          const std::size_t ui = static_cast<std::size_t>(i);
          // The stored translation carries a half-cell offset, which the 0.5 cancels: 99.5 + 0.501
          // = 100.001 gives t = 0. The extra 0.001 keeps a value rounded just below a whole cell
          // from wrapping to nearly 1.
          const double v = s * u * op_t[ui] + entry.translation(i) + 0.501;
          t[i] = v - std::floor(v) - 0.001;
          const double rii = op.rot[ui][ui] * s;
          bool mixed = false;
          for (int j = 0; j < 3; ++j)
            if (j != i && op.rot[ui][static_cast<std::size_t>(j)] != 0) mixed = true;
          // 0 means the coordinate is unchanged, 1 that it is shifted or reversed on its own, 9
          // that it mixes with other axes and cannot bound a block.
          code[i] = mixed ? 9 : ((std::fabs(t[i]) <= 0.01 && rii >= 0.5) ? 0 : 1);
        }
        for (int i = 0; i < 3; ++i) {
          if (code[i] != 1) continue;
          const bool shift = op.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] * s >= 0;
          for (int b = 0; b < 6; ++b) {
            // An operation may cut an axis only if it leaves the axes reduced earlier unchanged.
            // For (-x, y, -z), order x, y, z halves x but not z; order z, x, y halves z instead.
            bool free_before = true;
            for (int k = 0; k < 3 && ORDER[b][k] != i; ++k)
              if (code[ORDER[b][k]] != 0) free_before = false;
            if (!free_before) continue;
            if (shift)
              extent[b][i] = std::min(extent[b][i], t[i]);
            else
              start[b][i] = std::min(start[b][i], t[i]);
          }
        }
      }
    }
  }
  for (int b = 0; b < 6; ++b)
    for (int i = 0; i < 3; ++i) {
      // A reversal x to t - x has its centre at t/2, so the block starts there and needs half the
      // repeat length.
      start[b][i] /= 2.0;
      if (start[b][i] < 1.0)
        extent[b][i] /= 2.0;
      else
        start[b][i] = 0.0;
    }

  const double deg = 0.0174533;
  const double sigma =
      std::min({std::sin(st.cell.alpha() * deg), std::sin(st.cell.beta() * deg), std::sin(st.cell.gamma() * deg)});
  // G/100 is the target grid spacing in the units of the cell edges; the floor under max_sin2
  // prevents division by zero.
  const double G = 16.0 * st.cellsym.wavelength * sigma * sigma /
                   std::sqrt(std::max(static_cast<double>(st.limits.max_sin2), 1e-12));
  const double cell[3] = {st.cell.a(), st.cell.b(), st.cell.c()};

  const auto choose = [&](double delta) {
    Choice best;
    double best_score = UNSET, best_second = UNSET;
    for (int b = 0; b < 6; ++b) {
      for (int turn = 1; turn <= 3; ++turn) {
        double s[3], e[3], L[3];
        for (int k = 0; k < 3; ++k) {
          const int axis = (k + turn - 1) % 3;
          s[k] = start[b][axis];
          e[k] = extent[b][axis];
          L[k] = cell[axis];
        }
        // An axis longer than half a cell takes steps of 2 hundredths, so a full edge needs as
        // many steps as half an edge at 1. With delta = -1 both factors stay 1.
        const int f2 = e[1] * delta >= 0.501 ? 2 : 1;
        const int f3 = e[2] * delta >= 0.501 ? 2 : 1;
        const double score = f2 * f3 * e[0];
        if (score > best_score + 0.001) continue;
        // A clearly smaller score must win whatever its spacing, so the tie-break restarts;
        // near-equal scores are settled by how close the in-section steps come to G.
        if (score < best_score - 0.009) best_second = UNSET;
        best_score = score;
        const double second = (f2 * L[1] - G) * (f2 * L[1] - G) + (f3 * L[2] - G) * (f3 * L[2] - G);
        if (second > best_second) continue;
        best_second = second;
        best.turn = turn;
        best.f2 = f2;
        best.f3 = f3;
        // Starts one step before the block; 100.01 keeps 0.25 from truncating to 24 through
        // rounding.
        best.sa = static_cast<int>(std::trunc(100.01 * s[1])) - f2;
        best.sd = static_cast<int>(std::trunc(100.01 * s[2])) - f3;
        best.da = f2;
        best.dd = f3;
        // Three sections beyond the interval count leave one before the block and one after it.
        // With e = 0.5, L = 10 and G = 25 there are 23 sections, 2.5 apart, from -2.5 to 52.5 when
        // s is 0.
        best.sections = std::trunc(100.0 * e[0] * L[0] / G + 3.5) * delta;
        best.step = 100.0 * e[0] / (std::fabs(best.sections) - 3.0);
        best.start = 100.0 * s[0] - best.step;
        best.excess = std::max(f2 * L[1] - G, 0.0) + std::max(f3 * L[2] - G, 0.0);
      }
    }
    return best;
  };
  Choice pick = choose(1.0);
  // If a doubled step is too coarse by G or more in total, the choice is repeated with single
  // steps and a negative section count.
  if (pick.f2 + pick.f3 >= 3 && pick.excess >= G && st.patt.maxat >= -8e9f) pick = choose(-1.0);

  st.fmap.fmap_axis = static_cast<float>(pick.turn);
  st.fmap.fmap_sections = static_cast<float>(pick.sections);
  st.fmap.grid_section_step = static_cast<float>(pick.step);
  st.fmap.grid_section = static_cast<float>(pick.start);
  st.fmap.grid_column = static_cast<float>(pick.sa);
  st.fmap.grid_row = static_cast<float>(pick.sd);
  st.fmap.grid_column_step = static_cast<float>(pick.da);
  st.fmap.grid_row_step = static_cast<float>(pick.dd);

  st.list("");
  st.list("");
  st.list(" FMAP and GRID set by program");
  st.list("");
  st.list(" FMAP" + maps::I(4, m == 2 ? 6 : m) + maps::I(4, static_cast<int>(std::trunc(st.fmap.fmap_axis))) +
          maps::I(4, static_cast<int>(std::trunc(st.fmap.fmap_sections))));
  st.list(" GRID" + maps::F(10, 3, st.fmap.grid_section) + maps::I(4, pick.sa) + maps::I(4, pick.sd) +
          maps::F(10, 3, st.fmap.grid_section_step) + maps::I(4, pick.da) + maps::I(4, pick.dd));
}

}  // namespace orvex
