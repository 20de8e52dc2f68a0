// The symmetry operators that a data block lists, as the validation needs them: read into the run's
// store, checked for an inversion pair, counted at a position and compared with a space group.
#include "orvex/cif/check_validation.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "symkit/gsp.hpp"
#include "symkit/triplet.hpp"

#include <cmath>

namespace orvex {

namespace {

// The data name under which the block lists its operators, the older name first; empty when neither.
std::string operator_item(ciftbx::Toolbox& cif) {
  if (cif.TEST_("_symmetry_equiv_pos_as_xyz")) return "_symmetry_equiv_pos_as_xyz";
  if (cif.TEST_("_space_group_symop_operation_xyz")) return "_space_group_symop_operation_xyz";
  return {};
}

}  // namespace

void SYMMOPS(CheckRun& run, int& centro, int& nsym) {
  centro = 1;
  nsym = 0;
  run.symop_count = 0;
  run.symops.assign(1, xtalmath::RealSymOp{});
  const std::string item = operator_item(run.cif);
  if (item.empty()) return;
  // Each walk starts at the first packet: an earlier read of the same loop must not make it skip or
  // repeat operators.
  run.cif.SET_LOOP_(false);
  do {
    std::string text;
    if (!run.cif.CHAR_(item, text)) break;
    xtalmath::RealSymOp m;
    if (!symkit::parse_triplet(text, m)) {
      if (!run.operator_text_reported) {
        run.operator_text_reported = true;
        OVXINFOMESSAGE("Equivalent position sequence is incorrect");
      }
      return;
    }
    if (MEQRT(m, xtalmath::RealSymOp{}) == 0) {
      if (static_cast<int>(run.symops.size()) >= check_symop_capacity) return;
      run.symops.push_back(m);
    }
    ++nsym;
    run.symop_count = nsym;
  } while (run.cif.LOOP_());

  // Two operators with opposite rotations make an inversion whatever their translations: a group
  // given with its centre off the origin (origin choice 1 of I41/a, -x+1/4,-y,-z ...) is as
  // centrosymmetric for the reflection counts as one with the centre at the origin.
  centro = 0;
  for (std::size_t a = 0; a < run.symops.size(); ++a)
    for (std::size_t b = a + 1; b < run.symops.size(); ++b)
      if (MEQ1(run.symops[a].rot, run.symops[b].rot)) centro = 1;
}

double SGMULT(const CheckRun& run, const std::array<double, 3>& xyz) {
  std::array<double, 3> p{};
  for (int i = 0; i < 3; ++i) p[i] = RNORMX(xyz[i]);
  double count = 0.0;
  for (const xtalmath::RealSymOp& m : run.symops) {
    bool same = true;
    for (int i = 0; i < 3 && same; ++i) {
      const double image =
          RNORMX(m.r(i, 0) * p[0] + m.r(i, 1) * p[1] + m.r(i, 2) * p[2] + m.tran[static_cast<std::size_t>(i)]);
      same = std::fabs(image - p[i]) <= 0.001;
    }
    if (same) count += 1.0;
  }
  return count;
}

int MEQRT(const xtalmath::RealSymOp& a, const xtalmath::RealSymOp& b) {
  int equal = 1;
  for (std::size_t k = 0; k < 9; ++k)
    if (!(std::fabs(a.rot[k] - b.rot[k]) < 0.001)) equal = 0;
  for (std::size_t k = 0; k < 3; ++k)
    if (!(std::fabs(a.tran[k] - b.tran[k]) < 0.001)) equal = 0;
  return equal;
}

int CHECKRTMAT(const CheckRun& run, std::string symbol, int neq) {
  int lattice_points = 0;
  const int number = GETSPGRMATRICES(symbol, lattice_points);
  if (number <= 0 || neq != run.symop_count) return 0;
  std::vector<xtalmath::RealSymOp> seitz;
  std::vector<xtalmath::Vec3> lattice;
  symkit::GSPSEITZMATRICES(seitz);
  symkit::GSPTRANSMATRICES(lattice);
  int matches = 0;
  for (const xtalmath::RealSymOp& stored : run.symops) {
    xtalmath::RealSymOp a = stored;
    for (double& t : a.tran) t = RNORMX(t);
    for (const xtalmath::RealSymOp& s : seitz)
      for (const xtalmath::Vec3& l : lattice) {
        xtalmath::RealSymOp b = s;
        for (std::size_t r = 0; r < 3; ++r) b.tran[r] = RNORMX(s.tran[r] + l[r]);
        if (MEQRT(a, b)) ++matches;
      }
  }
  return matches == static_cast<int>(run.symops.size()) ? 1 : 0;
}

}  // namespace orvex
