// The traces that print levels 2 and 3 add to the listing, each command at the level that prints them on a
// published structure: the matrix classes and the particular solutions of %seminvariants (sucrose, P21),
// the symmetry-equivalent decompositions of the quartets of %invariants (p21c, P21/c, whose screw axis and
// glide plane make absent and special cross vectors), and the old and new lists of the recycling of
// %fourier (sucrose, from its published atoms). The steps that eliminate operators from the matrix classes
// need a group above the orthorhombic family, and the quartets' internal check cannot be reached from any
// input: both are tested on their own.
#include <gtest/gtest.h>

#include <regex>

#include "job_helpers.hpp"
#include "orvex_test/structure_match.hpp"
#include "wkob92/data.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/invariants.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/quartets.hpp"
#include "wkob92/seminv_algebra.hpp"
#include "wkob92/seminv_estimate.hpp"
#include "wkob92/structure_file.hpp"
#include "wkob92/symbols.hpp"

namespace {

using Content = std::vector<std::pair<const char*, int>>;
const Content sucrose{{"c", 24}, {"h", 44}, {"o", 22}};
const Content p21c{{"c", 136}, {"h", 96}, {"o", 16}, {"f", 144}, {"al", 4}, {"ga", 4}};

std::pair<int, std::string> run_commands(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp,
                 {{wkob92::cmd_data, wkob92::DATAKOB},
                  {wkob92::cmd_normal, wkob92::NORMAL},
                  {wkob92::cmd_seminvariants, wkob92::SEMINV},
                  {wkob92::cmd_invariants, wkob92::INVAR},
                  {wkob92::cmd_fourier, wkob92::FOURIE}});
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PrintLevelTraces, SeminvariantsShowTheMatrixClassesAndTheParticularSolutions) {
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    orvex_test::TempFolder tmp;
    const auto [status, listing] =
        run_commands(published_data_commands("sucrose", "p 21", sucrose) + "%normal\n%seminvariants\nprin " +
                         std::to_string(level) + "\n%end\n",
                     tmp);
    ASSERT_EQ(status, 0) << listing;
    // P21 has one operator besides the identity, its own class.
    EXPECT_EQ(
        count(listing, "  kk     w o r k i n g     t a b l e\n==kk" + std::string(43, '=') + "\n  kk\n  kk       2\n"),
        level > 1 ? 1u : 0u);
    EXPECT_EQ(count(listing, "..... therefore we get  1 different classes\n"), level > 1 ? 1u : 0u);
    // Level 3: each first-rank seminvariant of the first 350 reflections with the congruence of the 2-fold
    // axis along b, the particular solution x and the homogeneous part.
    const std::regex solution(R"( +\d+\)( +-?\d+){3} - mat\.  2 \(h,k,l\) congruent to 0 mod\. \(2,0,2\) h = \()");
    const bool traced = std::regex_search(listing, solution);
    EXPECT_EQ(traced, level > 2) << listing.substr(0, 4000);
    if (level > 2) {
      EXPECT_NE(listing.find(" x = ("), std::string::npos);
    }
  }
}

TEST(PrintLevelTraces, TheClassesOfATetragonalGroupListTheEliminatedOperators) {
  const auto group = wkob92::INSYM("p 4/m m m", std::nullopt);
  ASSERT_TRUE(group);
  for (const int level : {2, 3}) {
    std::string trace;
    const auto algebra = wkob92::build_seminvariant_algebra(*group, level, &trace);
    EXPECT_NE(trace.find("  kk     w o r k i n g     t a b l e"), std::string::npos);
    EXPECT_NE(trace.find(" different classes"), std::string::npos);
    const bool steps = level > 2;
    EXPECT_EQ(trace.find("centrosimmetric space group\n") != std::string::npos, steps) << trace;
    EXPECT_EQ(trace.find("matrix # 1 has been eliminated being the unitary one\n") != std::string::npos, steps);
    // Operator 9 of 16 is -1.
    EXPECT_EQ(trace.find("matrix number  9  is equal to  -i   \n") != std::string::npos, steps) << trace;
    // The 4-fold axis (operator 3 or 4 of the list) and its inverse never open two classes.
    EXPECT_EQ(
        std::regex_search(
            trace, std::regex("matrix # [ \\d]\\d has been eliminated being the inverse of matrix # [ \\d]\\d\n")),
        steps)
        << trace;
    EXPECT_EQ(
        std::regex_search(
            trace,
            std::regex("matrix # [ \\d]\\d has been eliminated being equivalent to matrix # [ \\d]\\d  j=[ \\d]\\d\n")),
        steps)
        << trace;
    // The table has as many columns as classes.
    const std::smatch m = [&] {
      std::smatch s;
      std::regex_search(trace, s, std::regex("therefore we get ([ \\d]\\d) different classes"));
      return s;
    }();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(std::stoi(m[1].str()), static_cast<int>(algebra.classes.size()));
  }
}

TEST(PrintLevelTraces, QuartetsTraceTheirEquivalentDecompositions) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE(level);
    orvex_test::TempFolder tmp;
    const auto [status, listing] = run_commands(published_data_commands("p21c", "p 21/c", p21c) +
                                                    "%normal\n%invariants\nprin " + std::to_string(level) + "\n%end\n",
                                                tmp);
    ASSERT_EQ(status, 0) << listing.substr(0, 3000);
    const bool decomposed = listing.find(" sume=") != std::string::npos;
    EXPECT_EQ(decomposed, level >= 2);
    // A decomposition whose cross vector is rejected rejects the quartet.
    EXPECT_EQ(listing.find("quart. rejected  iedeb= -1\n") != std::string::npos, level >= 2);
    if (level >= 2) {
      // The decomposition's own line: the four main terms, the three cross vectors with E, the count.
      EXPECT_TRUE(std::regex_search(
          listing, std::regex(R"(\n  (( *-?\d+){3} {5}){4}   (( *-?\d+){3} *\d+\.\d\d[ *]){3} *\d+\n sume=)")));
      EXPECT_TRUE(std::regex_search(
          listing, std::regex(R"( sume= *-?\d\.\d\dE[+-]\d\dsumeps= *-?\d\.\d\dE[+-]\d\d sumcos= .* cos= .* sin= )")));
    }
  }
}

TEST(PrintLevelTraces, AQuartetQualityOfZeroStopsTheProgram) {
  EXPECT_EQ(wkob92::quartet_quality(0, 0, 0), 6);
  EXPECT_EQ(wkob92::quartet_quality(1, 0, 0), 3);
  EXPECT_EQ(wkob92::quartet_quality(0, 0, 2), 4);
  try {
    wkob92::quartet_quality(1, 1, 1);
    ADD_FAILURE() << "no stop";
  } catch (const wkob92::StructureFileError& e) {
    EXPECT_EQ(std::string(e.what()), "**** subroutine negq ****\n**** programming  error ****\n kob ends in error");
  }
}

TEST(PrintLevelTraces, RecyclingListsTheOldAndTheNewAtomsAtLevelThree) {
  for (const int level : {2, 3}) {
    SCOPED_TRACE(level);
    orvex_test::TempFolder tmp;
    {
      const auto [status, listing] =
          run_commands(published_data_commands("sucrose", "p 21", sucrose) + "%normal\n%end\n", tmp);
      ASSERT_EQ(status, 0) << listing;
    }
    {
      // The published atoms as the list the recycling starts from.
      wkob92::StructureFile file;
      open_existing(file, tmp / "sucrose.bin");
      const auto species = wkob92::YFL03(file.SLDL(3));
      const auto model = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
      wkob92::AtomSet set;
      for (const auto& a : model.atoms) {
        wkob92::Atom atom;
        const int z = static_cast<int>(std::lround(a.weight / a.occupancy));
        for (std::size_t k = 0; k < species.size(); ++k)
          if (species[k].atomic_number == z) atom.species = static_cast<int>(k) + 1;
        atom.serial = static_cast<int>(set.atoms.size()) + 1;
        atom.xyz = {static_cast<float>(a.x[0]), static_cast<float>(a.x[1]), static_cast<float>(a.x[2])};
        atom.occupancy = 100.0f;
        atom.weight = 1.0f;
        set.atoms.push_back(atom);
      }
      set.phase_set = 1;
      wkob92::FRM15(file, set);
    }
    const auto [status, listing] =
        run_commands("%structure sucrose\n%fourier\nrec -6\nprin " + std::to_string(level) + "\n%end\n", tmp);
    ASSERT_EQ(status, 0) << listing;
    const bool lists = level >= 3;
    EXPECT_EQ(listing.find(" vecchia lista \n") != std::string::npos, lists);
    EXPECT_EQ(listing.find(" nuova lista \n") != std::string::npos, lists);
    if (lists) {
      // The old list, one line per saved atom: species, position, height, x, y, z.
      EXPECT_TRUE(std::regex_search(
          listing, std::regex(R"( vecchia lista \n  [A-Za-z][A-Za-z ] +1 +\d+\.\d( +-?\d+\.\d{3}){3}\n)")))
          << listing.substr(listing.find(" vecchia lista "), 400);
      // Every labelled peak with the saved atom it took: two blocks of four numbers.
      EXPECT_TRUE(std::regex_search(
          listing,
          std::regex(
              R"(\n  [A-Za-z][A-Za-z ] *\d+( +-?\d+\.\d{3}){4} {10}[A-Za-z][A-Za-z ] *\d+( +-?\d+\.\d{3}){4}\n)")));
    }
  }
}

}  // namespace
