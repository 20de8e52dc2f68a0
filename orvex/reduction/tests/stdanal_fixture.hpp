// Generated CAD4 collections put through the XCAD4 reduction, for the tests of the standards analysis.
#pragma once

#include <string>

#include "orvex/reduction/xcad4.hpp"
#include "reduction_fixture.hpp"

namespace reduction_test {

inline orvex::xcad4::Result reduced(const cad4_data::Cad4File& file) {
  orvex::xcad4::Context context;
  context.interactive = false;
  context.structure_name = "sucrose";
  context.date = "2026-01-01";
  return orvex::xcad4::reduce(read_text(file.text), orvex::xcad4::Options{}, context);
}

// The standards file XCAD4 makes of the collection.
inline std::string reduced_standards(const cad4_data::Cad4File& file) { return reduced(file).st; }

}  // namespace reduction_test
