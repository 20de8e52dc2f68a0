// The export command's last look at the atoms: with a display that shows them, the user's request for
// more recycling puts a restart in front of the export, which then runs again with its own directives;
// without a display, with the window off or without atoms nothing is shown and no restart is queued,
// whatever stage an earlier restart left in the structure file.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "job_helpers.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lastplot.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/shell.hpp"

namespace {

using wkob92::AtomSet;

// Sucrose's cell and content with three of its published atoms (O1, C1, C2) as the starting fragment.
std::string data_job() {
  return "%structure sucrose\n%data\nwave 0.71073\ncell 7.7160 8.6638 10.8118 90 102.982 90\nspac p 21\n"
         "cont c 24 h 44 o 22\nrefl " +
         orvex_test::structure_file("sucrose", "hkl").string() +
         "\nfosq\nfrag\no 0.369057 0.539308 0.378322\nc 0.3195 0.4425 0.3001\nc 0.1587 0.3476 0.3199\n%end\n";
}

// The data job: the structure file with the fragment as list 15; the run stays open.
void run_data_job(wkob92::Run& run, const std::ostringstream& listing) {
  run.form_dat = orvex_test::data_file("form.dat");
  wkob92::install_commands(run);
  ASSERT_EQ(run.KOB92(), 0) << listing.str();
}

// A status window that answers the last look as a user would: each look takes the next stage of
// `answers` (0 when they are used up) and writes it back to list 15 as the display does on leaving.
class LookingDisplay : public wkob92::StatusDisplay {
 public:
  explicit LookingDisplay(wkob92::Run& run, std::vector<int> answers, bool shows = true)
      : run_(run), answers_(std::move(answers)), shows_(shows) {}
  void command_starts(int code) override { started.push_back(code); }
  bool last_look(float r_percent) override {
    r_seen.push_back(r_percent);
    wkob92::StructureFile& file = run_.structure();
    AtomSet set = wkob92::SFL15(file);
    stage_on_entry.push_back(set.recycling.stage);
    atoms_seen.push_back(static_cast<int>(set.atoms.size()));
    if (!shows_) return false;
    set.recycling.stage = looks < answers_.size() ? answers_[looks] : 0;
    ++looks;
    wkob92::FRM15(file, set);
    return true;
  }
  std::vector<int> started;
  std::vector<int> stage_on_entry;
  std::vector<int> atoms_seen;
  std::vector<float> r_seen;
  std::size_t looks = 0;

 private:
  wkob92::Run& run_;
  std::vector<int> answers_;
  bool shows_;
};

struct Outcome {
  int status = 0;
  std::string listing;
};

// Sets the recycling stage stored with list 15, as a restart that asked for refinement leaves it.
void store_stage(const orvex_test::TempFolder& tmp, int stage) {
  wkob92::StructureFile file;
  open_existing(file, tmp.path() / "sucrose.bin");
  AtomSet set = wkob92::SFL15(file);
  set.recycling.stage = stage;
  wkob92::FRM15(file, set);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LastLook : public ::testing::Test {
 protected:
  void SetUp() override {
    std::istringstream in(data_job());
    std::ostringstream listing;
    wkob92::Run run(in, listing, tmp_.path());
    run_data_job(run, listing);
  }
  Outcome run_export(const std::string& commands, std::vector<int> answers, bool window = true, bool shows = true) {
    std::istringstream in(commands);
    listing_.str("");
    run_ = std::make_unique<wkob92::Run>(in, listing_, tmp_.path());
    run_->form_dat = orvex_test::data_file("form.dat");
    run_->set_window_on(window);
    display_ = std::make_unique<LookingDisplay>(*run_, std::move(answers), shows);
    run_->set_display(display_.get());
    wkob92::install_commands(*run_);
    Outcome o;
    o.status = run_->KOB92();
    o.listing = listing_.str();
    return o;
  }
  orvex_test::TempFolder tmp_{"wkob92look"};
  std::ostringstream listing_;
  std::unique_ptr<wkob92::Run> run_;
  std::unique_ptr<LookingDisplay> display_;
};

const std::string kExport = "%structure sucrose\n%export\nshelx out.res\n%end\n";

TEST_F(LastLook, ARefineRequestRunsTheRestartAndThenTheExportWithItsDirectives) {
  const Outcome o = run_export(kExport, {1});
  ASSERT_EQ(o.status, 0) << o.listing;
  using namespace wkob92;
  EXPECT_EQ(display_->started, (std::vector<int>{cmd_export, cmd_restart, cmd_export, cmd_end}));
  // The display was shown before each export's files, the set with the stage 0 each time.
  EXPECT_EQ(display_->looks, 2u);
  EXPECT_EQ(display_->stage_on_entry, (std::vector<int>{0, 0}));
  // The second look shows what the restart's cycles made of the three atoms: more of the structure.
  ASSERT_EQ(display_->atoms_seen.size(), 2u);
  EXPECT_EQ(display_->atoms_seen[0], 3);
  EXPECT_GT(display_->atoms_seen[1], 3);
  // The listing: the export's heading, the restart's, the export's again with its files.
  const std::size_t first = o.listing.find("Export routine");
  const std::size_t restart = o.listing.find("Restart routine");
  const std::size_t second = o.listing.find("Export routine", first + 1);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(restart, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, restart);
  EXPECT_LT(restart, second);
  EXPECT_EQ(count_of(o.listing, "   Atoms informations files produced:"), 1u);
  EXPECT_GT(o.listing.find("   SHELX-92      out.res"), second);
  // The directive line went to the export that wrote the files: a SHELX file named by it.
  EXPECT_NE(tmp_.read("out.res").find("\nSFAC"), std::string::npos);
}

TEST_F(LastLook, CompleteAndThenQuitAlsoRestartOnceEach) {
  const Outcome o = run_export(kExport, {2, 1});
  ASSERT_EQ(o.status, 0) << o.listing;
  using namespace wkob92;
  EXPECT_EQ(display_->started,
            (std::vector<int>{cmd_export, cmd_restart, cmd_export, cmd_restart, cmd_export, cmd_end}));
  EXPECT_EQ(count_of(o.listing, "Restart routine"), 2u);
  EXPECT_EQ(count_of(o.listing, "   SHELX-92      out.res"), 1u);
}

// A stage left by an earlier restart is no request: without a display that shows the atoms (window
// off, or none that can show them) the export goes on at once and the structure file is not touched.
TEST_F(LastLook, NothingShownMeansNoRestartWhateverStageIsStored) {
  struct Case {
    const char* what;
    bool window;
    bool shows;
    std::size_t looks_asked;
  };
  for (const Case c : {Case{"window off", false, true, 0}, Case{"display shows nothing", true, false, 1}}) {
    SCOPED_TRACE(c.what);
    store_stage(tmp_, 1);
    const Outcome o = run_export(kExport, {1}, c.window, c.shows);
    ASSERT_EQ(o.status, 0) << o.listing;
    using namespace wkob92;
    EXPECT_EQ(display_->started, (std::vector<int>{cmd_export, cmd_end}));
    EXPECT_EQ(display_->r_seen.size(), c.looks_asked);
    EXPECT_EQ(o.listing.find("Restart routine"), std::string::npos);
    EXPECT_NE(o.listing.find("   SHELX-92      out.res"), std::string::npos);
  }
}

TEST_F(LastLook, WithoutAtomsNothingIsShownAndTheExportFails) {
  wkob92::StructureFile file;
  open_existing(file, tmp_.path() / "sucrose.bin");
  ASSERT_TRUE(file.SRLIN(15));
  file.CANCELLA(15);
  file.close();
  const Outcome o = run_export(kExport, {1});
  EXPECT_EQ(o.status, -1);
  EXPECT_TRUE(display_->r_seen.empty());
  EXPECT_NE(o.listing.find(" *** error *** No coordinates in direct access file"), std::string::npos);
}

TEST(LastPlot, WithoutADisplayTheRIsMinusOne) {
  orvex_test::TempFolder tmp{"wkob92look0"};
  std::istringstream in(data_job());
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run_data_job(run, listing);
  ASSERT_TRUE(run.structure().SRLIN(15));
  const wkob92::LastLook look = wkob92::LASTPLOT(run);
  EXPECT_EQ(look.r, -1.0f);
  EXPECT_EQ(look.stage, 0);
}

}  // namespace
