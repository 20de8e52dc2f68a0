#include "orvex/symmetry/assign_cell.hpp"

#include "orvex/symmetry/laue.hpp"

#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/jobs.hpp"
#include "xtalmath/text.hpp"

#include <cmath>

namespace orvex {

const std::array<std::string_view, 9> CRYSTAL_SYSTEM_WORDS = {
    "", "unknown", "Triclinic", "Monoclinic", "Orthorhombic", "Tetragonal", "Trigonal", "Hexagonal", "Cubic"};

namespace {

std::array<float, 6> model_cell() {
  std::array<float, 6> c{};
  for (std::size_t i = 0; i < 6; ++i) c[i] = static_cast<float>(STRUCTURE_MODEL.cell.parameters()[i]);
  return c;
}

// The panel's six numbers as the cell the Laue results keep.
xtalmath::UnitCell typed(const std::array<float, 6>& c) {
  return xtalmath::UnitCell(c[0], c[1], c[2], c[3], c[4], c[5]);
}

bool no_cell(const std::array<float, 6>& c) { return std::abs(c[0]) + std::abs(c[1]) + std::abs(c[2]) <= 3.0f; }

}  // namespace

int lattice_setting_index(std::string_view word) {
  word = xtalmath::trim_right(word);
  if (xtalmath::iequals(word, "Rhombohedral")) word = "Trigonal";
  for (int i = 1; i <= 8; ++i)
    if (xtalmath::iequals(CRYSTAL_SYSTEM_WORDS[static_cast<std::size_t>(i)], word)) return i;
  return 0;
}

int proposed_setting_index(int index, const xtalmath::UnitCell& cell, const LaueResults& laue) {
  constexpr int trigonal = 6, hexagonal = 7;
  if (index != trigonal || metric_laue_code(cell) != 12) return index;
  const int code = highest_acceptable_laue_code(laue, 12);
  if (code != 11 && code != 12) return index;
  // Six-fold equivalents that agree clearly worse than the trigonal ones are the pseudo-symmetry of a
  // few atoms (a rhombohedral crystal on hexagonal axes, whose R lattice no hexagonal group has), not a
  // hexagonal crystal: those of a hexagonal one agree as well as its trigonal subgroups' do.
  float trigonal_best = 0;
  for (int k = 8; k <= 10; ++k) {
    const float r = laue.rint[static_cast<std::size_t>(k)];
    if (r > 0 && (trigonal_best == 0 || r < trigonal_best)) trigonal_best = r;
  }
  if (trigonal_best > 0 && laue.rint[static_cast<std::size_t>(code)] > 1.5f * trigonal_best + 0.01f) return index;
  return hexagonal;
}

int metric_laue_code(const xtalmath::UnitCell& cell) {
  // Compared in single precision, as the tolerances were set.
  const auto p = [&](std::size_t k) { return static_cast<float>(cell.parameters()[k]); };
  const float a = p(0), b = p(1), c = p(2), al = p(3), be = p(4), ga = p(5);
  const float len = 0.01f, ang = 0.1f;
  const bool ab = std::abs(a - b) < len, ac = std::abs(a - c) < len, bc = std::abs(b - c) < len;
  const float dal = std::abs(al - 90.0f), dbe = std::abs(be - 90.0f), dga = std::abs(ga - 90.0f);
  if (ab && ac && bc && dal <= ang && dbe <= ang && dga <= ang) return 14;
  if (std::abs(a - b) <= len && dal <= ang && dbe <= ang && std::abs(ga - 120.0f) <= ang) return 12;
  if (ab && ac && bc && std::abs(al - be) <= ang && std::abs(be - ga) <= ang && std::abs(al - ga) <= ang) return 7;
  if (ab && dal <= ang && dbe < ang && dga < ang) return 5;
  if (dal <= ang && dbe < ang && dga < ang) return 3;
  if (dal <= ang && dga < ang) return 2;
  return 1;
}

void GETLAUEINFO(int& status, const AssignControlPanel& panel) {
  status = 0;
  std::array<float, 6> cell = model_cell();
  if (no_cell(cell)) {
    int mode = 1;
    SXMDLIN(mode);
    cell = model_cell();
  }
  if (no_cell(cell) && READXPRFILE() == 1) {
    const ExperimentCell& e = EXPERIMENT_CELL;
    for (std::size_t i = 0; i < 3; ++i) {
      cell[i] = static_cast<float>(e.lengths[i]);
      cell[i + 3] = static_cast<float>(e.angles[i]);
    }
  }
  if (xtalmath::trim_right(CRYSTAL_INFO.crystal_system) == "unknown")
    CRYSTAL_INFO.crystal_system = F_GETCRYSTALSYSTEM();
  int index = proposed_setting_index(lattice_setting_index(CRYSTAL_INFO.crystal_system), typed(cell), LAUE_RESULTS);

  const bool automatic = JOB_CONTROL.automatic_run != 0;
  ABSENCE_OPTIONS.chiral = 0;
  for (;;) {
    if (!automatic && panel && !panel(cell, ABSENCE_OPTIONS, index)) {
      status = 1;
      return;
    }
    if (cell[0] + cell[1] + cell[2] + cell[3] + cell[4] + cell[5] > 0.0f) break;
    if (automatic || !panel) {
      // Nobody can correct the cell: the assignment stops as if it were cancelled.
      write_to_job_window(" No usable cell for the space-group assignment");
      status = 1;
      return;
    }
  }

  LAUE_RESULTS.cell = typed(cell);
  LAUE_RESULTS.metric_code = metric_laue_code(LAUE_RESULTS.cell);
  CRYSTAL_INFO.crystal_system =
      index >= 1 && index <= 8 ? std::string(CRYSTAL_SYSTEM_WORDS[static_cast<std::size_t>(index)]) : "unknown";
}

}  // namespace orvex
