// Mean planes of the sucrose rings against an independent least-squares plane, the neighbour grid on a
// small cell far beyond four cells, search limits, and a whole run with its files.
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex/geom/geom_run.hpp"
#include "orvex/geom/geometry.hpp"
#include "orvex/geom/tables.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/cif_block.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/resolve.hpp"

namespace orvex::geom {
namespace {

namespace match = orvex::match_test;

// The smallest eigenvector of a symmetric 3 x 3 matrix by cyclic Jacobi rotations.
Vec3 smallest_eigenvector(Mat3 a) {
  Mat3 v{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto at = [](Mat3& m, int i, int j) -> double& { return xtalmath::el(m, i + 1, j + 1); };
  for (int sweep = 0; sweep < 50; ++sweep)
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (std::fabs(at(a, p, q)) < 1e-15) continue;
        const double theta = (at(a, q, q) - at(a, p, p)) / (2 * at(a, p, q));
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double akp = at(a, k, p), akq = at(a, k, q);
          at(a, k, p) = c * akp - s * akq;
          at(a, k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          const double apk = at(a, p, k), aqk = at(a, q, k);
          at(a, p, k) = c * apk - s * aqk;
          at(a, q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = at(v, k, p), vkq = at(v, k, q);
          at(v, k, p) = c * vkp - s * vkq;
          at(v, k, q) = s * vkp + c * vkq;
        }
      }
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (at(a, k, k) < at(a, best, best)) best = k;
  return {at(v, 0, best), at(v, 1, best), at(v, 2, best)};
}

class GeomRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }

  // The published .res as GEOM loads a model: SHELX reader, then GX conventions.
  static StructureModel sucrose() {
    int mode = 2;
    load_shelx_model(mode, ShelxFiles{{}, orvex_test::structure_file("sucrose", "res"), {}});
    StructureModel m = STRUCTURE_MODEL;
    convert_to_gx(m, true);
    return m;
  }
};

TEST_F(GeomRun, RingPlaneDeviationsAgreeWithAnIndependentLeastSquaresPlane) {
  const Working w = working_values(sucrose());
  const match::Structure res = match::read_res(orvex_test::structure_file("sucrose", "res"));
  const gemmi::UnitCell cell(res.cell[0], res.cell[1], res.cell[2], res.cell[3], res.cell[4], res.cell[5]);
  const std::vector<std::vector<std::string>> rings{{"O1", "C1", "C2", "C3", "C4", "C5"},
                                                    {"O3", "C8", "C9", "C10", "C11"}};
  for (const auto& ring : rings) {
    std::vector<int> atoms;
    std::vector<gemmi::Position> points;
    for (const std::string& name : ring) {
      const auto at =
          std::find_if(w.atoms.begin(), w.atoms.end(), [&](const Atom& a) { return a.label == bracket_name(name); });
      ASSERT_NE(at, w.atoms.end()) << name;
      atoms.push_back(static_cast<int>(at - w.atoms.begin()));
      const auto site =
          std::find_if(res.atoms.begin(), res.atoms.end(), [&](const match::Atom& a) { return a.name == name; });
      ASSERT_NE(site, res.atoms.end());
      points.push_back(cell.orthogonalize(gemmi::Fractional(site->x[0], site->x[1], site->x[2])));
    }
    gemmi::Position centroid(0, 0, 0);
    for (const auto& p : points) centroid += p;
    centroid /= static_cast<double>(points.size());
    Mat3 moment{};
    for (const auto& p : points) {
      const gemmi::Position d = p - centroid;
      const double x[3] = {d.x, d.y, d.z};
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) xtalmath::el(moment, k + 1, l + 1) += x[k] * x[l];
    }
    const auto n = smallest_eigenvector(moment);
    const Plane plane = mean_plane(w, atoms, false);
    // The .res carries no s.u., so every weight is 1 as in the independent plane.
    const double sign = plane.normal[0] * n[0] + plane.normal[1] * n[1] + plane.normal[2] * n[2] < 0 ? -1 : 1;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      const gemmi::Position d = points[k] - centroid;
      const double deviation = d.x * n[0] + d.y * n[1] + d.z * n[2];
      EXPECT_NEAR(sign * plane.inertial[static_cast<std::size_t>(atoms[k])][2], deviation, 0.001) << ring[k];
    }
    EXPECT_EQ(plane.degrees_of_freedom, static_cast<int>(atoms.size()) - 3);
  }
}

TEST_F(GeomRun, TheCellVolumeOfATetragonalCellMovesItsTiedLengthsTogether) {
  const orvex_test::TempFolder folder{"geom tetragonal"};
  folder.write("p4.res",
               "TITL p4\nCELL 0.71073 12.3456 12.3456 21.8331 90 90 90\nZERR 4 0.0021 0.0021 0.0043 0 0 0\n"
               "LATT -1\nSYMM -X, -Y, Z\nSYMM -Y, X, Z\nSYMM Y, -X, Z\nSFAC C\nUNIT 4\n"
               "C1 1 0.1 0.2 0.3 11.0 0.05\nHKLF 4\nEND\n");
  int mode = 2;
  load_shelx_model(mode, ShelxFiles{{}, folder.path() / "p4.res", {}});
  StructureModel m = STRUCTURE_MODEL;
  convert_to_gx(m, true);
  const Working w = working_values(m);
  // V = a^2 c; a and b are one parameter: sV = sqrt((2 a c sa)^2 + (a^2 sc)^2), where two independent
  // lengths would give sqrt(2 (a c sa)^2 + (a^2 sc)^2) = 1.035.
  const double a = 12.3456, c = 21.8331;
  EXPECT_NEAR(w.volume, a * a * c, 1e-6 * a * a * c);
  EXPECT_NEAR(w.volume_su, std::hypot(2 * a * c * 0.0021, a * a * 0.0043), 1e-4);
}

TEST_F(GeomRun, NeighboursFarBeyondFourCellsKeepTheirTranslations) {
  StructureModel m;
  m.reset();
  m.cell = xtalmath::UnitCell(2.0, 2.0, 2.0, 90, 90, 90);
  m.atom_count = 1;
  m.labels[0] = "C(1)";
  m.sfac_count = 1;
  m.sfac_names[0] = "C";
  m.sfac(1)[sfac::COVALENT_RADIUS] = 0.76;
  m.sfac(1)[sfac::VDW_RADIUS] = 1.7;
  m.atom_type[0] = 1;
  m.acentric = 1;
  const Working w = working_values(m);
  const std::vector<Contact> contacts = find_contacts(w, ContactMode::all, Limits{0.01, 10.5});
  // Every lattice point within 10.5 A: translations up to 5 cells along each axis.
  int expected = 0;
  for (int i = -5; i <= 5; ++i)
    for (int j = -5; j <= 5; ++j)
      for (int k = -5; k <= 5; ++k)
        if ((i || j || k) && 4.0 * (i * i + j * j + k * k) <= 10.5 * 10.5) ++expected;
  EXPECT_EQ(static_cast<int>(contacts.size()), expected);
  bool far = false;
  for (const Contact& c : contacts) {
    const auto& t = c.n.code.t;
    EXPECT_NEAR(c.n.distance, 2.0 * std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 1e-9);
    far = far || t[0] == 5 || t[0] == -5;
  }
  EXPECT_TRUE(far);
}

// A model whose atom lies at no position (one that came past the readers, from a GX file say) is refused
// with the atom named and nothing written, not searched: NaN crashed the grid, 1e30 rounded to the origin
// and made up bonds. A model the reader found cut short says so at the head of the listing.
TEST_F(GeomRun, ImpossiblePositionsAreRefusedAndACutModelIsToldInTheListing) {
  struct Case {
    const char* what;
    Vec3 x;              // the first atom's position; nothing: as read
    const char* told;    // in the error; nullptr: the run goes on
    std::string notice;  // what the reader said of the file
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"x no number", {nan, 0.2, 0.3}, "Atom O(1) lies at (nan, 0.2, 0.3)", ""},
      {"x at 1e30", {1e30, 0.2, 0.3}, "Atom O(1) lies at (1e+30, 0.2, 0.3)", ""},
      {"z at -inf", {0.1, 0.2, -INFINITY}, "Atom O(1) lies at (0.1, 0.2, -inf)", ""},
      {"a model cut short", {}, nullptr, "sucrose.res ends at line 57 without END: the model may be incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder folder;
    const RunFiles files{folder.path() / "geom.lst", folder.path() / "sucrose.tb", folder.path() / "tables.lst"};
    StructureModel m = sucrose();
    if (c.told) m.xyz[0] = {c.x[0], c.x[1], c.x[2]};
    m.reader_message = c.notice;
    std::string error;
    const bool ran = run_geom(
        Settings{}, m, files, nullptr, [](const std::string&) {}, error);
    EXPECT_EQ(ran, c.told == nullptr) << error;
    if (c.told) {
      EXPECT_NE(error.find(c.told), std::string::npos) << error;
      EXPECT_FALSE(std::filesystem::exists(files.listing));
      // The search itself finds nothing at such a place and puts nothing there.
      const Working w = working_values(m);
      const NeighbourGrid grid(w, 3.0, false);
      int found = 0;
      grid.visit(w.atoms[0].fractional, 3.0, [&](const SiteCode&, const Vec3&, double) { ++found; });
      EXPECT_EQ(found, 0);
      const BondSearch bonds = find_bonds(w, false, Limits{});
      for (const auto& list : bonds.neighbours)
        for (const Neighbour& n : list) EXPECT_NE(n.code.atom, 0);
      continue;
    }
    const std::string listing = syskit::read_whole_file(files.listing);
    EXPECT_NE(listing.find(" ** " + c.notice + "\n"), std::string::npos) << listing.substr(0, 400);
  }
  // Distance limits typed beyond any search (contacts to 1e30 A would take every atom of the crystal).
  for (const auto& [dmin, dmax] : {std::pair{0.01, 1e30}, {-1.0, 0.0}, {0.01, 25.0}}) {
    SCOPED_TRACE(std::to_string(dmin) + " to " + std::to_string(dmax));
    orvex_test::TempFolder folder;
    Settings s;
    s.contacts = 1;
    s.dmin = dmin;
    s.dmax = dmax;
    std::string error;
    EXPECT_FALSE(run_geom(
        s, sucrose(), {folder.path() / "geom.lst", folder.path() / "s.tb", folder.path() / "t.lst"}, nullptr,
        [](const std::string&) {}, error));
    EXPECT_NE(error.find("lies outside 0 to 20 A"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "geom.lst"));
  }
}

TEST_F(GeomRun, SearchLimitsAreHonoured) {
  const Working w = working_values(sucrose());
  // Dmin above every C-H and O-H bond leaves only the bonds between heavier atoms.
  const BondSearch bonds = find_bonds(w, false, Limits{1.2, 0});
  for (const auto& list : bonds.neighbours)
    for (const Neighbour& n : list) EXPECT_GE(n.distance, 1.2);
  const std::vector<Contact> contacts = find_contacts(w, ContactMode::excluding_asu, Limits{0.01, 3.2});
  ASSERT_FALSE(contacts.empty());
  for (const Contact& c : contacts) {
    EXPECT_LE(c.n.distance, 3.2);
    EXPECT_FALSE(c.n.code.identity());
  }
  // With "Use ASU only" no bond crosses a symmetry operation.
  const BondSearch asu = find_bonds(w, true, Limits{});
  for (const auto& list : asu.neighbours)
    for (const Neighbour& n : list) EXPECT_EQ(n.code.op, 0);
}

TEST_F(GeomRun, WritesTheListingTheTableFileAndTables) {
  orvex_test::TempFolder folder;
  const RunFiles files{folder.path() / "geom.lst", folder.path() / "sucrose.tb", folder.path() / "tables.lst"};
  Settings s;
  s.atoms_table = s.bond_table = s.angle_table = s.torsion_table = 1;
  s.contacts = 1;
  s.planes = 1;
  std::vector<std::string> messages;
  int asked = 0;
  // Always the same plane: the store of 21 fills and the run says so instead of overrunning it.
  const PlaneSource same_plane = [&](int number, PlaneRequest& r) {
    EXPECT_EQ(number, ++asked);
    r.names = {"c1", "C(2)", "C3", "c4", "C5", "O1"};
    return true;
  };
  std::string error;
  ASSERT_TRUE(run_geom(
      s, sucrose(), files, same_plane, [&](const std::string& m) { messages.push_back(m); }, error))
      << error;
  EXPECT_EQ(asked, static_cast<int>(MAX_PLANES));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("No room for more planes"), std::string::npos);
  const std::string listing = syskit::read_whole_file(files.listing);
  for (const char* text : {" Cell volume =", " Equivalent positions", " ******** distances from ", " Plane no.  21",
                           " Angle between normals or lines 20 and 21His ", "bond lengths"})
    EXPECT_NE(listing.find(text), std::string::npos) << text;
  EXPECT_NE(listing.find(" Non-centrosymmetric"), std::string::npos);
  const std::string table = syskit::read_whole_file(files.table);
  for (const char* text :
       {"Coordinates & uiso/ueq\n", "Temperature factors\n", "torsion angles\n",
        "Bonds    (s.u. from the cell's s.u. alone: the model has none of its positions)\n", "Angles  \n"})
    EXPECT_NE(table.find(text), std::string::npos) << text;
  // A bond row: O(1) - C(1), 1.4136 A to three decimals; the s.u. comes from the cell alone (the .res
  // gives no coordinate s.u.).
  EXPECT_NE(table.find(" O(1) -  C(1)       1.414("), std::string::npos);
  const std::string tables = syskit::read_whole_file(files.tables);
  for (const char* text :
       {"SUPPLEMENTARY TABLES for compound no.   1", "Table 1", "Table 2", "Table 3", "Table 4", "Table 5",
        "Complete listing of bond distances (Angstroms)\n     (s.u. from the cell's s.u. alone: the model has none "
        "of its positions)\n"})
    EXPECT_NE(tables.find(text), std::string::npos) << text;
}

// Riding hydrogen atoms (Uiso -1.2 and -1.5 in the .res) print the U they stand for, as the published CIF
// gives it (SHELXL's 1.2 or 1.5 times the parent's Ueq); sucrose H(1) rides on C(1) with Ueq 0.00637.
TEST_F(GeomRun, RidingHydrogenAtomsPrintTheirResolvedU) {
  orvex_test::TempFolder folder;
  const RunFiles files{folder.path() / "geom.lst", folder.path() / "sucrose.tb", folder.path() / "tables.lst"};
  Settings s;
  s.atoms_table = 1;
  s.local_geometry = 0;
  std::string error;
  ASSERT_TRUE(run_geom(
      s, sucrose(), files, {}, [](const std::string&) {}, error))
      << error;
  const std::string table = syskit::read_whole_file(files.table);
  const std::string tables = syskit::read_whole_file(files.tables);
  EXPECT_EQ(table.find("-1.200"), std::string::npos);
  EXPECT_EQ(tables.find("-1.500"), std::string::npos);
  // Each hydrogen row of the table against the CIF's Uiso (gemmi's reading).
  const auto blocks = orvex_test::read_cif_file(orvex_test::structure_file("sucrose", "cif"));
  ASSERT_FALSE(blocks.empty());
  const auto sites = blocks.front().loop({"_atom_site_label", "_atom_site_U_iso_or_equiv", "_atom_site_type_symbol"});
  ASSERT_TRUE(sites.has_value());
  std::map<std::string, double> published;
  for (const auto& row : *sites)
    if (row[2] == "H") published[row[0]] = orvex_test::cif_number(row[1]);
  ASSERT_GT(published.size(), 20u);
  int rows = 0;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(" H(", 0) != 0 || line.size() < 63) continue;
    std::string label = line.substr(1, 10);
    label.erase(std::remove_if(label.begin(), label.end(), [](char c) { return c == ' ' || c == '(' || c == ')'; }),
                label.end());
    const double u = std::stod(line.substr(57, 6));
    ASSERT_TRUE(published.count(label)) << label;
    EXPECT_NEAR(u, published[label], 0.0011) << line;
    if (label == "H1") {
      EXPECT_EQ(line.substr(57, 6), " 0.008") << line;
    }
    ++rows;
  }
  EXPECT_EQ(rows, static_cast<int>(published.size()));
}

// p21c holds four residues whose atoms repeat the names O1, C1 ... F9: GEOM names them as the refinement
// does (O1_1 ... F9_4), and every bond of the published CIF is found under its two labels.
TEST_F(GeomRun, ResidueLabelsTellEveryPublishedBondOfP21cApart) {
  int mode = 2;
  load_shelx_model(mode, ShelxFiles{{}, orvex_test::structure_file("p21c", "res"), {}});
  StructureModel m = STRUCTURE_MODEL;
  convert_to_gx(m, true);
  const Working w = working_values(m);
  auto plain = [](std::string label) {
    label.erase(std::remove_if(label.begin(), label.end(), [](char c) { return c == '(' || c == ')'; }), label.end());
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return label;
  };
  std::map<std::string, int> labels;
  for (std::size_t i = 0; i < w.atoms.size(); ++i)
    EXPECT_TRUE(labels.emplace(plain(w.atoms[i].label), static_cast<int>(i)).second) << w.atoms[i].label << " twice";
  const BondSearch bonds = find_bonds(w, false, Limits{});
  std::vector<std::vector<std::string>> bond_rows;
  for (const orvex_test::CifBlock& b : orvex_test::read_cif_file(orvex_test::structure_file("p21c", "cif")))
    if (auto loop = b.loop({"_geom_bond_atom_site_label_1", "_geom_bond_atom_site_label_2", "_geom_bond_distance"}))
      bond_rows = std::move(*loop);
  int found = 0, rows = 0;
  for (const auto& row : bond_rows) {
    ++rows;
    const auto a = labels.find(plain(row[0])), b = labels.find(plain(row[1]));
    ASSERT_NE(a, labels.end()) << row[0];
    ASSERT_NE(b, labels.end()) << row[1];
    const auto& list = bonds.neighbours[static_cast<std::size_t>(a->second)];
    const bool bonded =
        std::any_of(list.begin(), list.end(), [&](const Neighbour& n) { return n.code.atom == b->second; });
    EXPECT_TRUE(bonded) << row[0] << "-" << row[1];
    found += bonded;
  }
  EXPECT_GT(rows, 100);
  EXPECT_EQ(found, rows);
  // The tables carry the qualified names too.
  const std::string table = bond_table(w, bonds, 20);
  EXPECT_NE(table.find("O1_1"), std::string::npos);
  EXPECT_NE(table.find("F9_4"), std::string::npos);
}

TEST_F(GeomRun, TheInversionOfACentrosymmetricModelIsAppliedAndMarked) {
  // alert is P-1: its .res lists no operator besides the identity, LATT 1 adds the inversion.
  int mode = 2;
  load_shelx_model(mode, ShelxFiles{{}, orvex_test::structure_file("alert", "res"), {}});
  StructureModel m = STRUCTURE_MODEL;
  convert_to_gx(m, true);
  ASSERT_EQ(m.operator_count, 1);
  const Working w = working_values(m);
  const std::vector<Contact> contacts = find_contacts(w, ContactMode::excluding_asu, Limits{0.01, 3.6});
  const auto inverted =
      std::count_if(contacts.begin(), contacts.end(), [](const Contact& c) { return c.n.code.inverted; });
  EXPECT_GT(inverted, 0);
  orvex_test::TempFolder folder;
  const RunFiles files{folder.path() / "geom.lst", folder.path() / "x.tb", folder.path() / "tables.lst"};
  Settings s;
  s.local_geometry = 0;
  s.contacts_excl_asu = 1;
  s.dmax = 3.6;
  std::string error;
  ASSERT_TRUE(run_geom(
      s, m, files, nullptr, [](const std::string&) {}, error))
      << error;
  const std::string listing = syskit::read_whole_file(files.listing);
  EXPECT_NE(listing.find("   1*   1"), std::string::npos);
  EXPECT_NE(listing.find(" Centrosymmetric\n"), std::string::npos);
  EXPECT_NE(listing.find(" contacts from sum of covalent radii to  3.60 A"), std::string::npos);
}

TEST_F(GeomRun, OnlyUseAsuWritesNothingOrReformatsTheTablesOfAnEarlierRun) {
  orvex_test::TempFolder folder;
  const RunFiles files{folder.path() / "geom.lst", folder.path() / "x.tb", folder.path() / "tables.lst"};
  Settings s;
  s.local_geometry = 0;
  s.use_asu = 1;
  std::string error;
  // No table file yet: nothing to do, nothing written.
  ASSERT_TRUE(run_geom(
      s, sucrose(), files, nullptr, [](const std::string&) {}, error));
  EXPECT_FALSE(std::filesystem::exists(files.listing));
  EXPECT_FALSE(std::filesystem::exists(files.tables));
  s.use_asu = 0;
  s.bond_table = 1;
  ASSERT_TRUE(run_geom(
      s, sucrose(), files, nullptr, [](const std::string&) {}, error))
      << error;
  std::filesystem::remove(files.tables);
  s.bond_table = 0;
  s.use_asu = 1;
  ASSERT_TRUE(run_geom(
      s, sucrose(), files, nullptr, [](const std::string&) {}, error))
      << error;
  EXPECT_NE(syskit::read_whole_file(files.tables).find("Table 3"), std::string::npos);
}

TEST_F(GeomRun, ACellOfOnesIsTakenAsCartesianAngstroms) {
  StructureModel m;
  m.reset();
  m.atom_count = 2;
  m.labels[0] = "C(1)";
  m.labels[1] = "C(2)";
  m.xyz[1] = {1.5, 0.0, 0.0};  // 1.5 A along x
  const Working w = working_values(m);
  EXPECT_TRUE(w.cartesian);
  EXPECT_DOUBLE_EQ(w.cell.a(), 10.0);
  EXPECT_NEAR(w.atoms[1].orthogonal[0], 1.5, 1e-12);
  EXPECT_NEAR(w.atoms[1].fractional[0], 0.15, 1e-12);
}

// The head of the listing writes what is known and nothing more: a cell parameter fixed by symmetry (the
// right angles of a monoclinic cell, ZERR 0) or given without ZERR has no su in brackets, and a term of the
// orthogonalisation matrix that is zero for the cell prints as 0.00000, never as -0.00001 from a rounded
// cosine. The matrix is gemmi's (a along x, b in the xy plane, as GEOM's "A and B*" frame).
TEST_F(GeomRun, FixedCellParametersAndZeroTermsPrintWithoutNoise) {
  struct Case {
    const char* what;
    std::string cards;  // what replaces the CELL and ZERR cards of sucrose.res
    std::array<double, 6> cell;
    std::vector<std::string> lines;  // lines of the listing's head, in order
  };
  const Case cases[] = {
      {"sucrose as published",
       "",
       {7.7160, 8.6638, 10.8118, 90, 102.982, 90},
       {"     a =  7.7160(27)        b =  8.6638(24)         c = 10.8118(37)",
        " alpha =  90.000         beta = 102.982(9)      gamma =  90.000", " Cell volume =   704.29(40) A**3"}},
      {"no ZERR card",
       "CELL  0.71073   7.7160   8.6638  10.8118   90.000  102.982   90.000\n",
       {7.7160, 8.6638, 10.8118, 90, 102.982, 90},
       {"     a =  7.7160            b =  8.6638             c = 10.8118",
        " alpha =  90.000         beta = 102.982         gamma =  90.000", " Cell volume =   704.29 A**3"}},
      {"orthorhombic",
       "CELL  0.71073   7.7160   8.6638  10.8118   90   90   90\nZERR 2 0.0027 0.0024 0.0037 0 0 0\n",
       {7.7160, 8.6638, 10.8118, 90, 90, 90},
       {" alpha =  90.000         beta =  90.000         gamma =  90.000"}},
  };
  const std::string published = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder folder;
    std::string res = published;
    if (!c.cards.empty()) {
      const std::size_t from = res.find("CELL"), to = res.find("LATT");
      res.replace(from, to - from, c.cards);
    }
    const auto file = folder.write("sucrose.res", res);
    int mode = 2;
    load_shelx_model(mode, ShelxFiles{{}, file, {}});
    ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0);
    StructureModel m = STRUCTURE_MODEL;
    convert_to_gx(m, true);
    Settings s;
    s.local_geometry = 1;
    const RunFiles files{folder.path() / "geom.lst", folder.path() / "sucrose.tb", folder.path() / "tables.lst"};
    std::string error;
    ASSERT_TRUE(run_geom(
        s, m, files, nullptr, [](const std::string&) {}, error))
        << error;
    const std::string listing = syskit::read_whole_file(files.listing);
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = listing.find("\n" + line + "\n", at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << listing.substr(0, 800);
      if (at == std::string::npos) break;
    }
    const gemmi::UnitCell cell(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
    std::string matrix = " Orthogonalisation matrix for Cartesian system defined by A and B*\n";
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) {
        char field[32];
        const double v = cell.orth.mat[r][k];
        std::snprintf(field, sizeof field, "%12.5f", std::fabs(v) < 5e-6 ? 0.0 : v);
        matrix += field;
      }
      matrix += "\n";
    }
    EXPECT_NE(listing.find(matrix), std::string::npos) << matrix << "\n" << listing.substr(0, 800);
  }
}

TEST(GeomNames, TypedNamesTakeTheBracketFormOfTheModel) {
  EXPECT_EQ(bracket_name("c12"), "C(12)");
  EXPECT_EQ(bracket_name("C(12)"), "C(12)");
  EXPECT_EQ(bracket_name("CL1"), "CL(1)");
  EXPECT_EQ(bracket_name("o1a"), "O(1A)");
}

}  // namespace
}  // namespace orvex::geom
