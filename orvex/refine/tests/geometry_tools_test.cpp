// The front ends of PLATON, FFT, LAZY PULVERIX, SYMMOL, ROTAX, VOLCAL and the DRAWxtl and CACAO exports on
// the published sucrose structure: each writes the cards its program reads with the numbers of the
// published model (read here from its CIF through gemmi), and starts its stand-in with the right
// arguments in the structure folder.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "geometry_tools_project.hpp"
#include "orvex/refine/drawxtl_cacao.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "refine_test_text.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

// The published model as its CIF gives it.
struct PublishedSite {
  std::array<double, 3> xyz{};
  std::array<double, 6> u{};  // U11 U22 U33 U12 U13 U23
};
struct Published {
  std::array<double, 6> cell{};
  std::string hall;
  std::map<std::string, PublishedSite> sites;
};

Published read_published() {
  namespace cif = gemmi::cif;
  cif::Document doc = cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  cif::Block& block = doc.sole_block();
  Published p;
  const char* cell_items[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                              "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (std::size_t k = 0; k < 6; ++k) p.cell[k] = cif::as_number(*block.find_value(cell_items[k]));
  p.hall = cif::as_string(*block.find_value("_space_group_name_Hall"));
  for (auto row : block.find("_atom_site_", {"label", "fract_x", "fract_y", "fract_z"}))
    p.sites[row.str(0)].xyz = {cif::as_number(row[1]), cif::as_number(row[2]), cif::as_number(row[3])};
  for (auto row : block.find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_12", "U_13", "U_23"}))
    for (std::size_t k = 0; k < 6; ++k) p.sites[row.str(0)].u[k] = cif::as_number(row[k + 1]);
  return p;
}

// One card of a written file: the line that begins with `prefix` (or the line of that number), its
// fixed-width fields after the prefix, and the values they must hold within a tolerance each.
struct Card {
  std::string prefix;
  int line = -1;
  std::vector<int> widths;
  std::vector<double> expected;
  std::vector<double> tolerance;
};

void expect_card(const std::string& file, const std::string& text, const Card& card) {
  const std::vector<std::string> lines = test::lines_of(text);
  const std::string* found = nullptr;
  if (card.line >= 0 && static_cast<std::size_t>(card.line) < lines.size())
    found = &lines[static_cast<std::size_t>(card.line)];
  for (const std::string& l : lines)
    if (!found && card.line < 0 && l.rfind(card.prefix, 0) == 0) found = &l;
  ASSERT_NE(found, nullptr) << file << ": no card " << card.prefix << "\n" << text;
  std::size_t at = card.prefix.size();
  for (std::size_t k = 0; k < card.widths.size(); ++k) {
    const std::string field = found->substr(at, static_cast<std::size_t>(card.widths[k]));
    at += static_cast<std::size_t>(card.widths[k]);
    EXPECT_NEAR(std::stod(field), card.expected[k], card.tolerance[k]) << file << ": " << *found << " field " << k;
  }
}

std::vector<double> join(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class GeometryTools : public test::GeometryToolsProject {};

// A CACAO.IN that cannot be written is told with the system's reason.
TEST_F(GeometryTools, CacaoSaysWhyItCannotWrite) {
  fs::create_directory(folder_ / "CACAO.IN");
  test::load_sucrose_model();
  boxes_.clear();
  WRITECACAOFILE();
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(boxes_[0].text.rfind("Cannot open CACAO.IN: ", 0), 0u) << boxes_;
  EXPECT_NE(boxes_[0].text.find(std::strerror(EISDIR)), std::string::npos) << boxes_;
}

TEST_F(GeometryTools, EachFrontEndWritesThePublishedModelAndStartsItsProgramInTheStructureFolder) {
  const Published p = read_published();
  const std::vector<double> cell(p.cell.begin(), p.cell.end());
  const auto xyz = [&](const char* label) {
    const auto& s = p.sites.at(label).xyz;
    return std::vector<double>(s.begin(), s.end());
  };
  const auto& o1 = p.sites.at("O1").u;
  const std::vector<double> cell_tol(6, 6e-4), xyz_tol(3, 6e-5);
  const double b_o1 = 8 * std::numbers::pi * std::numbers::pi * (o1[0] + o1[1] + o1[2]) / 3;

  // Panels answered as a user would: the defaults, and for VOLCAL C1 inside O1, H1, O2 and C2.
  lazy_pulverix_panel() = [](LazyPulverixSettings&) { return true; };
  fft_panel() = [](FftSettings&) { return true; };
  rotax_panel() = [](RotaxSettings&) { return true; };
  write(folder_ / "abc.fcf", "data_abc\n_shelx_refln_list_code          3\n");
  const auto cosine = [](double degrees) { return std::cos(degrees * std::numbers::pi / 180); };
  volcal_panel() = [](int& central, std::vector<int>& selected) {
    central = 3;  // "centroid", O1, C1 ...
    for (const int atom : {0, 2, 3, 4}) selected[static_cast<std::size_t>(atom)] = 1;
    return true;
  };

  struct FrontEnd {
    const char* name;
    std::function<void()> run;
    const char* file;
    std::vector<Card> cards;
    std::vector<std::pair<std::string, std::vector<std::string>>> starts;  // program, its arguments
  };
  const std::string f = folder_.string();
  const std::vector<FrontEnd> front_ends = {
      {"PLATON GEOM",
       [] { RUN_PLATON(31); },
       "platon.input",
       {{"CELL  ", -1, {7, 11, 11, 11, 9, 9, 9}, join({{0.71073}, cell}), join({{1e-5}, cell_tol})},
        {"ATOM  O1      ", -1, {10, 10, 10}, xyz("O1"), xyz_tol},
        {"CALC GEOM", -1, {}, {}, {}}},
       {{"platon", {f, "platon.input"}}}},
      // The map program's model file (kept by its stand-in: the chain removes fft.ma) has the angles as cosines.
      {"FFT",
       [] { RUN_FFT(); },
       "fft-model.txt",
       {{" CELL   ",
         -1,
         {11, 11, 11, 9, 9, 9},
         {p.cell[0], p.cell[1], p.cell[2], cosine(p.cell[3]), cosine(p.cell[4]), cosine(p.cell[5])},
         {6e-4, 6e-4, 6e-4, 6e-4, 6e-4, 6e-4}}},
       {{"fft", {f, "abc.fcf"}}, {"search", {f}}, {"editor", {f, (folder_ / "fft.lst").string(), "-f"}}}},
      {"ROTAX",
       RUN_ROTAX,
       "rotax.ins",
       {{"", 2, {8, 4, 8, 8, 6}, {180, 1, 5, 2, 15}, {0, 0, 0, 0, 0}}},
       {{"rotax", {f, "abc"}}, {"editor", {f, "rotax.lst", "-f"}}}},
      {"LAZY PULVERIX",
       RUN_LAZY_PULVERIX,
       "lazyp.ins",
       {{"CELL         ", -1, {8, 8, 8, 9, 9, 9}, cell, cell_tol},
        {"ATOM   O     ", -1, {8, 8, 8, 6, 5}, join({xyz("O1"), {b_o1, 1.0}}), {6e-5, 6e-5, 6e-5, 0.01, 5e-4}}},
       {{"lazy", {f}}, {"pulverix", {f}}, {"plotlp", {f}}}},
      {"SYMMOL",
       RUN_SYMMOL,
       "symmol.ins",
       {{"", 0, {10, 10, 10, 10, 10, 10}, cell, cell_tol},
        {"O1     1", -1, {9, 9, 9}, xyz("O1"), xyz_tol},
        {"H1     0", -1, {9, 9, 9}, xyz("H1"), xyz_tol}},
       {{"symmol", {f}}}},
      {"VOLCAL",
       RUN_VOLCAL,
       "volcal.ins",
       {{"", 1, {9, 9, 9, 9, 9, 9}, cell, cell_tol},
        {"C1    C   ", -1, {10, 10, 10, 4}, join({xyz("C1"), {4}}), {6e-5, 6e-5, 6e-5, 0}},
        {"O2    O   ", -1, {10, 10, 10}, xyz("O2"), xyz_tol}},
       {{"volcal", {f}}, {"editor", {f, "volcal.lst", "-f"}}}},
      {"CACAO",
       [] {
         test::load_sucrose_model();
         WRITECACAOFILE();
       },
       "CACAO.IN",
       {{"CELL ", -1, {8, 8, 8, 8, 8, 8}, cell, {6e-4, 6e-4, 6e-4, 6e-3, 6e-3, 6e-3}},
        {"ATOM O  ", -1, {8, 8, 8}, xyz("O1"), xyz_tol},
        {"ATOM C  ", -1, {8, 8, 8}, xyz("C1"), xyz_tol}},
       {}},
      {"DRAWxtl",
       [] {
         test::load_sucrose_model();
         WRITEDRAWXTLFILE();
       },
       "abc.str",
       {{"cell   ", -1, {8, 8, 8, 8, 8, 8}, cell, {6e-4, 6e-4, 6e-4, 6e-3, 6e-3, 6e-3}},
        {"atom   O    1", -1, {8, 8, 8}, xyz("O1"), xyz_tol},
        {"uij    O    1",
         -1,
         {8, 8, 8, 8, 8, 8},
         std::vector<double>(o1.begin(), o1.end()),
         std::vector<double>(6, 1.1e-4)},
        {"atom   C    1", -1, {8, 8, 8}, xyz("C1"), xyz_tol}},
       {}},
  };

  for (const FrontEnd& fe : front_ends) {
    SCOPED_TRACE(fe.name);
    fs::remove(folder_ / "editor-args.txt");
    fe.run();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(fs::exists(folder_ / fe.file)) << boxes_;
    const std::string text = read_file(folder_ / fe.file);
    for (const Card& card : fe.cards) expect_card(fe.file, text, card);
    for (const auto& [program, args] : fe.starts) EXPECT_EQ(started(program), args) << program;
  }
  EXPECT_TRUE(boxes_.has("CACAO.IN file written")) << boxes_;
  // The space group by its full Hermann-Mauguin symbol: gemmi's for the CIF's Hall symbol.
  const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_ops(gemmi::symops_from_hall(p.hall.c_str()));
  ASSERT_NE(group, nullptr);
  EXPECT_NE(read_file(folder_ / "abc.str").find("\nspgr   " + xtalmath::padded(group->hm, 12) + "\n"),
            std::string::npos)
      << read_file(folder_ / "abc.str");
  EXPECT_TRUE(fs::exists(folder_ / "platon.lst"));  // PLATON's listing under its fixed name
}

}  // namespace
}  // namespace orvex
