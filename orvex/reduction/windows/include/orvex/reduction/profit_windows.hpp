// PROFIT from the Data menu: the options panel, then the run with its lines in the job output window.
#pragma once

#include <string>

#include "orvex/reduction/profit.hpp"

namespace orvex {

// The "PROFIT Options" panel. Returns 1 for OK (the options and the output name set), 2 for Cancel. The tube
// of the wavelengths the data file states stands chosen; kept, it takes the file's wavelengths (an empty
// radiation in the options).
int DISPLAYPROFITBOX(profit::ProfitOptions& options, std::string& output_name, const std::string& data_name,
                     const profit::StatedWavelengths& stated = {});

// The job: the project's .dat file, else its .p4t file, reduced with the options of the panel into the
// chosen reflection file, "profit.lst" and dreduc.cif.
void RUN_WPROFIT();

}  // namespace orvex
