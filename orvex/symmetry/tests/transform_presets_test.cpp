// Every standard matrix of the transformation dialog on three published structures (sucrose P 21, alert P -1,
// p21c P 21/c), each with the first reflections of its data: the run either writes files that describe the
// crystal in the new axes, or writes nothing and says why. What each must give is worked out here: a matrix is
// one of the crystal's cells when its rows are translations of its primitive lattice; the model's group in the
// new axes is gemmi's change of basis of the group of the result file's cards; the reflections that would not
// keep whole indices are counted from the file. cctbx judges each matrix apart: whether its rows are lattice
// vectors of the group of the file's cards, the group in the new axes by its change of basis, which new.ins
// must state, and whether a LATT card can state its lattice points. And round trips through the files, as a
// user makes them with the dialog and adopts new.ins between them, give back the cell and its s.u. as they
// were.
#include "orvex/symmetry/transform.hpp"

#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/cctbx_check.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "shelx_card_group.hpp"
#include "transform_listing.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using xtalmath::Mat3;

struct Preset {
  const char* caption;
  std::array<double, 9> rows;  // new axes in the old ones, row by row
};

// The twenty standard matrices of the dialog, as crystallographic tables give them.
constexpr double t1 = 1.0 / 3, t2 = 2.0 / 3;
const Preset presets[] = {
    {"abc", {1, 0, 0, 0, 1, 0, 0, 0, 1}},     {"a-cb", {1, 0, 0, 0, 0, -1, 0, 1, 0}},
    {"ba-c", {0, 1, 0, 1, 0, 0, 0, 0, -1}},   {"bca", {0, 1, 0, 0, 0, 1, 1, 0, 0}},
    {"-cba", {0, 0, -1, 0, 1, 0, 1, 0, 0}},   {"cab", {0, 0, 1, 1, 0, 0, 0, 1, 0}},
    {"P->R", {1, -1, 0, 0, 1, -1, 1, 1, 1}},  {"R->P", {t2, t1, t1, -t1, t1, t1, -t1, -t2, t1}},
    {"P->A", {-1, 0, 0, 0, -1, 1, 0, 1, 1}},  {"A->P", {-1, 0, 0, 0, -0.5, 0.5, 0, 0.5, 0.5}},
    {"P->B", {-1, 0, 1, 0, -1, 0, 1, 0, 1}},  {"B->P", {-0.5, 0, 0.5, 0, -1, 0, 0.5, 0, 0.5}},
    {"P->C", {1, 1, 0, 1, -1, 0, 0, 0, -1}},  {"C->P", {0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1}},
    {"P->F", {-1, 1, 1, 1, -1, 1, 1, 1, -1}}, {"F->P", {0, 0.5, 0.5, 0.5, 0, 0.5, 0.5, 0.5, 0}},
    {"P->I", {0, 1, 1, 1, 0, 1, 1, 1, 0}},    {"I->P", {-0.5, 0.5, 0.5, 0.5, -0.5, 0.5, 0.5, 0.5, -0.5}},
    {"R->0", {-1, 0, 0, 0, -1, 0, 0, 0, 1}},  {"O->R", {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
};

Mat3 matrix_of(const std::array<double, 9>& r) { return Mat3::from_rows(r); }

std::vector<std::string> triplets(const std::vector<gemmi::Op>& ops) {
  std::vector<std::string> t;
  for (const gemmi::Op& op : ops) t.push_back(op.triplet());
  return t;
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The LATT and SYMM cards of a file, a translation written as a decimal ("0.5+Y", as SHELXL writes them) put
// as the fraction that gemmi's triplets take.
std::vector<std::string> symmetry_cards(const fs::path& p) {
  std::vector<std::string> cards;
  for (std::string l : lines_of(p)) {
    if (!xtalmath::starts_with_nocase(l, "LATT") && !xtalmath::starts_with_nocase(l, "SYMM")) continue;
    for (const auto& [decimal, fraction] :
         {std::pair{"0.25", "1/4"}, std::pair{"0.75", "3/4"}, std::pair{"0.5", "1/2"}})
      for (std::size_t at; (at = l.find(decimal)) != std::string::npos;)
        l.replace(at, std::string_view(decimal).size(), fraction);
    cards.push_back(l);
  }
  return cards;
}

// The numbers of the first card `key` of a file, the keyword and `skip` more fields left out.
std::vector<double> card_numbers(const fs::path& file, std::string_view key, std::size_t skip = 0) {
  for (const std::string& line : lines_of(file))
    if (xtalmath::starts_with_nocase(line, key)) {
      std::istringstream in(line.substr(4));
      std::vector<double> v;
      std::string word;
      for (std::size_t k = 0; k < skip; ++k) in >> word;
      for (double x; in >> x;) v.push_back(x);
      return v;
    }
  return {};
}

// The decimals a number is written with.
int decimals(const fs::path& file, std::string_view key, std::size_t field) {
  for (const std::string& line : lines_of(file))
    if (xtalmath::starts_with_nocase(line, key)) {
      std::istringstream in(line.substr(4));
      std::string word;
      for (std::size_t k = 0; k <= field; ++k) in >> word;
      const std::size_t dot = word.find('.');
      return dot == std::string::npos ? 0 : static_cast<int>(word.size() - dot - 1);
    }
  return -1;
}

using transform_test::listed;
using transform_test::says;

// The group of the model's cards in the new axes, by gemmi; nullopt when no LATT and SYMM cards can hold it
// (a rotation that is not whole, a translation of no 24th, or lattice points that are no SHELX centring).
std::optional<std::vector<gemmi::Op>> group_in_new_axes(const std::vector<gemmi::Op>& group, const Mat3& m) {
  gemmi::Op cob = gemmi::Op::identity();  // the new axes as columns in the old ones
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double v = m(j + 1, i + 1) * gemmi::Op::DEN;
      if (std::abs(v - std::round(v)) > 1e-6) return std::nullopt;
      cob.rot[i][j] = static_cast<int>(std::lround(v));
    }
  const gemmi::Op inverse = cob.inverse();
  std::vector<gemmi::Op> out;
  // Every operation of the old group with every whole-cell translation that lands in the new cell: the old
  // lattice's points in the new cell are the new centring.
  const int reach = 3;
  for (const gemmi::Op& op : group)
    for (int a = -reach; a <= reach; ++a)
      for (int b = -reach; b <= reach; ++b)
        for (int c = -reach; c <= reach; ++c) {
          gemmi::Op shifted = op;
          shifted.tran[0] += a * gemmi::Op::DEN;
          shifted.tran[1] += b * gemmi::Op::DEN;
          shifted.tran[2] += c * gemmi::Op::DEN;
          const gemmi::Op moved = inverse.combine(shifted).combine(cob);
          for (const auto& row : moved.rot)
            for (int v : row)
              if (v % gemmi::Op::DEN != 0) return std::nullopt;
          out.push_back(gemmi::Op(moved).wrap());
        }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  gemmi::GroupOps ops = gemmi::split_centering_vectors(out);
  const char centring = ops.find_centering();
  if (centring == 0 || centring == 'S' || centring == 'T' || centring == 'H') return std::nullopt;
  return out;
}

struct Dataset {
  const char* name;
  int z;
};
const Dataset datasets[] = {{"sucrose", 2}, {"alert", 2}, {"p21c", 4}};
constexpr int reflections_kept = 2000;

class TransformPresets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE), SginfoStatus::ok);
    READPROPERTIESFILE(orvex_test::data_dir().string());
  }
  void TearDown() override { STRUCTURE_MODEL.reset(); }

  // A project of the structure: its result file as name.ins, the first reflections of its data and the end
  // record as name.hkl.
  fs::path project(const Dataset& d, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(orvex_test::structure_file(d.name, "res"), folder / (std::string(d.name) + ".ins"),
                  fs::copy_options::overwrite_existing);
    std::ifstream in(orvex_test::structure_file(d.name, "hkl"));
    std::ofstream out(folder / (std::string(d.name) + ".hkl"));
    int n = 0;
    for (std::string line; n < reflections_kept && std::getline(in, line); ++n) out << line << '\n';
    out << "   0   0   0    0.00    0.00\n";
    return folder / (std::string(d.name) + ".ins");
  }

  orvex_test::TempFolder scratch_{"orvex-transform-presets"};
  orvex_test::MessageBoxes boxes_{0};
};

TEST_F(TransformPresets, EveryStandardMatrixWritesAConsistentProjectOrNothing) {
  struct Judged {
    std::string what;
    std::size_t question;
    bool on_lattice, written;
    int number;  // of the model's group
  };
  orvex_test::cctbx::Batch cctbx;
  std::vector<Judged> judged;
  for (const Dataset& d : datasets) {
    const fs::path source = project(d, scratch_ / d.name);
    const std::vector<gemmi::Op> group = group_of_cards(symmetry_cards(source));
    const std::vector<double> cell = card_numbers(source, "CELL", 1);
    ASSERT_EQ(cell.size(), 6u);
    const double volume = xtalmath::UnitCell(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]).volume();
    // The reflections of the file, their indices.
    std::vector<std::array<int, 3>> hkl;
    for (const std::string& line : lines_of(source.parent_path() / (std::string(d.name) + ".hkl"))) {
      std::array<int, 3> h{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4))};
      if (h != std::array<int, 3>{0, 0, 0}) hkl.push_back(h);
    }
    ASSERT_EQ(hkl.size(), static_cast<std::size_t>(reflections_kept));

    for (const Preset& p : presets) {
      SCOPED_TRACE(std::string(d.name) + " " + p.caption);
      const fs::path folder = scratch_ / (std::string(d.name) + "-" + p.caption);
      fs::create_directories(folder);
      const Mat3 m = matrix_of(p.rows);
      bool on_lattice = true;  // each new axis a translation of the primitive lattice
      for (double v : p.rows) on_lattice = on_lattice && std::abs(v - std::round(v)) < 1e-9;
      long off = 0;
      for (const auto& h : hkl) {
        bool whole = true;
        for (int i = 1; i <= 3; ++i) {
          const double x = m(i, 1) * h[0] + m(i, 2) * h[1] + m(i, 3) * h[2];
          whole = whole && std::abs(x - std::round(x)) < 1e-6;
        }
        off += whole ? 0 : 1;
      }
      EXPECT_EQ(off == 0, on_lattice);
      const std::optional<std::vector<gemmi::Op>> new_group = on_lattice ? group_in_new_axes(group, m) : std::nullopt;

      TransformChoice choice;
      choice.m = m;
      const TransformResult r = transform_project(
          choice, TransformFiles{source, {}, source.parent_path() / (std::string(d.name) + ".hkl"), folder});
      const std::vector<gemmi::Op> written =
          r.ins_written ? group_of_cards(symmetry_cards(folder / "new.ins")) : std::vector<gemmi::Op>{};
      const gemmi::SpaceGroup* model_group = gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(group));
      judged.push_back({std::string(d.name) + " " + p.caption,
                        cctbx.transform(p.rows, triplets(group), triplets(written)), on_lattice, r.ins_written,
                        model_group ? model_group->number : 0});
      if (!on_lattice || !new_group) {
        EXPECT_TRUE(r.refused) << listed(r);
        for (const char* name : {"new.ins", "new.hkl", "nonfit.hkl", "NEW.OMX"})
          EXPECT_FALSE(fs::exists(folder / name)) << name;
        EXPECT_TRUE(says(r, "Nothing was written: no new.ins, new.hkl, nonfit.hkl or NEW.OMX")) << listed(r);
        if (!on_lattice) {
          EXPECT_TRUE(says(r, "is no translation of its primitive lattice (LATT 1)") ||
                      says(r, "are no translation of its primitive lattice (LATT 1)"))
              << listed(r);
          EXPECT_TRUE(says(r, std::to_string(off) + " of the " + std::to_string(hkl.size()) + " reflections of " +
                                  d.name + ".hkl would have indices that are no whole numbers"))
              << listed(r);
        } else {
          EXPECT_TRUE(says(r, "The space group of the model cannot be written in the new axes")) << listed(r);
        }
        continue;
      }
      ASSERT_TRUE(r.ins_written && r.hkl_written) << listed(r);
      EXPECT_FALSE(fs::exists(folder / "nonfit.hkl"));
      const fs::path new_ins = folder / "new.ins";
      // One cell: the model's group in these axes, Z and the volume |det M| times the old.
      EXPECT_EQ(group_of_cards(symmetry_cards(new_ins)), *new_group);
      const double ratio = std::abs(m.determinant());
      const std::vector<double> zerr = card_numbers(new_ins, "ZERR");
      ASSERT_EQ(zerr.size(), 7u);
      EXPECT_EQ(zerr[0], d.z * ratio);
      const std::vector<double> c = card_numbers(new_ins, "CELL", 1);
      ASSERT_EQ(c.size(), 6u);
      EXPECT_NEAR(xtalmath::UnitCell(c[0], c[1], c[2], c[3], c[4], c[5]).volume(), volume * ratio, 1e-4 * volume);
      // Every reflection and the end record, none of them left out.
      EXPECT_EQ(lines_of(folder / "new.hkl").size(), hkl.size() + 1);
      char processed[64];
      std::snprintf(processed, sizeof processed, "Number of reflections processed = %6zu", hkl.size());
      EXPECT_TRUE(says(r, processed)) << listed(r);
    }
  }
  // cctbx: new.ins is written where the axes are lattice vectors and the group in them has whole rotations and
  // the lattice points of a LATT card, and it states that group, of the model's type.
  ASSERT_TRUE(cctbx.run());
  for (const Judged& j : judged) {
    SCOPED_TRACE(j.what);
    const orvex_test::cctbx::Transform t = cctbx.transform_answer(j.question);
    EXPECT_EQ(t.on_lattice, j.on_lattice);
    EXPECT_EQ(j.written, t.on_lattice && t.number > 0 && t.shelx_centring);
    if (j.written) {
      EXPECT_TRUE(t.same_group);
      EXPECT_EQ(t.number, j.number);
    }
  }
}

// A group chosen in the dialog is written only where it is the model's group in the new axes: a group of the
// model's order with other operations (P 1 21/m 1 or P 1 2/c 1 for P 21/c, the c glide kept where the axes make
// it an n glide) is refused and nothing written, as a group of another order is. cctbx judges apart whether
// the chosen group (gemmi's operations of its name) is the model's in the new axes.
TEST_F(TransformPresets, AChosenGroupIsWrittenOnlyWhereItIsTheModelsGroupInTheNewAxes) {
  struct Case {
    const char* name;
    std::array<double, 9> rows;
    const char* group;
  };
  const Case cases[] = {
      {"abc P 1 21/m 1", {1, 0, 0, 0, 1, 0, 0, 0, 1}, "P 1 21/m 1"},
      {"abc P 1 2/c 1", {1, 0, 0, 0, 1, 0, 0, 0, 1}, "P 1 2/c 1"},
      {"abc P 1 21/c 1", {1, 0, 0, 0, 1, 0, 0, 0, 1}, "P 1 21/c 1"},
      {"a b a+c P 1 21/n 1", {1, 0, 0, 0, 1, 0, 1, 0, 1}, "P 1 21/n 1"},
      {"a b a+c P 1 21/c 1", {1, 0, 0, 0, 1, 0, 1, 0, 1}, "P 1 21/c 1"},
      {"a-cb P 1 1 21/b", {1, 0, 0, 0, 0, -1, 0, 1, 0}, "P 1 1 21/b"},
      {"a-cb P 1 1 21/a", {1, 0, 0, 0, 0, -1, 0, 1, 0}, "P 1 1 21/a"},
  };
  const Dataset p21c = datasets[2];
  const fs::path source = project(p21c, scratch_ / "chosen");
  const std::vector<gemmi::Op> model = group_of_cards(symmetry_cards(source));
  orvex_test::cctbx::Batch cctbx;
  struct Judged {
    const char* name;
    std::size_t question;
    bool written;
    std::vector<gemmi::Op> cards, chosen;
  };
  std::vector<Judged> judged;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(c.group);
    ASSERT_NE(sg, nullptr);
    std::vector<gemmi::Op> chosen;
    for (const gemmi::Op& op : sg->operations()) chosen.push_back(gemmi::Op(op).wrap());
    std::sort(chosen.begin(), chosen.end());
    const fs::path folder = scratch_ / (std::string("chosen-") + std::to_string(judged.size()));
    fs::create_directories(folder);
    TransformChoice choice;
    choice.m = matrix_of(c.rows);
    choice.space_group = c.group;
    const TransformResult r =
        transform_project(choice, TransformFiles{source, {}, source.parent_path() / "p21c.hkl", folder});
    EXPECT_EQ(r.refused, !r.ins_written) << listed(r);
    if (r.refused) {
      EXPECT_TRUE(says(r, std::string("The space group ") + c.group + " is not the model's group in the new axes"))
          << listed(r);
      EXPECT_TRUE(says(r, "Nothing was written: no new.ins, new.hkl, nonfit.hkl or NEW.OMX")) << listed(r);
      for (const char* name : {"new.ins", "new.hkl", "nonfit.hkl", "NEW.OMX"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    judged.push_back({c.name, cctbx.transform(c.rows, triplets(model), triplets(chosen)), r.ins_written,
                      r.ins_written ? group_of_cards(symmetry_cards(folder / "new.ins")) : std::vector<gemmi::Op>{},
                      chosen});
  }
  ASSERT_TRUE(cctbx.run());
  for (const Judged& j : judged) {
    SCOPED_TRACE(j.name);
    const orvex_test::cctbx::Transform t = cctbx.transform_answer(j.question);
    EXPECT_EQ(j.written, t.same_group);
    if (j.written) {
      EXPECT_EQ(j.cards, j.chosen);
    }
  }
}

// There and back through the files, with the dialog's matrices: the cell and its s.u. come back as they were
// to within the rounding of the start's cards, the angles that the group fixes exactly as it fixes them. Also
// when the lines that new.ins keeps of its cell of origin are taken out (a file edited by hand): then the group
// still fixes the angles, and the cell comes back within its s.u. cctbx finds the group of the cards of the
// way there of the crystal's type, and the way back's the very group of the start, fitting its cell.
TEST_F(TransformPresets, RoundTripsThroughTheFilesGiveBackTheCellAndItsSu) {
  orvex_test::cctbx::Batch cctbx;
  struct Judged {
    std::string what;
    std::size_t start, there, back;
  };
  std::vector<Judged> judged;
  const auto asked = [&](const fs::path& file) {
    const std::vector<double> cell = card_numbers(file, "CELL", 1);
    EXPECT_EQ(cell.size(), 6u) << file;
    std::array<double, 6> p{};
    std::copy_n(cell.begin(), std::min<std::size_t>(6, cell.size()), p.begin());
    return cctbx.group(p, triplets(group_of_cards(symmetry_cards(file))));
  };
  struct Case {
    const char* name;
    const char* there;
    const char* back;
    bool monoclinic;
  };
  const Case cases[] = {
      {"p21c", "P->F", "F->P", true}, {"alert", "P->C", "C->P", false}, {"sucrose", "P->C", "C->P", true}};
  const auto preset = [](const char* caption) {
    for (const Preset& p : presets)
      if (std::string_view(p.caption) == caption) return matrix_of(p.rows);
    return Mat3::identity();
  };
  for (const Case& c : cases)
    for (bool keep_origin : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep_origin ? "" : ", the REM TRANSFORM lines taken out"));
      const Dataset d{c.name, 0};
      const fs::path start = project(d, scratch_ / (std::string(c.name) + "-start"));
      const fs::path there = scratch_ / (std::string(c.name) + "-there"),
                     back = scratch_ / (std::string(c.name) + "-back");
      fs::create_directories(there);
      fs::create_directories(back);
      TransformChoice choice;
      choice.m = preset(c.there);
      const TransformResult r1 = transform_project(choice, TransformFiles{start, {}, {}, there});
      ASSERT_TRUE(r1.ins_written) << listed(r1);
      // The intermediate file, adopted as the project's instruction file.
      const fs::path middle = there / (std::string(c.name) + ".ins");
      {
        std::ofstream out(middle);
        for (const std::string& l : lines_of(there / "new.ins"))
          if (keep_origin || !l.starts_with("REM  TRANSFORM from")) out << l << '\n';
      }
      choice.m = preset(c.back);
      const TransformResult r2 = transform_project(choice, TransformFiles{middle, {}, {}, back});
      ASSERT_TRUE(r2.ins_written) << listed(r2);
      EXPECT_EQ(says(r2, "its cell and s.u. are taken as they were"), keep_origin) << listed(r2);

      const std::vector<double> cell = card_numbers(start, "CELL", 1), su = card_numbers(start, "ZERR", 1);
      const std::vector<double> cell_back = card_numbers(back / "new.ins", "CELL", 1);
      const std::vector<double> su_back = card_numbers(back / "new.ins", "ZERR", 1);
      ASSERT_EQ(cell_back.size(), 6u);
      ASSERT_EQ(su_back.size(), 6u);
      for (std::size_t q = 0; q < 6; ++q) {
        // The start's last decimal: its rounding.
        const double rounding = 0.5 * std::pow(10.0, -decimals(start, q < 6 ? "CELL" : "ZERR", q + 1));
        const double su_rounding = 0.5 * std::pow(10.0, -decimals(start, "ZERR", q + 1));
        if (keep_origin) {
          EXPECT_NEAR(cell_back[q], cell[q], rounding + 1e-12) << "parameter " << q;
          EXPECT_NEAR(su_back[q], su[q], su_rounding + 1e-12) << "s.u. " << q;
        } else {
          EXPECT_NEAR(cell_back[q], cell[q], std::max(rounding, 0.2 * su[q]) + 1e-12) << "parameter " << q;
        }
      }
      if (c.monoclinic) {
        // Alpha and gamma as the group fixes them, also in the digits.
        for (std::size_t q : {3u, 5u}) {
          EXPECT_EQ(cell_back[q], 90.0) << q;
          EXPECT_EQ(su_back[q], 0.0) << q;
        }
      }
      judged.push_back({std::string(c.name) + (keep_origin ? "" : " (edited)"), asked(start), asked(middle),
                        asked(back / "new.ins")});
    }
  ASSERT_TRUE(cctbx.run());
  for (const Judged& j : judged) {
    SCOPED_TRACE(j.what);
    const orvex_test::cctbx::Group start = cctbx.group_answer(j.start), there = cctbx.group_answer(j.there),
                                   back = cctbx.group_answer(j.back);
    EXPECT_EQ(there.number, start.number);
    EXPECT_EQ(back.number, start.number);
    EXPECT_EQ(back.hall, start.hall);
    EXPECT_TRUE(there.fits_cell && back.fits_cell);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(there.niggli[k], start.niggli[k], k < 3 ? 1e-3 : 0.02) << k;
  }
}

// The cell of a new.ins has the digits its s.u. need: two significant digits of the s.u. show in the value
// (P21/c's lengths of s.u. 0.0005 in the F cell take five decimals), and ZERR gives each s.u. a digit more.
TEST_F(TransformPresets, CellValuesHaveTheDigitsTheirSuNeed) {
  const Dataset d{"p21c", 4};
  const fs::path start = project(d, scratch_ / "digits");
  TransformChoice choice;
  choice.m = matrix_of(presets[14].rows);  // P->F
  const TransformResult r = transform_project(choice, TransformFiles{start, {}, {}, scratch_ / "digits"});
  ASSERT_TRUE(r.ins_written) << listed(r);
  const fs::path new_ins = scratch_ / "digits" / "new.ins";
  const std::vector<double> su = card_numbers(new_ins, "ZERR", 1);
  ASSERT_EQ(su.size(), 6u);
  for (std::size_t q = 0; q < 6; ++q) {
    const int needed = static_cast<int>(std::ceil(-std::log10(su[q]) - 1e-9)) + 1;
    EXPECT_EQ(decimals(new_ins, "CELL", q + 1), std::max(needed, q < 3 ? 4 : 3)) << q << " s.u. " << su[q];
    EXPECT_EQ(decimals(new_ins, "ZERR", q + 1), std::max(needed, q < 3 ? 4 : 3) + 1) << q;
  }
}

}  // namespace
}  // namespace orvex
