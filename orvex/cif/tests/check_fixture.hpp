// A validation run on one data block held in memory, with the lines it writes collected.
#pragma once

#include "orvex/cif/check_validation.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace orvex::check_test {

// The element and space-group tables that orvex32 loads at start-up, from the repository's data folder.
inline void load_tables() {
  static const bool loaded = [] {
    READPROPERTIESFILE(orvex_test::data_dir().string());
    return load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE) == SginfoStatus::ok;
  }();
  (void)loaded;
}

struct Lines {
  std::vector<std::string> window, listing;
  CheckChannels channels() {
    return {[this](std::string_view l) { window.emplace_back(l); },
            [this](std::string_view l) { listing.emplace_back(l); }};
  }
  bool has(std::string_view line) const { return std::find(listing.begin(), listing.end(), line) != listing.end(); }
  bool window_has(std::string_view line) const { return std::find(window.begin(), window.end(), line) != window.end(); }
  // The listing lines that are alerts ("ALERT X - ..."), in order.
  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (const std::string& l : listing)
      if (l.rfind(" ALERT ", 0) == 0) out.push_back(l.substr(1));
    return out;
  }
};

// A whole run over a CIF file, with a dictionary that is not there unless one is named.
struct Validation : Lines {
  CheckOutcome outcome{};
  ValidationTally tally;
};

inline Validation validate(const std::filesystem::path& cif, const std::filesystem::path& dictionary = {}) {
  load_tables();
  Validation r;
  ciftbx::Toolbox toolbox;
  toolbox.CIFTBX_INIT();
  CheckSettings s;
  s.cif_file = cif.string();
  s.cif_name = cif.filename().string();
  s.dictionary_name = "CIF_CORE.DIC";
  s.dictionary_file = dictionary.empty() ? (cif.parent_path() / "cif_core.dic").string() : dictionary.string();
  r.outcome = check_validate(toolbox, s, r.channels(), r.tally);
  return r;
}

// One data block "data_test" with the given items, opened and selected, with a run over it.
struct Block : Lines {
  explicit Block(const std::string& items) : run(toolbox, channels(), tally) {
    load_tables();
    const std::filesystem::path file = folder.path() / "block.cif";
    std::ofstream(file) << "data_test\n" << items << "\n";
    toolbox.CIFTBX_INIT();
    toolbox.INIT_(11, 12, 13, 0);
    toolbox.OCIF_(file.string());
    toolbox.DATA_(" ");
  }
  // Through the test runner, as the run calls it: 1 passed, 0 failed.
  int test(CheckTest t) {
    const int before = tally.failed_count;
    IUCR_TEST(run, t);
    return tally.failed_count == before ? 1 : 0;
  }

  orvex_test::TempFolder folder;
  ciftbx::Toolbox toolbox;
  ValidationTally tally;
  CheckRun run;
};

}  // namespace orvex::check_test

namespace orvex::check_test {

// A loop of operator texts under the older data name.
inline std::string operators(std::initializer_list<const char*> texts) {
  std::string s = "loop_\n_symmetry_equiv_pos_as_xyz\n";
  for (const char* t : texts) s += std::string("'") + t + "'\n";
  return s;
}

// One test on one block: its result and the alert lines it writes, compared as a whole.
struct Case {
  const char* name;
  std::string items;
  CheckTest test;
  int result;
  std::vector<std::string> alerts;  // " ALERT X - ..." without the leading blank
};

inline std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

}  // namespace orvex::check_test
