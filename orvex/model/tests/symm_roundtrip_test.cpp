// Every group of the space-group table: its operators written as LATT and SYMM cards and read back
// by the model reader come back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "shelx_test_support.hpp"
#include "symkit/gsp.hpp"

namespace orvex {
namespace {

using orvex_test::TempFolder;

// The model as the reader leaves it after reading `cards` (LATT and SYMM lines).
const StructureModel& read_cards(const TempFolder& dir, const std::vector<std::string>& cards) {
  std::string text = "CELL 0.71073 10 10 10 90 90 90\n";
  for (const auto& c : cards) text += c + "\n";
  int mode = 1;
  load_shelx_model(mode, {dir.write("g.ins", text + "END\n"), {}, {}});
  return STRUCTURE_MODEL;
}

void copy_symmetry(StructureModel& to, const StructureModel& from) {
  to.operator_count = from.operator_count;
  to.operators = from.operators;
  to.acentric = from.acentric;
  to.lattice_point_count = from.lattice_point_count;
  to.lattice_translations = from.lattice_translations;
}

void expect_same_symmetry(const StructureModel& a, const StructureModel& b, const std::string& what) {
  ASSERT_EQ(a.operator_count, b.operator_count) << what;
  EXPECT_EQ(a.acentric, b.acentric) << what;
  ASSERT_EQ(a.lattice_point_count, b.lattice_point_count) << what;
  for (int n = 0; n < a.operator_count; ++n) {
    const xtalmath::RealSymOp &p = a.operators[n], &q = b.operators[n];
    for (std::size_t k = 0; k < 9; ++k) ASSERT_NEAR(p.rot[k], q.rot[k], 1e-9) << what << " operator " << n + 1;
    for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(p.tran[k], q.tran[k], 1e-9) << what << " operator " << n + 1;
  }
  // The centring vectors as a set: the origin first, the others in either order.
  for (int p = 0; p < a.lattice_point_count; ++p) {
    bool found = false;
    for (int q = 0; q < b.lattice_point_count && !found; ++q) {
      bool same = true;
      for (int k = 0; k < 3; ++k)
        same = same && std::abs(a.lattice_translations[p][k] - b.lattice_translations[q][k]) < 1e-9;
      found = same && (p == 0) == (q == 0);
    }
    ASSERT_TRUE(found) << what << " centring vector " << p + 1;
  }
}

TEST(SymmRoundTrip, EveryGroupOfTheTable) {
  model_test::load_elements();
  SpaceGroupTable table;
  ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat"), table), SginfoStatus::ok);
  ASSERT_GT(table.count(), 500);
  TempFolder dir;
  STRUCTURE_MODEL.quiet = 1;
  // Two records off the stack, reused for every group: the record is large.
  auto written = std::make_unique<StructureModel>();
  auto first = std::make_unique<StructureModel>();
  for (const SpaceGroupEntry& e : table.entries) {
    const std::string what = e.symbol + " (" + e.hall + ")";
    ASSERT_EQ(symkit::GSPHALL(e.hall), 0) << what;

    // All operators modulo the centring, written explicitly (acentric, so no inversion implied).
    std::vector<xtalmath::RealSymOp> seitz;
    symkit::GSPSEITZMATRICES(seitz);
    std::vector<xtalmath::Vec3> centring;
    symkit::GSPTRANSMATRICES(centring);
    StructureModel& m = *written;
    m.acentric = 1;
    m.operator_count = static_cast<int>(seitz.size());
    ASSERT_LE(m.operator_count, MAX_OPERATORS) << what;
    std::copy(seitz.begin(), seitz.end(), m.operators.begin());
    m.lattice_point_count = static_cast<int>(centring.size());
    for (std::size_t p = 0; p < centring.size(); ++p) m.lattice_translations[p] = centring[p];

    std::vector<std::string> cards{latt_card(m)};
    for (const auto& c : symm_cards(m)) cards.push_back(c);
    const StructureModel& back = read_cards(dir, cards);
    EXPECT_EQ(back.reader_error, 0) << what;
    expect_same_symmetry(m, back, what);

    // The library's own short list (inversion and centring implied) read, written and read again.
    std::vector<std::string> shelx;
    symkit::GSPSYMXYZSX(shelx);
    copy_symmetry(*first, read_cards(dir, shelx));
    EXPECT_EQ(first->acentric, symkit::current_group().inversion_at_origin() ? 0 : 1) << what;
    std::vector<std::string> again{latt_card(*first)};
    for (const auto& c : symm_cards(*first)) again.push_back(c);
    expect_same_symmetry(*first, read_cards(dir, again), what + " short list");
  }
}

}  // namespace
}  // namespace orvex
