// A project whose reflections are computed from a model in a known space group (tools/computed_data), taken
// through the program's own path: the E statistics first when asked, then the assignment job with the
// control panel and the confirmation as they open (the crystal system the panel proposes for the cell, the
// default cut-offs).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "assign_cases.hpp"
#include "computed_data.hpp"
#include "assign_project_fixture.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/symmetry/assign.hpp"
#include "xtalmath/text.hpp"

namespace orvex::assign_test {

class AssignComputed : public AssignProject {
 protected:
  // The group the program chooses for data of `model`, with the listing of the run in `text`. With
  // `stated_primitive` the instruction file says LATT -1 for a centred lattice, as integration in a primitive
  // cell of the centred one's axes hands it over (the reflections its centring forbids in the file, I about 0).
  std::string assign(const computed_data::RandomModel& model, bool estats_first, std::string& text,
                     bool stated_primitive = false) {
    const std::string name = "computed";
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    computed_data::write_instructions(folder_ / (name + ".ins"), model);
    if (stated_primitive) {
      const fs::path ins = folder_ / (name + ".ins");
      const std::vector<std::string> lines = lines_of(ins);
      std::ofstream out(ins);
      for (const std::string& line : lines) out << (line.starts_with("LATT") ? "LATT -1" : line) << '\n';
    }
    const computed_data::Data d = computed_data::compute(model);
    EXPECT_NEAR(d.mean_isigma, model.mean_isigma, 0.1 * model.mean_isigma) << model.group;
    computed_data::write_hkl(folder_ / (name + ".hkl"), d);
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
    FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
    if (estats_first) {
      int ierr = 1;
      ESTATS(1, ierr);
      EXPECT_EQ(ierr, 0) << model.group;
    }
    run_assignment_job({});
    text = joined(listing());
    return std::string(xtalmath::trim(CRYSTAL_INFO.space_group));
  }

  // Every case of `cases` at both strengths, with and without the E statistics first: the group chosen
  // must be the model's.
  void expect_right_groups(std::initializer_list<computed_data::Case> cases, unsigned seed) {
    for (const computed_data::Case& c : cases)
      for (double strength : {computed_data::ordinary_strength, computed_data::weak_strength})
        for (bool estats : {true, false}) {
          std::string text;
          const std::string chosen = assign(computed_data::model_of(c, strength, seed), estats, text);
          EXPECT_TRUE(computed_data::right_group(c, chosen))
              << c.group << " at mean I/sigma " << strength << (estats ? " after" : " without")
              << " the E statistics: " << chosen << "\n"
              << text;
        }
  }
};

}  // namespace orvex::assign_test
