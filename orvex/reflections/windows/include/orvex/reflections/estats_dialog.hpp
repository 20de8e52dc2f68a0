// The crystal-data dialog of the E statistics, asked when the project has no instruction file.
#pragma once

#include <array>
#include <string>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

// DISPLAYESTATSDATABOX: the dialog "Unit Cell and Crystal Data". 2 for OK, 3 for Cancel or a closed window;
// the edited values come back in every case. Its "&Estimate Z" button puts estimate_z() into the Z field.
int DISPLAYESTATSDATABOX(xtalmath::UnitCell& cell, std::array<double, 6>& su, std::string& formula, int& z);

}  // namespace orvex
