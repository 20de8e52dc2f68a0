/*
 * Supplies the initial settings and the fixed names that the panel and its file readers and
 * writers share: point group texts and the reflection file of each input source.
 */
#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// The identifier is cut or blank-padded to eight characters and also serves as the first job
// title: "abc" becomes "abc" and five blanks.
CcdPanelSettings initial_settings(std::string_view argument) {
  CcdPanelSettings s;
  std::string id(argument.substr(0, 8));
  id.resize(8, ' ');
  s.compound_id = id;
  s.job_title = id;
  return s;
}

std::string identity_line(const CcdPanelSettings& s) { return "Compound ID : " + s.compound_id; }

// The order is significant: the point group number in the settings is the index here plus one.
const std::array<const char*, point_group_count>& point_group_labels() {
  static const std::array<const char*, point_group_count> labels{
      "1",    "-1",   "2",     "M",     "2/M", "222", "MM2", "M2M", "2MM",  "MMM",  "4",    "-4",  "4/M",  "422", "4MM",
      "-42M", "-4M2", "4/MMM", "3",     "-3",  "312", "321", "31M", "3M1",  "-31M", "-3M1", "6",   "-6",   "6/M", "622",
      "6MM",  "-6M2", "-62M",  "6/MMM", "R3",  "R-3", "R32", "R3M", "R-3M", "23",   "M-3",  "432", "-43M", "M-3M"};
  return labels;
}

const std::array<const char*, point_group_count>& point_group_file_texts() {
  static const std::array<const char*, point_group_count> texts = [] {
    auto t = point_group_labels();
    // Entries 40 and 43 are M-3 and M-3M, which the files spell without the minus sign. Inserting
    // a label before them would shift both.
    t[40] = "M3";
    t[43] = "M3M";
    return t;
  }();
  return texts;
}

std::string source_file_name(InputSource source, const CcdPanelSettings& s) {
  switch (source) {
  case InputSource::conversion: return "framesrv_hkl.unimerge";
  case InputSource::kappaccd_cif: return "import_hkl.unimerge";
  case InputSource::user_file: return s.unimerge_file;
  case InputSource::evalccd: return "nanny_hkl.unimerge";
  case InputSource::gaussian: return "gaussian_hkl.unimerge";
  case InputSource::concatenated: return "concat_hkl.unimerge";
  case InputSource::unmerged: return "unmerged_hkl.unimerge";
  }
  return {};
}

}  // namespace ccdpanel
