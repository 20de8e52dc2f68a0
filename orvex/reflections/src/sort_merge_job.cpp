// Data > HKL EDIT > "Sort and Merge": the control panel, the job around the merge, the listing of
// equivalents by Laue class and the replacement of the reflection file that was sorted.
#include <array>
#include <cerrno>
#include <exception>
#include <span>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/laue.hpp"
#include "sort_merge_text.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "winkit/menus.hpp"

namespace orvex {
namespace fs = std::filesystem;

// Takes a reflection file through sorting and merging, from the options dialog to the choice of
// where the merged data end up. RUN_SORT drives it: the crystal system gives a default Laue class,
// DISPLAYSORTMERGEBOX lets the user change that and the options, and sort_merge_file is given the
// HKS path and a listing. SORT_LIST can then append the groups of equivalents to the same listing,
// so it has to run after the merge listing is committed and before the reflection file is
// replaced. The paths come from the shared FILE_NAME_TABLE.
int sort_laue_class_for(std::string_view system) {
  std::string word(system);
  // Trailing blanks would defeat the exact comparisons below: "Cubic  " becomes "Cubic" and gives
  // 13. A blank or unknown name ends up as class 1.
  while (!word.empty() && word.back() == ' ')
    word.pop_back();
  if (word == "Triclinic") return 1;
  if (word == "Monoclinic") return 2;
  if (word == "Orthorhombic") return 3;
  if (word == "Tetragonal") return 4;
  if (word == "Rhombohedral") return 6;
  if (word == "Trigonal") return 8;
  if (word == "Cubic") return 13;
  return 1;
}

// laue is both input and output: it preselects the list entry and receives the choice. The other
// arguments are reset here, so values set by the caller are ignored. Returns 1 when the dialog
// closes with result 1, otherwise 2.
int DISPLAYSORTMERGEBOX(float& factor, int& batch_scales, int& omit_unobserved, int& laue, int& list_all,
                        int& prompt) {
  using namespace dlgkit;
  factor = 3.0f;
  batch_scales = omit_unobserved = list_all = prompt = 0;
  // The window binds these; they live until it has closed.
  double edit_factor = 3.0;
  std::array<int, 4> flags{0, 0, 0, 0};
  std::array<std::string, laue_class_count> items;
  // The class table is read from index 1 while the list items start at 0, so class 1 goes into
  // items[0].
  for (int k = 1; k <= laue_class_count; ++k)
    items[static_cast<std::size_t>(k - 1)] = std::string(LAUE_CLASS_TABLE[static_cast<std::size_t>(k)]);
  int item_count = laue_class_count;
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

  // The values are copied back even when the dialog was cancelled, so the caller must test the
  // return value before using them.
  factor = static_cast<float>(edit_factor);
  batch_scales = flags[0];
  omit_unobserved = flags[1];
  list_all = flags[2];
  prompt = flags[3];
  // A selection outside the table leaves the caller's class as it was.
  if (selection >= 1 && selection <= laue_class_count)
    laue = selection;
  return result == 1 ? 1 : 2;
}

// Reads the reflections again from the file and appends their groups to an existing listing;
// throws if the listing cannot be opened or written.
void SORT_LIST(int laue, const std::string& file, const fs::path& listing_path) {
  const ReflectionColumns data = read_all_reflections(file);
  // Append mode keeps the merge listing that is already in the file.
  std::ofstream out(listing_path, std::ios::app);
  if (!out)
    syskit::fail_errno("open", listing_path);
  std::string name(LAUE_CLASS_TABLE[static_cast<std::size_t>(laue >= 1 && laue <= laue_class_count ? laue : 1)]);
  out << detail::records(fortio::Format("(//,' Full listing of equivalent reflections for Laue class ',A,/,"
                                        "' (  h    k    l     Fsq)')"),
                         name)
      << '\n';
  const std::function<void(std::string_view)> groups = [&out](std::string_view line) { out << line << '\n'; };
  LaueMerger merger;
  merger.merge(laue, data.span(), &groups);
  // Buffered output may fail only when it is written out, so flush before testing the stream.
  out.flush();
  if (!out)
    syskit::fail(EIO, "write", listing_path);
}

namespace {

std::string short_name(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

void RUN_SORT() {
  int laue = sort_laue_class_for(F_GETCRYSTALSYSTEM());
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
  // A name that is empty or all blanks means there is nothing to sort.
  if (sorted_file.find_first_not_of(' ') == std::string::npos) {
    OVXENDJOB(1);
    return;
  }
  float factor = 3.0f;
  int batch_scales = 0, omit = 0, list_all = 0, prompt = 0;
  if (DISPLAYSORTMERGEBOX(factor, batch_scales, omit, laue, list_all, prompt) == 2) {
    OVXENDJOB(1);
    return;
  }

  OVXCREATEIOWINDOW("SORT-MERGE");
  int mode = 1;
  SXMDLIN(mode);
  const std::string hks = FILE_NAME_TABLE[file_slot::hks];
  const fs::path listing_path = FULLPATH("sort.lst");
  try {
    {
      // The inner block ends the writer's life before SORT_LIST opens the same path.
      syskit::AtomicWriter listing_file(listing_path);
      SortListing listing{[](std::string_view line) { write_to_job_window(line); }, &listing_file};
      SortMergeOptions options;
      options.factor = factor;
      options.batch_scales = batch_scales;
      options.omit_unobserved = omit;
      sort_merge_file(STRUCTURE_MODEL, sorted_file, hks, FULLPATH("file3.tmp"), options, listing);
      // Reached only if the merge did not throw.
      listing_file.commit();
    }
    // The chosen Laue class is used only here; it is not among the options given to
    // sort_merge_file. sorted_file still holds the unmerged data at this point.
    if (list_all != 0)
      SORT_LIST(laue, sorted_file, listing_path);
  } catch (const std::exception& e) {
    OVXCLOSEIO_STREAMS();
    OVXINFOMESSAGE(std::string("SORT-MERGE stopped: ") + e.what());
    OVXENDJOB(1);
    return;
  }
  OVXCLOSEIO_STREAMS();
  OVXREFRESHWINDOW();

  if (prompt != 0) {
    // With the prompt on, the sorted file is left alone and only the merged file is renamed. A
    // blank answer leaves it under its HKS name.
    std::string name = "sort.hkl";
    GET_OUTPUTFILE(name);
    if (name.find_first_not_of(' ') != std::string::npos) {
      // Leading blanks are dropped, so "  a.hkl" becomes "a.hkl" before the path is built.
      const std::string target = FULLPATH(name.substr(name.find_first_not_of(' ')));
      try {
        syskit::rename_file(hks, target);
      } catch (const std::exception& e) {
        OVXINFOMESSAGE(std::string("The merged reflections stay in ") + short_name(hks) + ": " + e.what());
      }
    }
    // A failed rename also ends here with 0, because the merge itself succeeded and its result is
    // still in the HKS file.
    OVXENDJOB(0);
    return;
  }

  int answer = 0;
  OVXQUESTIONMESSAGE("The current reflection file will be overwritten%nlDo you wish to proceed ?", answer);
  if (answer == 1) {
    // The unmerged data stay beside the merged ones: the merge cannot be undone otherwise.
    const std::string backup = sorted_file + ".bak";
    try {
      // Copy before renaming: if the copy throws, the rename is skipped and the sorted file is not
      // replaced.
      syskit::copy_whole_file(sorted_file, backup);
      syskit::rename_file(hks, sorted_file);
      write_to_job_window(" " + short_name(sorted_file) + " now holds the merged reflections; the data as read are in " +
                          short_name(backup));
    } catch (const std::exception& e) {
      OVXINFOMESSAGE(std::string("The reflection file was not replaced: ") + e.what() + "%nlThe merged reflections are in " +
                     short_name(hks));
      OVXENDJOB(1);
      return;
    }
    OVXENDJOB(0);
  } else if (answer == 2) {
    // Answer 2 leaves both the reflection file and the merged HKS file in place.
    OVXENDJOB(1);
  } else {
    // Any answer other than 1 or 2 discards the merged result as well.
    ERASE_FILE(hks);
    OVXENDJOB(1);
  }
}

}  // namespace orvex
