#include "ccdpanel/settings.hpp"

namespace ccdpanel {

CcdPanelSettings initial_settings(std::string_view argument) {
  CcdPanelSettings s;
  std::string id(argument.substr(0, 8));
  id.resize(8, ' ');
  s.compound_id = id;
  s.job_title = id;
  return s;
}

std::string identity_line(const CcdPanelSettings& s) { return "Compound ID : " + s.compound_id; }

const std::array<const char*, point_group_count>& point_group_labels() {
  static const std::array<const char*, point_group_count> labels{
      "1",    "-1",   "2",    "M",     "2/M", "222", "MM2", "M2M", "2MM",  "MMM",  "4",
      "-4",   "4/M",  "422",  "4MM",   "-42M", "-4M2", "4/MMM", "3",   "-3",   "312",  "321",
      "31M",  "3M1",  "-31M", "-3M1",  "6",   "-6",  "6/M", "622", "6MM",  "-6M2", "-62M",
      "6/MMM", "R3",  "R-3",  "R32",   "R3M", "R-3M", "23", "M-3", "432",  "-43M", "M-3M"};
  return labels;
}

const std::array<const char*, point_group_count>& point_group_file_texts() {
  static const std::array<const char*, point_group_count> texts = [] {
    auto t = point_group_labels();
    t[40] = "M3";
    t[43] = "M3M";
    return t;
  }();
  return texts;
}

const std::array<const char*, limiting_condition_count>& limiting_conditions() {
  static const std::array<const char*, limiting_condition_count> conditions{
      "HKL,H+K=2N",   "HKL,K+L=2N",     "HKL,L+H=2N",       "HKL,H+K,K+L,L+H=2N", "HKL,H+K+L=2N",
      "HKL,-H+K+L=3N", "HKL,H-K+L=3N",  "HKL,H-K=3N",       "HK0,H=2N",           "HK0,K=2N",
      "HK0,H+K=2N",   "HK0,H+K=4N",     "0KL,K=2N",         "0KL,L=2N",           "0KL,K+L=2N",
      "0KL,K+L=4N",   "H0L,L=2N",       "H0L,H=2N",         "H0L,L+H=2N",         "H0L,L+H=4N",
      "HH(-2H)L,L=2N", "H(-H)0L,L=2N",  "HHL,L=2N(R-AXES)", "HHL,L=2N",           "HKH,K=2N",
      "HKK,H=2N",     "HHL,2H+L=4N",    "HKH,2H+K=4N",      "HKK,2K+H=4N",        "H00,H=2N",
      "H00,H=4N",     "0K0,K=2N",       "0K0,K=4N",         "00L,L=2N",           "00L,L=4N",
      "000L,L=2N",    "000L,L=3N",      "000L,L=6N"};
  return conditions;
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
