// Data > "HKL STATS" from the menu: the question of the data type, then the reflection statistics.
#pragma once

namespace orvex {

// GETHKLDATATYPE: 3 when the data are F, 4 when F-squared (from the HKLF card of the project's
// instruction file, else asked in "Select HKL DataType"), 0 when not known or cancelled.
int GETHKLDATATYPE();

// HKLSTATS: Data > "HKL STATS" on the current reflection file.
void HKLSTATS();

}  // namespace orvex
