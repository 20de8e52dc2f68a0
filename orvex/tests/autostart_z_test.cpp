// The main job headless through the driver script on published crystals whose ZERR and UNIT cards both give
// half the formula units the cell holds (alert in P -1 at Z 1, p21c in P 21/c at Z 2): cards that agree on a
// Z the group holds, in a cell whose volume per atom (37 and 30 A^3) is that of a loose crystal. The fit
// tells: the run must end solved at the doubled Z, its result file, instruction file and struct.cif stating
// it, the files of the cards' Z kept numbered, and its atoms on the published ones (the tests' own matcher,
// origin and hand allowed). The same crystal at its right Z is left as it is.
#include "autostart_wavelength_fixture.hpp"

#include <gemmi/symmetry.hpp>

namespace {

using namespace orvex32_test;

// The fields of the first card of that name in a SHELX file, the name left out; empty without one.
std::vector<std::string> card_fields(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key != name) continue;
    std::vector<std::string> fields;
    for (std::string w; ls >> w;) fields.push_back(w);
    return fields;
  }
  return {};
}

// The Z of a SHELX file's ZERR card, and its UNIT card's numbers.
int zerr_z(const std::string& text) {
  return static_cast<int>(std::lround(std::stod(card_fields(text, "ZERR").at(0))));
}
std::vector<int> unit_numbers(const std::string& text) {
  std::vector<int> n;
  for (const std::string& f : card_fields(text, "UNIT")) n.push_back(std::stoi(f));
  return n;
}

// The cell contents of a SHELX file: each element of its SFAC card (upper case) with its count on the UNIT card.
std::map<std::string, int> cell_contents(const std::string& text) {
  const std::vector<std::string> elements = card_fields(text, "SFAC");
  const std::vector<int> units = unit_numbers(text);
  std::map<std::string, int> contents;
  for (std::size_t k = 0; k < elements.size() && k < units.size(); ++k) {
    std::string e = elements[k];
    for (char& ch : e) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    contents[e] = units[k];
  }
  return contents;
}

// _cell_formula_units_Z of a CIF; -1 without it.
int cif_z(const std::string& text) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(R"(_cell_formula_units_Z\s+(\d+))")) ? std::stoi(m[1]) : -1;
}

class AutostartZ : public AutostartProjects {
 protected:
  // The published crystal as a project whose ZERR and UNIT cards give Z divided by `divide` (1: as published).
  fs::path project(const std::string& name, int divide) {
    const fs::path folder = root_ / (name + "-over-" + std::to_string(divide));
    fs::rename(published(name, "0.71073"), folder);
    const fs::path ins = folder / (name + ".ins");
    std::istringstream in(read_file(ins));
    std::string text;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("ZERR", 0) == 0) {
        std::vector<std::string> f = card_fields(line, "ZERR");
        line = "ZERR " + std::to_string(static_cast<int>(std::stod(f[0])) / divide);
        for (std::size_t k = 1; k < f.size(); ++k) line += " " + f[k];
      } else if (line.rfind("UNIT", 0) == 0) {
        const std::vector<int> units = unit_numbers(line);
        line = "UNIT";
        for (const int n : units) line += " " + std::to_string(n / divide);
      }
      text += line + "\n";
    }
    write(ins, text);
    return folder;
  }
};

struct ZCase {
  const char* name;
  int divide;  // the cards' Z is the published one over this
  int z;       // the published Z
  int least;   // at least this many of the result's named atoms on published atoms
};

TEST_F(AutostartZ, CardsThatGiveHalfTheFormulaUnitsAreMendedByTheFitAndTheRightZIsLeftAlone) {
  const ZCase cases[] = {
      {"alert", 2, 2, 21},  // 23 atoms
      {"p21c", 2, 4, 66},   // 76 atoms
      {"alert", 1, 2, 21},
  };
  for (const ZCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at Z/" + std::to_string(c.divide));
    const fs::path published_res = orvex_test::structure_file(c.name, "res");
    const std::string published_text = read_file(published_res);
    ASSERT_EQ(zerr_z(published_text), c.z);
    const fs::path folder = project(c.name, c.divide);
    const std::string given = read_file(folder / (std::string(c.name) + ".ins"));
    ASSERT_EQ(zerr_z(given), c.z / c.divide);
    ASSERT_EQ(run_script(folder, c.name), 0) << output_;
    const std::string log = read_file(folder / "orvex.log");
    const fs::path res = folder / (std::string(c.name) + ".res");

    // The result stands in the published group, at the published Z, with the published cell contents.
    const orvex::match_test::Structure truth = orvex::match_test::read_res(published_res);
    const orvex::match_test::Structure result = orvex::match_test::read_res(res);
    const gemmi::SpaceGroup* found = gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(result.ops));
    const gemmi::SpaceGroup* expected = gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(truth.ops));
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(found, nullptr) << read_file(res);
    EXPECT_EQ(found->number, expected->number) << found->hm << "\n" << log;
    const std::string result_text = read_file(res);
    const std::string ins_text = read_file(folder / (std::string(c.name) + ".ins"));
    for (const std::string* text : {&result_text, &ins_text}) {
      EXPECT_EQ(zerr_z(*text), c.z) << log;
      EXPECT_EQ(cell_contents(*text), cell_contents(published_text)) << log;
    }
    EXPECT_EQ(cif_z(read_file(folder / "struct.cif")), c.z) << log;

    // Its named atoms lie on published atoms, and the R1 said is that of the file written.
    const std::vector<NamedSite> sites = named_sites(res);
    const int on_true = sites_on_true_atoms(truth, sites);
    const int named = static_cast<int>(sites.size());
    const ResultLine line = result_line(log);
    std::printf("%s at Z %d of the cards: %s, %d of %d named sites on published atoms; %s\n", c.name, c.z / c.divide,
                found->hm, on_true, named, line.line.c_str());
    EXPECT_NE(line.line.find("atoms found"), std::string::npos) << log;
    EXPECT_LE(named - on_true, 2) << log;
    EXPECT_GE(on_true, c.least) << log;
    EXPECT_NEAR(said_r1(log), independent_r1(res, folder / (std::string(c.name) + ".hkl")), 0.02) << log;

    const bool solved_again =
        log.find("the structure is solved again at Z = " + std::to_string(c.z)) != std::string::npos;
    const std::string at_cards = std::string(c.name) + "-z" + std::to_string(c.z / c.divide);
    if (c.divide == 1) {
      // The right Z: no second solution, no file of another Z.
      EXPECT_FALSE(solved_again) << log;
      EXPECT_FALSE(fs::exists(folder / (at_cards + ".res")));
      continue;
    }
    EXPECT_TRUE(solved_again) << log;
    EXPECT_NE(log.find("Kept: the solution at Z = " + std::to_string(c.z)), std::string::npos) << log;
    // The result at the cards' Z stays beside the one kept, and the cards of that Z in numbered copies.
    EXPECT_TRUE(fs::exists(folder / (at_cards + ".res"))) << log;
    bool ins_kept = false, cif_kept = false;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string file = e.path().filename().string();
      const std::string text = read_file(e.path());
      if (std::regex_match(file, std::regex(std::string(c.name) + R"(\d{3}\.ins)")) && zerr_z(text) == c.z / c.divide &&
          cell_contents(text) == cell_contents(given))
        ins_kept = true;
      if (std::regex_match(file, std::regex(R"(struct\d{3}\.cif)")) && cif_z(text) == c.z / c.divide) cif_kept = true;
    }
    EXPECT_TRUE(ins_kept) << log;
    EXPECT_TRUE(cif_kept) << log;
  }
}

// Twenty light atoms of a molecule in P 21/c at Z 4 in a cell of 39 A^3 an atom, where the volume would hold
// Z = 8: a loose crystal keeps the Z of its cards. At 0.9 A it solves there, and no second solution is tried;
// at 2.5 A it does not, nor at Z = 8, where the data confirm fewer atoms than the 20 sites of Z = 4: the
// files go back to Z = 4, the result at Z = 8 kept beside.
TEST_F(AutostartZ, ALooseCrystalKeepsTheZOfItsCards) {
  computed_data::RandomModel r;
  r.group = "P 1 21/c 1";
  r.cell = computed_data::UnitCell(12.0, 16.0, 16.5, 90, 100, 90);
  r.atoms = 20;
  r.seed = 3;
  r.bonded = true;
  const computed_data::Model m = computed_data::random_model(r);
  for (const double d_min : {0.9, 2.5}) {
    const std::string name = d_min < 1 ? "loose" : "looselow";
    SCOPED_TRACE(name);
    const fs::path folder = root_ / name;
    const computed_data::Files files = computed_data::make_files(m, d_min, "TREF");
    write(folder / (name + ".ins"), files.ins);
    write(folder / (name + ".hkl"), files.hkl);
    write(folder / "true.res", files.res);
    write(folder / "struct.cif", computed_data::crystal_data_cif(name, computed_data::formula_sum(m)));
    ASSERT_EQ(zerr_z(files.ins), 4);
    ASSERT_EQ(run_script(folder, name), 0) << output_;
    const std::string log = read_file(folder / "orvex.log");
    EXPECT_NE(log.find("the volume would hold Z = 8"), std::string::npos) << log;
    const std::string res = read_file(folder / (name + ".res"));
    EXPECT_EQ(zerr_z(res), 4) << log;
    EXPECT_EQ(cell_contents(res), cell_contents(files.ins)) << log;
    EXPECT_EQ(cell_contents(read_file(folder / (name + ".ins"))), cell_contents(files.ins)) << log;
    EXPECT_EQ(cif_z(read_file(folder / "struct.cif")), 4) << log;
    EXPECT_FALSE(fs::exists(folder / (name + "-z4.res"))) << log;
    const bool solved_again = log.find("solved again at Z = 8") != std::string::npos;
    if (d_min > 1) {
      EXPECT_TRUE(solved_again) << log;
      EXPECT_NE(log.find("the result at Z = 4 stays the project's, and so do its cards"), std::string::npos) << log;
      EXPECT_TRUE(fs::exists(folder / (name + "-z8.res"))) << log;
      continue;
    }
    EXPECT_FALSE(solved_again) << log;
    const std::vector<NamedSite> sites = named_sites(folder / (name + ".res"));
    const int on_true = sites_on_true_atoms(orvex::match_test::read_res(folder / "true.res"), sites);
    std::printf("%s: %d of %d named sites on true atoms; %s\n", name.c_str(), on_true, static_cast<int>(sites.size()),
                result_line(log).line.c_str());
    EXPECT_GE(on_true, 18) << log;
    EXPECT_LE(static_cast<int>(sites.size()) - on_true, 1) << log;
  }
}

}  // namespace
