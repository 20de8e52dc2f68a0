// hkl on data computed from a model in a known space group (tools/assign_data): the instruction and
// reflection files written into a scratch folder and one whole run of every step, without windows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "assign_cases.hpp"
#include "assign_data.hpp"
#include "hkl/analysis.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace hkl::assign_table {

// The group hkl selects for the data of the case at a strength; the listing in `listing`.
inline std::string selected_group(const assign_data::Case& c, double strength, unsigned seed, std::string& listing) {
  orvex_test::TempFolder dir("hkl-table");
  const assign_data::Model m = assign_data::model_of(c, strength, seed);
  assign_data::write_instructions(dir.path() / "computed.ins", m);
  assign_data::write_hkl(dir.path() / "computed.hkl", assign_data::compute(m));
  CommandLine command;
  command.reflections = "computed.hkl";
  command.instructions = "computed.ins";
  command.steps = {false, true, true, true, true};
  const RunOutcome out = run_hkl(command, dir.path(), RunWindows{});
  EXPECT_EQ(out.end, RunEnd::finished) << c.group;
  listing = orvex_test::read_file(dir.path() / "hkl.lst");
  return out.selected;
}

inline void expect_right_groups(std::initializer_list<assign_data::Case> cases, unsigned seed) {
  for (const assign_data::Case& c : cases)
    for (double strength : {assign_data::ordinary_strength, assign_data::weak_strength}) {
      std::string listing;
      const std::string chosen = selected_group(c, strength, seed, listing);
      EXPECT_TRUE(assign_data::right_group(c, chosen))
          << c.group << " at mean I/sigma " << strength << ": " << chosen << "\n"
          << listing;
    }
}

}  // namespace hkl::assign_table
