// Data > HKL EDIT > "Sort and Merge" after its control panel: the merge of the current reflection file,
// the listing of equivalents by Laue class and the replacement of the file that was sorted.
#include <cerrno>
#include <exception>
#include <string>

#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/sort_merge.hpp"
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
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace fs = std::filesystem;

int sort_laue_class_for(std::string_view system) {
  const std::string_view word = xtalmath::trim_right(system);
  if (word == "Triclinic") return 1;
  if (word == "Monoclinic") return 2;
  if (word == "Orthorhombic") return 3;
  if (word == "Tetragonal") return 4;
  if (word == "Rhombohedral") return 6;
  if (word == "Trigonal") return 8;
  if (word == "Cubic") return 13;
  return 1;
}

void SORT_LIST(int laue, const std::string& file, const fs::path& listing_path) {
  const ReflectionColumns data = read_all_reflections(file);
  std::ofstream out(listing_path, std::ios::app);
  if (!out) syskit::fail_errno("open", listing_path);
  std::string name(LAUE_CLASS_TABLE[static_cast<std::size_t>(laue >= 1 && laue <= laue_class_count ? laue : 1)]);
  out << detail::records(fortio::Format("(//,' Full listing of equivalent reflections for Laue class ',A,/,"
                                        "' (  h    k    l     Fsq)')"),
                         name)
      << '\n';
  const std::function<void(std::string_view)> groups = [&out](std::string_view line) { out << line << '\n'; };
  LaueMerger merger;
  merger.merge(laue, data.span(), &groups);
  out.flush();
  if (!out) syskit::fail(errno != 0 ? errno : EIO, "write", listing_path);
}

SortMergeChoices sort_merge_defaults() {
  SortMergeChoices choices;
  choices.laue = sort_laue_class_for(F_GETCRYSTALSYSTEM());
  return choices;
}

namespace {

std::string short_name(const std::string& path) { return fs::path(path).filename().string(); }

// Why the model that was loaded cannot give the symmetry of the merge: its file was read only in part (the
// reader stopped at a card it could not take, and LATT or SYMM may stand after it, unread), so that the
// equivalents would be those of a lower symmetry. Empty for a model read whole, or for no instruction file
// at all, which gives the merge no symmetry and says so in its listing.
std::string partial_model_refusal(const StructureModel& m) {
  if (m.reader_error == 0 || m.reader_status == reader_status::NO_FILE) return {};
  const std::string read_from = literal_text(
      short_name(FILE_NAME_TABLE[m.reader_status == reader_status::USED_RES ? file_slot::res : file_slot::ins]));
  // Where the reader stopped with words of its own (a field it could not decode, a number that cannot be) its
  // box has named the card; else its status says why.
  const bool told =
      (m.reader_status >= reader_status::AFORMT_ERROR && m.reader_status <= reader_status::IFORMT_ERROR) ||
      m.reader_status == reader_status::IMPOSSIBLE_NUMBER;
  const std::string where = m.reader_line > 0 ? " up to line " + std::to_string(m.reader_line) : " in part";
  const std::string why = told ? std::string() : " (" + std::string(reader_status_text(m.reader_status)) + ")";
  return "The model of " + read_from + " was read only" + where + why +
         ", and Sort and Merge needs its symmetry (LATT and SYMM): nothing was sorted or merged and no file was "
         "changed.";
}

}  // namespace

int sort_merge_job(const std::string& sorted_file, const SortMergeChoices& choices,
                   const std::function<void(std::string&)>& output_name) {
  OVXCREATEIOWINDOW("SORT-MERGE");
  int mode = 1;
  SXMDLIN(mode);
  if (const std::string refusal = partial_model_refusal(STRUCTURE_MODEL); !refusal.empty()) {
    OVXCLOSEIO_STREAMS();
    OVXINFOMESSAGE(refusal);
    return 1;
  }
  const std::string hks = FILE_NAME_TABLE[file_slot::hks];
  const fs::path listing_path = FULLPATH("sort.lst");
  try {
    {
      syskit::AtomicWriter listing_file(listing_path);
      SortListing listing{[](std::string_view line) { write_to_job_window(line); }, &listing_file};
      const SortMergeCounts counts =
          sort_merge_file(STRUCTURE_MODEL, sorted_file, hks, scratch_file("file3.tmp"), choices.options, listing);
      remove_scratch_file("file3.tmp");
      if (counts.left == 0) {
        // Nothing merged, nothing written: the listing too stays as it was.
        OVXCLOSEIO_STREAMS();
        OVXINFOMESSAGE(counts.read == 0 ? "No usable reflections were read from " + short_name(sorted_file) +
                                              "%nlNothing was merged and no file was changed."
                                        : "All " + std::to_string(counts.read) + " reflections read from " +
                                              short_name(sorted_file) +
                                              " are systematic absences%nlNothing was merged and no file was changed.");
        return 1;
      }
      listing_file.commit();
    }
    if (choices.list_all) SORT_LIST(choices.laue, sorted_file, listing_path);
  } catch (const std::exception& e) {
    OVXCLOSEIO_STREAMS();
    OVXINFOMESSAGE(std::string("SORT-MERGE stopped: ") + e.what());
    return 1;
  }
  OVXCLOSEIO_STREAMS();
  OVXREFRESHWINDOW();

  if (choices.prompt) {
    std::string name = "sort.hkl";
    if (output_name) output_name(name);
    if (!xtalmath::is_blank(name)) {
      const std::string target = FULLPATH(xtalmath::trim_left(name));
      try {
        syskit::rename_file(hks, target);
      } catch (const std::exception& e) {
        OVXINFOMESSAGE(std::string("The merged reflections stay in ") + short_name(hks) + ": " + e.what());
      }
    }
    return 0;
  }

  int answer = 0;
  OVXQUESTIONMESSAGE("The current reflection file will be overwritten%nlDo you wish to proceed ?", answer);
  if (answer == 1) {
    // The data as read go to a backup of their own first, numbered so that a later run (which reads the
    // merged file) can never put its data in place of the raw data's copy.
    try {
      const fs::path sorted(sorted_file);
      const fs::path backup = syskit::copy_to_numbered_file(sorted, sorted.parent_path() / "backup",
                                                            sorted.stem().string(), sorted.extension().string());
      syskit::rename_file(hks, sorted_file);
      write_to_job_window(" " + short_name(sorted_file) +
                          " now holds the merged reflections; the data as read are in " +
                          (backup.parent_path().filename() / backup.filename()).string());
    } catch (const std::exception& e) {
      OVXINFOMESSAGE(std::string("The reflection file was not replaced: ") + e.what() +
                     "%nlThe merged reflections are in " + short_name(hks));
      return 1;
    }
    return 0;
  }
  if (answer != 2) ERASE_FILE(hks);
  return 1;
}

}  // namespace orvex
