// "N of M atoms found" counts the atoms that stand on atoms: on a crystal computed from a model with its
// phosphorus and oxygen atoms on a three-fold axis (tris(4-chlorophenyl)phosphine oxide in P 31c and in
// P -3, tools/computed_data), the E-maps place peaks on the axes and between the atoms that the peak
// heights name by an element. The count of the result line must be that of the result's named atoms that
// stand on true atoms, by the tests' own matcher; the others stay peaks of the result file.
#include "autostart_wavelength_fixture.hpp"

namespace {

using namespace orvex32_test;

using AutostartCount = AutostartProjects;

struct Trigonal {
  const char* name;
  const char* group;
};

TEST_F(AutostartCount, TheAtomsFoundAreTheNamedAtomsOnTrueAtoms) {
  const Trigonal cases[] = {{"axis-p31c", "P 3 1 c"}, {"axis-p-3", "P -3"}};
  for (const Trigonal& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder =
        computed(c.name, computed_data::tris_chlorophenyl_phosphine_oxide(c.group, {14, 14, 11, 90, 90, 120}, 1),
                 "C18 H12 Cl3 O P");
    ASSERT_EQ(run_script(folder, c.name), 0) << output_;
    const std::string log = read_file(folder / "orvex.log");
    const ResultLine line = result_line(log);
    ASSERT_GE(line.found, 0) << log;
    const std::vector<NamedSite> sites = named_sites(folder / (std::string(c.name) + ".res"));
    EXPECT_EQ(line.found, static_cast<int>(sites.size())) << line.line;
    const orvex::match_test::Structure truth = orvex::match_test::read_res(folder / "true.res");
    // The true structure is the model's P, O, six C and Cl of the asymmetric unit, whatever the UNIT card
    // (2 2 36 6 24) of its result file looks like.
    ASSERT_EQ(truth.atoms.size(), 9u) << read_file(folder / "true.res");
    EXPECT_EQ(sites_on_true_atoms(truth, sites), line.found)
        << log << read_file(folder / (std::string(c.name) + ".res"));
    // The peaks that stand where no atom does are said, and named Q in the result file.
    EXPECT_NE(log.find("--->>> Not counted as atoms: "), std::string::npos) << log;
  }
}

// Long wavelengths (1.80 and 1.85 A), with the reflections to lambda / 2 and to lambda itself: with 114
// observed reflections to 8 to 16 atoms the E-maps give peak sets mostly off the molecule that, moved to the
// tops of their peaks, fit the data far better than the same atoms where they fell at random. Whatever the run
// keeps, the count said is that of the named atoms on true atoms, and a result whose named atoms stand mostly
// off the structure is never told as found.
struct LongWavelength {
  double wavelength, d_min;
};

TEST_F(AutostartCount, AtLongWavelengthsOnlyAtomsOnTheStructureAreFound) {
  const LongWavelength cases[] = {{1.80, 0.90}, {1.85, 0.925}, {1.80, 1.80}, {1.85, 1.85}};
  for (const LongWavelength& c : cases) {
    const std::string name = "axis-p31c-" + std::to_string(static_cast<int>(std::lround(c.wavelength * 100))) + "-" +
                             std::to_string(static_cast<int>(std::lround(c.d_min * 100)));
    SCOPED_TRACE(name);
    computed_data::Model model =
        computed_data::tris_chlorophenyl_phosphine_oxide("P 3 1 c", {14, 14, 11, 90, 90, 120}, 1);
    model.wavelength = c.wavelength;
    const fs::path folder = computed(name, model, "C18 H12 Cl3 O P", c.d_min);
    ASSERT_EQ(run_script(folder, name), 0) << output_;
    const std::string log = read_file(folder / "orvex.log");
    const ResultLine line = result_line(log);
    ASSERT_FALSE(line.line.empty()) << log;
    const std::vector<NamedSite> sites = named_sites(folder / (name + ".res"));
    const orvex::match_test::Structure truth = orvex::match_test::read_res(folder / "true.res");
    const int on_true = sites_on_true_atoms(truth, sites);
    const int named = static_cast<int>(sites.size());
    std::printf("%s: %d of %d named sites on true atoms; %s\n", name.c_str(), on_true, named,
                line.line.substr(line.line.find(".lst: ") + 6).c_str());
    if (line.line.find(" atoms found") != std::string::npos) {
      EXPECT_EQ(line.found, named) << line.line;
      EXPECT_EQ(on_true, line.found) << log << read_file(folder / (name + ".res"));
      EXPECT_GE(2 * on_true, named) << line.line;
    } else {
      EXPECT_NE(line.line.find("no convincing solution"), std::string::npos) << line.line;
      EXPECT_EQ(log.find("--->>> The atoms account for the data"), std::string::npos) << log;
    }
  }
}

}  // namespace
