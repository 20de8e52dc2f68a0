// Data > HKL EDIT > "Sort and Merge": the control panel and the job around the merge.
#include "orvex/reflections/sort_merge_job.hpp"

#include <array>
#include <span>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/symmetry/laue.hpp"
#include "winkit/menus.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// Returns 1 when the panel closes with OK and 2 for anything else. The factor and the four flags
// are reset here, so what the caller put in them is lost; only laue carries a starting value in.
// The edited values are copied out on a cancel too, so the caller has to test the result before
// using them.
int DISPLAYSORTMERGEBOX(float& factor, int& batch_scales, int& omit_unobserved, int& laue, int& list_all, int& prompt) {
  using namespace dlgkit;
  factor = 3.0f;
  batch_scales = omit_unobserved = list_all = prompt = 0;
  // The window binds these; they live until it has closed.
  double edit_factor = 3.0;
  std::array<int, 4> flags{0, 0, 0, 0};
  std::array<std::string, laue_class_count> items;
  // The class table is read from entry 1 upwards while items counts from 0. The list's selection
  // counts from 1 as well, so a selected row number is the Laue class number itself and needs no
  // shift.
  for (int k = 1; k <= laue_class_count; ++k)
    items[static_cast<std::size_t>(k - 1)] = std::string(LAUE_CLASS_TABLE[static_cast<std::size_t>(k)]);
  int item_count = laue_class_count;
  // A class outside 1 to laue_class_count would point at no row, so the list then opens on the
  // first one.
  int selection = laue >= 1 && laue <= laue_class_count ? laue : 1;

  OVXOPENDIALOGBOXW("SORT-MERGE Control Panel");
  OVXOPENBOXW("invisible", "");
  OVXOPENBOXW("named", "Options");
  OVXCHECKBOXW("Apply separate batch scales", flags[0]);
  OVXNEWLINEW();
  OVXCHECKBOXW("Omit unobserved reflections", flags[1]);
  OVXNEWLINEW();
  OVXCHECKBOXW("List all equivalents", flags[2]);
  OVXNEWLINEW();
  OVXCHECKBOXW("Prompt for output reflection filename", flags[3]);
  OVXNEWLINEW();
  OVXEDITREALEXW(edit_factor, 4, 0.1, 0.0, 1000.0);
  OVXSPACEW();
  OVXWRITESTRINGW(std::string_view("OMIT factor on I/sig(I)"), 20, 0);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXOPENBOXW("named", "Laue Class");
  OVXCENTERW();
  OVXLISTBOXEXW(10, 5, std::span<std::string>(items), item_count, selection, [] { return winkit::LBSELECT(); });
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);

  factor = static_cast<float>(edit_factor);
  batch_scales = flags[0];
  omit_unobserved = flags[1];
  list_all = flags[2];
  prompt = flags[3];
  // A selection outside the list leaves laue as the caller passed it.
  if (selection >= 1 && selection <= laue_class_count) laue = selection;
  return result == 1 ? 1 : 2;
}

// Once the job is started, each way out passes through exactly one OVXENDJOB: with 1 when the file
// check fails, no reflection file is set or the panel is cancelled, otherwise with the value the
// merge returns. A new early return needs its own OVXENDJOB.
void RUN_SORT() {
  SortMergeChoices choices = sort_merge_defaults();
  OVXSTARTJOB("SORT-MERGE - Sort and Merge HKL Reflection File", 0);
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  // The file that is sorted is the one that gets the merged data: remembered now, whatever the
  // listing by Laue class or a file choice does to the current reflection file later.
  const std::string sorted_file = FILE_NAME_TABLE[file_slot::current_reflection_file];
  if (xtalmath::is_blank(sorted_file)) {
    OVXENDJOB(1);
    return;
  }
  int list_all = 0, prompt = 0;
  // A reference, so the panel writes straight into choices. Since the panel resets the factor and
  // the flags itself, the Laue class is the one default from sort_merge_defaults that it shows.
  SortMergeOptions& options = choices.options;
  if (DISPLAYSORTMERGEBOX(options.factor, options.batch_scales, options.omit_unobserved, choices.laue, list_all,
                          prompt) == 2) {
    OVXENDJOB(1);
    return;
  }
  choices.list_all = list_all != 0;
  choices.prompt = prompt != 0;
  OVXENDJOB(sort_merge_job(sorted_file, choices, GET_OUTPUTFILE));
}

}  // namespace orvex
