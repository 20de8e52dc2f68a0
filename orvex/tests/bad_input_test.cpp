// Damaged and unusual reflection files through every module that reads them (the space-group
// assignment, the E statistics, HKL STATS, sort and merge, SHELXS-97), as a new user's project meets
// them: each says what is wrong, and the project's files are the same bytes afterwards. Then the
// project folder that cannot be written: each module names the file it could not write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/hkl_stats.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"
#include "orvex/symmetry/assign.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// FNV-1a over the bytes: enough to tell any change of a file.
std::uint64_t checksum(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Every file under the folder (its path relative to it) with its checksum; the project log, which
// records every job, aside.
std::map<std::string, std::uint64_t> checksums(const fs::path& folder) {
  std::map<std::string, std::uint64_t> sums;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() != "orvex.log")
      sums[fs::relative(e.path(), folder).string()] = checksum(orvex_test::read_file(e.path()));
  return sums;
}

// The first `n` records of the published alert data.
std::string first_records(std::size_t n) {
  const std::string all = orvex_test::read_file(orvex_test::structure_file("alert", "hkl"));
  std::size_t end = 0;
  for (std::size_t i = 0; i < n; ++i) end = all.find('\n', end) + 1;
  return all.substr(0, end);
}

// Bytes from a fixed seed, none of whose lines reads as a reflection (checked in the test).
std::string random_bytes(std::size_t n) {
  std::mt19937 random(26);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(n, '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

struct BadFile {
  const char* name;
  std::string content;
  bool usable;  // holds reflections, but not the end record after them
};

std::vector<BadFile> bad_files() {
  const std::string some = first_records(300);
  return {
      {"truncated mid-record", some + "  -3   2   5   12", true},
      {"no end record", some, true},
      {"random bytes", random_bytes(4000), false},
      {"text lines", "This is not a reflection file.\nIt holds words,\n\tand more words\nonly.\n", false},
      {"empty", "", false},
      {"end record only", "   0   0   0    0.00    0.00   0\n", false},
  };
}

// The project "alert": the published result as instruction and result file, SHELXS's own instruction
// file, and the reflection file under test.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool elements_read = [] {
      READPROPERTIESFILE(orvex_test::data_dir().string());
      return true;
    }();
    (void)elements_read;
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = "alert";
    OVXFILESETUP();
    const std::string res = orvex_test::read_file(orvex_test::structure_file("alert", "res"));
    scratch_.write("alert.ins", res);
    scratch_.write("alert.res", res);
    scratch_.write("shelxs.ins", shelxs_ins(res));
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }
  void TearDown() override {
    JOB_CONTROL.automatic_run = 0;
    fs::permissions(folder_, fs::perms::owner_all);
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
    clear_reflection_list();
  }

  // The crystal cards of the result file, then TREF: a direct-methods run.
  static std::string shelxs_ins(const std::string& res) {
    std::string out;
    std::size_t start = 0;
    while (start < res.size()) {
      std::size_t end = res.find('\n', start);
      if (end == std::string::npos) end = res.size();
      const std::string line = res.substr(start, end - start);
      for (const char* card : {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT"})
        if (line.rfind(card, 0) == 0) out += line + "\n";
      start = end + 1;
    }
    return out + "TREF\nHKLF 4\nEND\n";
  }

  std::string hkl() const { return FILE_NAME_TABLE[file_slot::hkl]; }

  struct Module {
    const char* name;
    std::function<void()> run;
  };

  // Each module as its menu item runs it, with the answers a user in a hurry gives: defaults, and No
  // to replacing the sorted file.
  std::vector<Module> modules() {
    return {
        {"Assign SpaceGroup",
         [] {
           // The automatic pipeline's run: the project's own file, no panel and no confirmation.
           JOB_CONTROL.automatic_run = 1;
           run_assignment_job({});
           JOB_CONTROL.automatic_run = 0;
         }},
        {"E-Statistics",
         [] {
           int ierr = 0;
           ESTATS(1, ierr);
         }},
        {"HKL STATS", [this] { hkl_stats_job(hkl(), hkl_data_type_of(FILE_NAME_TABLE[file_slot::ins])); }},
        {"Sort and Merge",
         [this] {
           OVXSTARTJOB("SORT-MERGE - Sort and Merge HKL Reflection File", 0);
           boxes_.answer = 2;
           OVXENDJOB(sort_merge_job(hkl(), sort_merge_defaults(), nullptr));
           boxes_.answer = 1;
         }},
        {"SHELXS-97",
         [this] {
           OVXSTARTJOB("SHELXS-97", 0);
           SolverJobControl job;
           SolverHost host;
           host.folder = folder_;
           host.structure_name = "alert";
           host.reflection_file = hkl();
           host.job = &job;
           host.window = [this](std::string_view line) { solver_window_.emplace_back(line); };
           host.info_box = [](const std::string& text) { OVXINFOMESSAGE(text); };
           SolverState state(std::move(host));
           run_shelxs(state, FILE_NAME_TABLE[file_slot::fin]);
           OVXENDJOB(0);
         }},
    };
  }

  const orvex_test::TempFolder scratch_{"orvex-bad-input"};
  const fs::path folder_ = scratch_.path();
  orvex_test::MessageBoxes boxes_;
  std::vector<std::string> solver_window_;

 private:
  ProjectState saved_state_;
  FileNameTable saved_names_;
};

TEST_F(BadInput, EveryModuleSaysWhatIsWrongAndChangesNoProjectFile) {
  // The random bytes hold no line that could pass for a reflection: they test garbage, not luck.
  {
    const std::string bytes = random_bytes(4000);
    std::size_t start = 0;
    while (start <= bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      const std::string_view line(bytes.data() + start, end - start);
      HklRecord r;
      ASSERT_TRUE(is_blank_hkl_line(line) || !read_hkl_record(line, r)) << line;
      start = end + 1;
    }
  }

  for (const BadFile& file : bad_files()) {
    for (const Module& module : modules()) {
      const std::string what = std::string(module.name) + " on " + file.name;
      for (const char* name : {"assignsg.lst", "hklstats.lst", "sort.lst", "shelxs.lst", "alert.hks"})
        fs::remove(folder_ / name);
      fs::remove_all(folder_ / "backup");
      scratch_.write("alert.hkl", file.content);
      const std::map<std::string, std::uint64_t> before = checksums(folder_);
      boxes_.clear();
      solver_window_.clear();
      // Each module as the first to read the file while the program runs: a file cut short is said once a run.
      reset_hkl_notices();

      module.run();

      const std::map<std::string, std::uint64_t> after = checksums(folder_);
      const std::string texts = [&] {
        std::string all;
        for (const std::string& t : boxes_.texts()) all += "\n  " + t;
        return all;
      }();
      if (file.usable) {
        // The module works on what is there and says, once, that the file may be cut short.
        const std::vector<std::string> shown = boxes_.texts();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), missing_end_record_text(hkl())), 1) << what << texts;
        for (const char* name : {"alert.hkl", "alert.ins", "shelxs.ins"})
          EXPECT_EQ(after.at(name), before.at(name)) << what << ": " << name;
        // A result replaced by the solver is kept, byte for byte, in the first numbered backup.
        if (after.at("alert.res") != before.at("alert.res")) {
          EXPECT_STREQ(module.name, "SHELXS-97") << what;
          ASSERT_TRUE(after.count("backup/shelx001.res")) << what;
          EXPECT_EQ(after.at("backup/shelx001.res"), before.at("alert.res")) << what;
        }
        continue;
      }
      // Nothing usable: a message, no file of the project changed, nothing written but a listing that
      // tells the run.
      ASSERT_FALSE(boxes_.empty()) << what;
      // Many lines in a row that no record reads are a file of another layout, and are said to be.
      const bool said = boxes_.contains("No usable reflections were read from alert.hkl") ||
                        boxes_.has("No reflections read !") || boxes_.contains("No reflections read !%nlalert.hkl: ") ||
                        boxes_.count('F') == 1 ||
                        boxes_.contains(
                            "of alert.hkl are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of "
                            "another layout and was not read");
      EXPECT_TRUE(said) << what << texts;
      EXPECT_EQ(boxes_.count('Q'), 0u) << what << ": nothing to replace the reflection file with";
      for (const auto& [name, sum] : before) {
        if (!after.count(name)) {
          // The end of every job clears the structure folder of empty files: an empty reflection file
          // goes with them, and no byte of data with it.
          EXPECT_TRUE(name == "alert.hkl" && file.content.empty()) << what << ": " << name << " is gone";
          continue;
        }
        EXPECT_EQ(after.at(name), sum) << what << ": " << name << " changed";
      }
      for (const auto& [name, sum] : after) {
        const bool listing = name == "assignsg.lst" || name == "shelxs.lst";
        EXPECT_TRUE(before.count(name) || listing) << what << ": " << name << " written";
      }
      EXPECT_FALSE(fs::exists(folder_ / "backup")) << what;
    }
  }
}

// The solver's listing says why it stopped, and the old result is the project's result still.
TEST_F(BadInput, TheSolverStopsBeforeItsResultReplacesTheProjects) {
  scratch_.write("alert.hkl", "   0   0   0    0.00    0.00   0\n");
  const std::string res = scratch_.read("alert.res");
  modules()[4].run();
  EXPECT_EQ(scratch_.read("alert.res"), res);
  EXPECT_TRUE(boxes_.has("No usable reflections were read from alert.hkl; the result file was not changed")) << boxes_;
  EXPECT_NE(scratch_.read("shelxs.lst").find(" ** No usable reflections were read from alert.hkl"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "backup"));
}

// A file that cannot be written names itself. A folder standing where the file belongs stops every
// writer, whoever runs the test; the read-only project folder is tried as well when the test does not
// run with the rights to write anywhere.
TEST_F(BadInput, EachModuleNamesTheFileItCouldNotWrite) {
  scratch_.write("alert.hkl", first_records(300) + "   0   0   0    0.00    0.00   0\n");
  struct Case {
    std::size_t module;
    const char* blocked;  // made a folder
    const char* named;    // what the message names
  };
  const Case cases[] = {
      {0, "assignsg.lst", "assignsg.lst"}, {2, "hklstats.lst", "hklstats.lst"}, {3, "sort.lst", "sort.lst"},
      {3, "alert.hks", "alert.hks"},       {4, "shelxs.lst", "shelxs.lst"},
  };
  const std::vector<Module> all = modules();
  const auto told = [&](const char* named) {
    const bool box = std::any_of(boxes_.begin(), boxes_.end(),
                                 [&](const auto& b) { return b.text.find(named) != std::string::npos; });
    const bool window = std::any_of(solver_window_.begin(), solver_window_.end(), [&](const std::string& l) {
      return l == std::string(" ** CANNOT OPEN FILE ") + named;
    });
    return box || window;
  };
  for (const Case& c : cases) {
    const std::string what = std::string(all[c.module].name) + " with " + c.blocked + " in the way";
    fs::create_directory(folder_ / c.blocked);
    const std::string res = scratch_.read("alert.res");
    boxes_.clear();
    solver_window_.clear();
    all[c.module].run();
    EXPECT_TRUE(told(c.named)) << what << "\n" << boxes_;
    EXPECT_EQ(scratch_.read("alert.res"), res) << what;
    fs::remove_all(folder_ / c.blocked);
  }
  // A folder under the scratch name e-stats.ins is not the run's to write over: E-Statistics writes its cards
  // under a name of its own beside it, and works.
  fs::create_directory(folder_ / "e-stats.ins");
  boxes_.clear();
  all[1].run();
  EXPECT_FALSE(told("e-stats.ins")) << boxes_;
  EXPECT_TRUE(fs::is_directory(folder_ / "e-stats.ins"));
  fs::remove_all(folder_ / "e-stats.ins");

  if (geteuid() == 0) return;  // the rights of root write into a read-only folder
  const std::map<std::string, std::uint64_t> before = checksums(folder_);
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  const Case read_only[] = {{0, "", "assignsg.lst"},
                            {1, "", "e-stats.ins"},
                            {2, "", "hklstats.lst"},
                            {3, "", "sort.lst"},
                            {4, "", "shelxs.lst"}};
  for (const Case& c : read_only) {
    boxes_.clear();
    solver_window_.clear();
    all[c.module].run();
    EXPECT_TRUE(told(c.named)) << all[c.module].name << " in a read-only folder\n" << boxes_;
  }
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(checksums(folder_), before);
}

// The space-group assignment takes every reflection of the published sucrose file, as many as the E
// statistics read: 119065 records before the end record (counted independently in the test data's own
// test), more than the reflection list's first room.
TEST(WholeFiles, AssignmentAndEStatisticsReadTheSameReflections) {
  const std::string file = orvex_test::structure_file("sucrose", "hkl").string();
  ReflectionList list;
  const ReflectionReadResult read = read_reflection_file(file, list);
  EXPECT_EQ(read.status, ReflectionReadResult::Status::read);
  EXPECT_EQ(list.count, 119065);
  EXPECT_GT(list.count, reflection_list_capacity);

  const orvex_test::TempFolder scratch("orvex-whole-files");
  std::string listing;
  std::vector<EstatsReflection> merged;
  std::string message;
  ASSERT_TRUE(estats_merge(
      StructureModel{}, file, scratch.file("file3.tmp"),
      [&listing](std::string_view line) { listing.append(line).push_back('\n'); }, merged, message))
      << message;
  EXPECT_NE(listing.find("119065 reflections read from file sucrose.hkl"), std::string::npos) << listing;
}

}  // namespace
}  // namespace orvex
