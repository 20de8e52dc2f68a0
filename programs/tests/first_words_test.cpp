// What the satellite programs say to a user who starts them by hand with nothing to work on, or on a file
// they cannot take: each names itself, what it waits for or needs, and the file it refuses. Each program
// runs headless through its own entry, as its main() runs it. With ORVEX_KEEP_PNG set the windows are kept
// as pictures.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "frameview/state.hpp"
#include "gui/output_window.hpp"
#include "gui/region.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "server.hpp"
#include "status_window.hpp"
#include "viewer_window.hpp"
#include "winkit/messages.hpp"

namespace {

namespace fs = std::filesystem;

// A picture of the window the driver waits on, where the developer asked for one.
void keep_picture(gui::Driver& d, const std::string& name) {
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) d.grab(std::string(keep) + "first_words_" + name + ".png");
}

class FirstWords : public ::testing::Test {
 public:
  void SetUp() override {
    gui::ensure_application();
    gui::driver().clear();
    gui::driver().set_timeout(10000);
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    old_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  void TearDown() override {
    fs::current_path(old_);
    gui::driver().clear();
  }

  // wkob92 started with no arguments: the box it shows (on standard error, as nobody can click it).
  std::string wkob92_box() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(wkob92::run_program({}, folder_.path()), 1);
    wkob92_closing_ = testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
  std::string wkob92_closing_;  // the closing message of the last run, on standard output

  // framesrv started with no arguments: the lines of its log window before any message comes.
  std::string framesrv_log() {
    std::string text;
    gui::driver().pause(200).call([&] {
      if (gui::OutputWindow* w = gui::default_output_window()) {
        for (const std::string& l : w->lines()) text += l + '\n';
        if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
          gui::grab_png(w->widget(), std::string(keep) + "first_words_framesrv.png");
      }
    });
    gui::driver().call([] { winkit::SENDSYSTEMMESSAGE("FRAMESRVSERVER", "KILL_SERVER"); });
    framesrv::ServerOptions options;
    options.folder = folder_.path();
    options.send = [](std::string_view, std::string_view) { return std::string("MESSAGE_RECEIVED"); };
    options.kill = [] {};
    framesrv::run_server(options);
    return text;
  }

  // frameview started on the argument (blank: none): its status line once the window is up.
  std::string frameview_status(const std::string& argument, const std::string& picture) {
    std::string status;
    gui::Driver& d = gui::driver().wait_for("FRAMEVIEW ImageTool*").expect_unclipped();
    keep_picture(d, picture);
    d.call([&] {
       status = frameview::running_viewer()->status;
       // The black picture says it too, in white letters: the status line may lie below the fold.
       if (const QImage* picture = gui::region_image(1))
         for (int y = 0; y < picture->height() && status.find(in_picture) == std::string::npos; ++y)
           for (int x = 0; x < picture->width(); ++x)
             if (picture->pixel(x, y) == qRgb(255, 255, 255)) {
               status += in_picture;
               break;
             }
     }).menu("File > Exit");
    frameview::Programs programs;
    programs.calibration = folder_ / "cal";
    EXPECT_EQ(frameview::MAIN(argument, programs), 0);
    return status;
  }

  static constexpr const char* in_picture = " [and in the picture]";
  orvex_test::TempFolder folder_{"first-words"};
  orvex_test::TempFolder home_{"first-words-home"};
  orvex_test::TempFolder runtime_{"xdg"};
  orvex_test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  orvex_test::ScopedEnv orvexdir_{"ORVEXDIR", home_.path().string()};
  fs::path old_;
};

struct Start {
  const char* what;
  std::function<std::string(FirstWords&)> run;  // what the user reads
  std::vector<std::string> words;               // each is there
};

TEST_F(FirstWords, EachSatelliteSaysWhatItIsAndWhatItNeeds) {
  const std::string home = home_.path().string(), folder = folder_.path().string();
  // A frame whose header claims 2^31 x 2^31 pixels (and holds none).
  std::string big = "X dimension = 2147483648\r\nY dimension = 2147483648\r\n";
  big.resize(4100, '\0');
  folder_.write("s01f0001.kcd.big", big);
  const std::vector<Start> starts = {
      {"wkob92 without orvex.ini",
       [](FirstWords& t) { return t.wkob92_box(); },
       {"FATAL: Cannot find file form.dat\nwkob92 is the KOB-92 direct-methods program of Orvex. It needs its "
        "scattering factors, form.dat, in the folder that SystemFilesDirectory names in $ORVEXDIR/orvex.ini.\n",
        "There is no orvex.ini in " + home + " (ORVEXDIR): orvex32 writes it when it first starts.",
        "Solve > KOB-92 > GUI Control"}},
      {"wkob92 with an orvex.ini that names no folder",
       [](FirstWords& t) {
         t.home_.write("orvex.ini", "[Paths]\nStructureName=sucrose\n");
         return t.wkob92_box();
       },
       {"FATAL: Cannot find file form.dat\n",
        home + "/orvex.ini has no SystemFilesDirectory= line naming the folder of form.dat."}},
      {"wkob92 without form.dat",
       [](FirstWords& t) {
         t.home_.write("orvex.ini", "SystemFilesDirectory=" + (t.home_ / "files").string() + "\n");
         return t.wkob92_box();
       },
       {"FATAL: Cannot find file form.dat\n",
        "There is no " + home + "/files/form.dat (SystemFilesDirectory of " + home + "/orvex.ini)."}},
      {"wkob92 without kob92.ins",
       [](FirstWords& t) {
         t.home_.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\n");
         return t.wkob92_box();
       },
       {" *** error ***  open error, file is kob92.ins: No such file or directory\nwkob92 is the KOB-92 "
        "direct-methods program of Orvex. It runs the jobs of its command file kob92.ins, which is not in " +
            folder + ".\n",
        "Solve > KOB-92 > GUI Control in Orvex writes kob92.ins in the project's folder and starts wkob92 there."}},
      {"framesrv bare",
       [](FirstWords& t) { return t.framesrv_log(); },
       {" Server window opened at ", " This is FRAMESRV, the conversion server of the CCD data processing.",
        "It waits for the CCD panel", "Data > Area Detectors > Process Data", " " + folder}},
      {"frameview bare",
       [](FirstWords& t) { return t.frameview_status("", "frameview_bare"); },
       {"No frame is open. Choose File > Open KCD File ... to show a KappaCCD frame (*.kcd).", in_picture}},
      {"frameview on a frame that is not there",
       [](FirstWords& t) { return t.frameview_status((t.folder_ / "s02f0001.kcd").string(), "frameview_missing"); },
       {"s02f0001.kcd not shown: it is not there. Choose a frame with File > Open KCD File ...", in_picture}},
      {"frameview on a header of 2^31 x 2^31 pixels",
       [](FirstWords& t) {
         fs::copy_file(t.folder_ / "s01f0001.kcd.big", t.folder_ / "s01f0001.kcd");
         return t.frameview_status("", "frameview_big");
       },
       {"s01f0001.kcd not shown: its header claims 2147483648 x 2147483648 pixels (at most 625 x 576)", in_picture}},
      {"wkob92 without kob92.ins, its closing message",
       [](FirstWords& t) {
         t.home_.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\n");
         t.wkob92_box();
         return t.wkob92_closing_;
       },
       {"KOB92 Ended in Error\nKOB92 ended in error.\nThe command file kob92.ins cannot be read: "}},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.what);
    fs::remove(home_ / "orvex.ini");
    const std::string said = s.run(*this);
    for (const std::string& w : s.words) EXPECT_NE(said.find(w), std::string::npos) << w << "\n--\n" << said;
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    gui::driver().clear();
  }
}

}  // namespace
