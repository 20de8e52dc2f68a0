// The reflections of a map: the LIST 3 .fcf reader, the merged .hkl and the symmetry they rest on.
#include "orvex/maps/reflections.hpp"

#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/reflections/hkl_records.hpp"

#include "maps_test_support.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::maps {
namespace {

SpaceGroupOps p21c() {
  std::vector<SymOp> ops(2);
  ops[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  ops[1].rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  ops[1].tran = {0, 12, 12};  // 24ths
  std::vector<SymOp> all = ops;
  for (SymOp op : ops) {
    for (auto& row : op.rot)
      for (int& v : row) v = -v;
    for (int& t : op.tran) t = (SymOp::DEN - t) % SymOp::DEN;
    all.push_back(op);
  }
  return SpaceGroupOps(all, true);
}

TEST(FcfList3, ReadsTheRecordsOfItsLoopAndSkipsWhatDoesNotRead) {
  orvex_test::TempFolder folder("maps");
  const auto fcf = folder.write("x.fcf",
                                "data_x\n"
                                "_shelx_refln_list_code          3\n"
                                "_shelx_F_calc_maximum      60.25\n"
                                "loop_\n"
                                " _symmetry_equiv_pos_as_xyz\n"
                                " 'x, y, z'\n"
                                "loop_\n"
                                " _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_meas\n"
                                " _refln_F_sigma\n _refln_A_calc\n _refln_B_calc\n"
                                "   1   0   0    12.5000    0.2500   -12.0000     1.5000\n"
                                "   0   0   0     1.0000    0.1000     1.0000     0.0000\n"
                                "   2   x   0     1.0000    0.1000     1.0000     0.0000\n"
                                "  -1   2   3     3.2500    0.1250     0.0000    -3.0000\n");
  std::string error;
  const auto r = read_fcf_list3(fcf, error);
  ASSERT_EQ(r.size(), 2u) << error;
  EXPECT_EQ(r[0].hkl, (Miller{1, 0, 0}));
  EXPECT_DOUBLE_EQ(r[0].fo, 12.5);
  EXPECT_DOUBLE_EQ(r[0].sigma_fo, 0.25);
  EXPECT_EQ(r[0].fc, std::complex<double>(-12, 1.5));
  EXPECT_EQ(r[1].hkl, (Miller{-1, 2, 3}));
  EXPECT_EQ(r[1].fc, std::complex<double>(0, -3));

  const auto list4 = folder.write("y.fcf",
                                  "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n"
                                  " _refln_F_squared_calc\n _refln_F_squared_meas\n"
                                  " _refln_F_squared_sigma\n _refln_observed_status\n"
                                  "   1   0   0    12.5000    0.2500   1.0 o\n");
  EXPECT_TRUE(read_fcf_list3(list4, error).empty());
  EXPECT_NE(error.find("No LIST 3 reflections"), std::string::npos);
  EXPECT_TRUE(read_fcf_list3(folder / "missing.fcf", error).empty());
  EXPECT_NE(error.find("Cannot open"), std::string::npos);
}

TEST(HklMerge, EquivalentsAndFriedelMatesAverageAbsencesDrop) {
  orvex_test::TempFolder folder("maps");
  // 1 2 3, its equivalent -1 2 -3 and Friedel mate -1 -2 -3; 0 1 0 is absent (2(1) along b); 0 0 2 kept.
  const auto hkl = folder.write("x.hkl",
                                "   1   2   3  100.00    4.00\n"
                                "  -1   2  -3  120.00    4.00\n"
                                "  -1  -2  -3  110.00    4.00\n"
                                "   0   1   0    5.00    1.00\n"
                                "   0   0   2  -16.00    2.00\n"
                                "   0   0   0    0.00    0.00\n"
                                "   5   5   5  999.00    1.00\n");
  std::string error;
  const auto r = read_hkl_merged(hkl, p21c(), error);
  ASSERT_EQ(r.size(), 2u) << error;
  EXPECT_EQ(r[0].hkl, (Miller{0, 0, 2}));
  EXPECT_DOUBLE_EQ(r[0].fo, 0.0);
  EXPECT_EQ(r[1].hkl, (Miller{1, 2, 3}));
  EXPECT_DOUBLE_EQ(r[1].fo, std::sqrt(110.0));
  EXPECT_NEAR(r[1].sigma_fo, std::sqrt(48.0) / 3 / (2 * std::sqrt(110.0)), 1e-12);
}

// The file is read as every reader of the suite reads it: a blank line (empty, of blanks, a tab) passed
// over and the records after it merged too, a record that does not read counted with its line, the data
// closed by 0 0 0.
TEST(HklMerge, BlankLinesArePassedOverAndUnreadRecordsCounted) {
  orvex_test::TempFolder folder("maps");
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  const auto hkl = folder.write("blank.hkl",
                                "   1   2   3  100.00    4.00\n"
                                "\n"
                                "  -1   2  -3  120.00    4.00\n"
                                "   1   x   3  120.00    4.00\n"
                                "\t\n"
                                "  -1  -2  -3  110.00    4.00\n"
                                "   0   0   2  -16.00    2.00\n"
                                "   0   0   0    0.00    0.00\n"
                                "   5   5   5  999.00    1.00\n");
  std::string error;
  UnreadLines unread;
  const auto r = read_hkl_merged(hkl, p21c(), error, &unread);
  set_hkl_notice_sink(previous);
  ASSERT_EQ(r.size(), 2u) << error;
  EXPECT_EQ(r[0].hkl, (Miller{0, 0, 2}));
  EXPECT_EQ(r[1].hkl, (Miller{1, 2, 3}));
  EXPECT_DOUBLE_EQ(r[1].fo, std::sqrt(110.0));  // the mean of all three
  EXPECT_EQ(unread.count, 1);
  EXPECT_EQ(unread.first, 4);
  EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const std::string& t) {
    return t.starts_with("blank.hkl has 2 blank lines among its reflections, the first at line 2");
  }));
}

// sucrose.hkl with a blank line before line 50001, a tab-only line there, CR LF line ends, 20 lines of text
// among the records (left out and counted): the map's reflections of the file as published. A UNIMERGE
// file and one that opens with 20 lines of text are refused with the reader's words, and nothing is merged.
TEST(HklMerge, SucroseReadsWholeWithBlankLinesTabsAndLineEnds) {
  const SpaceGroupOps group = maps_test::published("sucrose").group;
  const std::string clean = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  std::size_t at = 0;
  for (int n = 1; n < 50001; ++n) at = clean.find('\n', at) + 1;  // the start of line 50001
  std::string crlf;
  for (const char c : clean) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string unimerge, words;
  {
    std::istringstream in(clean);
    std::string line;
    char out[80];
    for (int n = 0; n < 119065 && std::getline(in, line); ++n) {
      std::snprintf(out, sizeof out, "%5d%5d%5d%10.2f%10.2f%5d\n", std::stoi(line.substr(0, 4)),
                    std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4)), std::stod(line.substr(12, 8)),
                    std::stod(line.substr(20, 8)), 1);
      unimerge += out;
    }
    for (int n = 0; n < 20; ++n) words += "scaled again, see notes\n";
  }
  orvex_test::TempFolder folder("maps");
  std::string error;
  UnreadLines unread;
  const auto published = read_hkl_merged(folder.write("sucrose.hkl", clean), group, error, &unread);
  ASSERT_GT(published.size(), 5000u) << error;
  EXPECT_EQ(unread.count, 0);
  struct Case {
    const char* what;
    std::string text;
    const char* refused = nullptr;  // the words of the refusal, or nullptr for a file that reads
    long unread = 0;
  };
  const Case cases[] = {
      {"a blank line before line 50001", clean.substr(0, at) + "\n" + clean.substr(at)},
      {"a tab-only line before line 50001", clean.substr(0, at) + "\t\n" + clean.substr(at)},
      {"CR LF line ends", crlf},
      {"UNIMERGE", unimerge,
       "sucrose.hkl line 1 is a UNIMERGE record (3I5,2F10.0,I5), not a SHELX HKLF 4 record (3I4,2F8.0,I4): the file "
       "is of another layout and was not read"},
      {"20 lines of text at line 50001", clean.substr(0, at) + words + clean.substr(at), nullptr, 20},
      {"20 lines of text first", words + clean,
       "lines 1 to 20 of sucrose.hkl are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of another layout and "
       "was not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error.clear();
    unread = {};
    const auto r = read_hkl_merged(folder.write("sucrose.hkl", c.text), group, error, &unread);
    if (c.refused) {
      EXPECT_TRUE(r.empty());
      EXPECT_EQ(error, c.refused);
      continue;
    }
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(unread.count, c.unread);
    ASSERT_EQ(r.size(), published.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < r.size(); ++i)
      differ += r[i].hkl != published[i].hkl || r[i].fo != published[i].fo || r[i].sigma_fo != published[i].sigma_fo;
    EXPECT_EQ(differ, 0u);
  }
}

// Every operation of gemmi's settings, as a structure-factor sum runs over them, gives gemmi's absences
// and epsilon factors (lattice points not counted); a list that is no group claims no absence.
TEST(SpaceGroup, AbsencesAndEpsilonAgreeWithGemmi) {
  for (const char* hall : {"-P 2ybc", "-C 2yc", "-I 4bd 2", "-F 2uv 2vw", "R 3 2\"", "P 61 2 (0 0 -1)", "-P 4 2 3"}) {
    SCOPED_TRACE(hall);
    const gemmi::GroupOps g = gemmi::symops_from_hall(hall);
    std::vector<SymOp> all;
    for (const gemmi::Op& o : g.all_ops_sorted()) {
      SymOp op;
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) op.rot[i][j] = o.rot[i][j] / gemmi::Op::DEN;
        op.tran[i] = o.tran[i] * SymOp::DEN / gemmi::Op::DEN;
      }
      all.push_back(op);
    }
    const SpaceGroupOps ops(all, g.is_centrosymmetric());
    ASSERT_FALSE(ops.group().empty());
    for (int h = -4; h <= 4; ++h)
      for (int k = -4; k <= 4; ++k)
        for (int l = -4; l <= 4; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          EXPECT_EQ(ops.systematically_absent({h, k, l}), g.is_systematically_absent({{h, k, l}})) << h << k << l;
          EXPECT_EQ(ops.epsilon({h, k, l}), g.epsilon_factor_without_centering({{h, k, l}})) << h << k << l;
        }
  }
  std::vector<SymOp> no_group(2);
  no_group[1].rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  no_group[1].tran = {0, 5, 0};  // a 2-fold screw of 5/24 closes to no lattice
  const SpaceGroupOps broken(no_group, false);
  EXPECT_TRUE(broken.group().empty());
  EXPECT_FALSE(broken.systematically_absent({0, 1, 0}));
  EXPECT_EQ(broken.epsilon({0, 1, 0}), 1);
}

TEST(SpaceGroup, AbsencesEpsilonAndPattersonSymmetryOfP21c) {
  const SpaceGroupOps g = p21c();
  EXPECT_TRUE(g.systematically_absent({0, 1, 0}));
  EXPECT_FALSE(g.systematically_absent({0, 2, 0}));
  EXPECT_TRUE(g.systematically_absent({1, 0, 1}));
  EXPECT_FALSE(g.systematically_absent({1, 0, 2}));
  EXPECT_EQ(g.epsilon({0, 4, 0}), 2);
  EXPECT_EQ(g.epsilon({1, 0, 2}), 2);
  EXPECT_EQ(g.epsilon({1, 2, 3}), 1);
  EXPECT_EQ(g.grid_factors(), (std::array<int, 3>{1, 2, 2}));
  const SpaceGroupOps patterson = g.patterson();
  ASSERT_EQ(patterson.ops().size(), 4u);
  for (const SymOp& op : patterson.ops()) EXPECT_EQ(op.tran, (SymOp::Tran{0, 0, 0}));
}

TEST(StructureFactors, RidingHydrogenTakesItsMultipleOfTheParentUeqAndF000CountsTheCell) {
  const MapInput& sucrose = maps_test::published("sucrose");
  // C12 H22 O11, Z = 2: F(000) = 2 (12 x 6 + 22 + 11 x 8) = 364 electrons (f' of the model aside).
  EXPECT_NEAR(sucrose.f000, 364, 1.0);
  ShelxFiles files;
  files.res = orvex_test::structure_file("sucrose", "res");
  int mode = 2;
  load_shelx_model(mode, files);
  const auto atoms = scattering_atoms(STRUCTURE_MODEL);
  int riding = 0;
  for (int i = 0, a = 0; i < STRUCTURE_MODEL.atom_count; ++i, ++a) {
    if (STRUCTURE_MODEL.u[i][0] < 0) {
      ++riding;
      EXPECT_GT(atoms[a].u_iso, 0.005);
      EXPECT_LT(atoms[a].u_iso, 0.05);
    }
  }
  EXPECT_GT(riding, 0);
  // R1 of the published model against the merged data, on the scale found.
  double num = 0, den = 0;
  for (const Reflection& r : sucrose.reflections) {
    num += std::abs(r.fo - std::abs(r.fc));
    den += r.fo;
  }
  EXPECT_LT(num / den, 0.06);
}

}  // namespace
}  // namespace orvex::maps
