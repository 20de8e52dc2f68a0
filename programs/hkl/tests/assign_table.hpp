// hkl on data computed from a model in a known space group (tools/computed_data): the instruction and
// reflection files written into a scratch folder and one whole run of every step, without windows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "assign_cases.hpp"
#include "computed_data.hpp"
#include "hkl/analysis.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace hkl::assign_table {

// The group hkl selects for the data of the case at a strength; the listing in `listing`.
inline std::string selected_group(const computed_data::Case& c, double strength, unsigned seed, std::string& listing) {
  orvex_test::TempFolder dir("hkl-table");
  const computed_data::RandomModel m = computed_data::model_of(c, strength, seed);
  computed_data::write_instructions(dir.path() / "computed.ins", m);
  computed_data::write_hkl(dir.path() / "computed.hkl", computed_data::compute(m));
  CommandLine command;
  command.reflections = "computed.hkl";
  command.instructions = "computed.ins";
  command.steps = {false, true, true, true, true};
  const RunOutcome out = run_hkl(command, dir.path(), RunWindows{});
  EXPECT_EQ(out.end, RunEnd::finished) << c.group;
  listing = orvex_test::read_file(dir.path() / "hkl.lst");
  return out.selected;
}

inline void expect_right_groups(std::initializer_list<computed_data::Case> cases, unsigned seed) {
  for (const computed_data::Case& c : cases)
    for (double strength : {computed_data::ordinary_strength, computed_data::weak_strength}) {
      std::string listing;
      const std::string chosen = selected_group(c, strength, seed, listing);
      EXPECT_TRUE(computed_data::right_group(c, chosen))
          << c.group << " at mean I/sigma " << strength << ": " << chosen << "\n"
          << listing;
    }
}

}  // namespace hkl::assign_table
