// A throw-away sucrose project whose programs folder holds the outside-program stand-in under the name of
// every program that the geometry, symmetry and map front ends start (and as the suite's editor), with
// the published model as the project's .ins and .res and the front ends' panels restored after each test.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/refine/fft.hpp"
#include "orvex/refine/lazy_pulverix.hpp"
#include "orvex/refine/platon.hpp"
#include "orvex/refine/symmetry_tools.hpp"
#include "orvex/refine/volcal.hpp"
#include "orvex/refine/watched_programs.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"
#include "recorded_start.hpp"

namespace orvex::test {

class GeometryToolsProject : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_platon_ = platon_front_end();
    saved_fft_ = fft_panel();
    saved_lazy_ = lazy_pulverix_panel();
    saved_rotax_ = rotax_panel();
    saved_volcal_ = volcal_panel();
    saved_job_ = JOB_CONTROL;
    saved_watch_ = set_watch_started({});
    bin_ = root_ / "bin";
    std::filesystem::create_directories(bin_);
    for (const char* name : {"platon", "fft", "search", "rhoscope", "lazy", "pulverix", "plotlp", "symmol", "rotax",
                             "twindex", "volcal", "xtal", "editor"})
      std::filesystem::create_symlink(ORVEX_OUTSIDE_STANDIN, bin_ / name);
    PROJECT_STATE.programs_folder = bin_.string() + "/";
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    READPROPERTIESFILE(orvex_test::data_dir().string());
    load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE);
    OVXFILESETUP();
    for (const char* extension : {"ins", "res"})
      std::filesystem::copy_file(orvex_test::structure_file("sucrose", "res"),
                                 folder_ / (std::string("abc.") + extension));
    std::filesystem::copy_file(orvex_test::structure_file("sucrose", "hkl"), folder_ / "abc.hkl");
    std::filesystem::copy_file(orvex_test::structure_file("sucrose", "cif"), folder_ / "abc.cif");
  }

  void TearDown() override {
    // Nothing of this test may run into the next: every watched program ends and is collected.
    for (int i = 0; i < 1000 && poll_watched_programs() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    set_watch_started(saved_watch_);
    platon_front_end() = saved_platon_;
    fft_panel() = saved_fft_;
    lazy_pulverix_panel() = saved_lazy_;
    rotax_panel() = saved_rotax_;
    volcal_panel() = saved_volcal_;
    JOB_CONTROL = saved_job_;
    ProjectFolder::TearDown();
  }

  // Polls the watched programs until none runs (at most ten seconds).
  static bool settle() {
    for (int i = 0; i < 1000; ++i) {
      if (poll_watched_programs() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // What the stand-in started as `name` recorded: its working folder, then its arguments.
  std::vector<std::string> started(const std::string& name) const {
    const std::filesystem::path file = folder_ / (name + "-args.txt");
    if (!wait_for(file)) return {};
    return recorded(file);
  }

  std::filesystem::path bin_;

 private:
  PlatonFrontEnd saved_platon_;
  FftPanel saved_fft_;
  LazyPulverixPanel saved_lazy_;
  RotaxPanel saved_rotax_;
  VolcalPanel saved_volcal_;
  JobControl saved_job_;
  WatchStarted saved_watch_;
};

}  // namespace orvex::test
