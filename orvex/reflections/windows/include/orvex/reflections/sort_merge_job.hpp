// Data > HKL EDIT > "Sort and Merge" from the menu: the control panel, then the merge job.
#pragma once

namespace orvex {

// DISPLAYSORTMERGEBOX: the "SORT-MERGE Control Panel", opened with the OMIT factor 3, every option off and
// Laue class `laue` selected. 1 for OK, 2 for Cancel or a closed window; the values come back in every case.
int DISPLAYSORTMERGEBOX(float& factor, int& batch_scales, int& omit_unobserved, int& laue, int& list_all, int& prompt);

// RUN_SORT: Data > HKL EDIT > "Sort and Merge" on the current reflection file.
void RUN_SORT();

}  // namespace orvex
