// The dispatch of the core's routines to the window services: a message observer first, then the
// installed services, else what a program without windows gets.
#include "orvex/core/window_services.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/system_utils.hpp"
#include "project_folder_fixture.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

using test::ProjectFolder;
using ::testing::HasSubstr;

// Window services that record what they were asked and answer as told.
class RecordingWindows : public WindowServices {
 public:
  int message_box(char kind, std::string_view text) override {
    calls.push_back(std::string(1, kind) + " " + std::string(text));
    return answer;
  }
  void file_check_box(const FileCheckNotice& notice) override {
    calls.push_back("F " + std::string(notice.name) + (notice.missing ? " missing " : " small ") +
                    std::string(notice.producer));
  }
  int create_job_window(std::string_view title) override {
    calls.push_back("window " + std::string(title));
    // A handle other than 0, the value without windows, so the tests can follow it into
    // JOB_CONTROL and on to the refresh call.
    return 7;
  }
  void refresh_job_window(int handle) override { calls.push_back("refresh " + std::to_string(handle)); }
  bool write_job_line(std::string_view line) override {
    calls.push_back("line " + std::string(line));
    return true;
  }
  int find_window(std::string_view window_class) override { return window_class == "PLATONMAIN" ? 2 : 0; }
  std::string send_message(std::string_view window_class, std::string_view text) override {
    calls.push_back("send " + std::string(window_class) + " " + std::string(text));
    return "MESSAGE_RECEIVED";
  }
  // Compares exactly with capitals, so a caller's "  Courier New " matches after it has been
  // trimmed and put in upper case.
  bool font_installed(std::string_view family) override { return family == "COURIER NEW"; }

  std::vector<std::string> calls;
  // Differs from the 1 given without windows and the 3 of the test observer, so an answer tells
  // which route it came by.
  int answer = 2;
};

// The tests take the boxes themselves: the fixture's observer is set aside (an empty observer is none).
class WindowDispatch : public ProjectFolder {
 protected:
  // The base class goes first, since its observer must be in place before the empty one can cover
  // it. Clearing the job state and the services gives each test a start without windows and with
  // no output window.
  void SetUp() override {
    ProjectFolder::SetUp();
    no_observer_ = std::make_unique<ScopedMessageObserver>(nullptr);
    saved_job_ = JOB_CONTROL;
    JOB_CONTROL = JobControl{};
    previous_ = set_window_services(nullptr);
  }
  // Undoes SetUp in reverse order; the empty observer has to end before the base class takes down
  // the one beneath it.
  void TearDown() override {
    set_window_services(previous_);
    JOB_CONTROL = saved_job_;
    no_observer_.reset();
    ProjectFolder::TearDown();
  }

  std::unique_ptr<ScopedMessageObserver> no_observer_;
  WindowServices* previous_ = nullptr;
  JobControl saved_job_;
};

TEST_F(WindowDispatch, InstalledServicesShowTheBoxesAndTheJobOutput) {
  RecordingWindows windows;
  EXPECT_EQ(set_window_services(&windows), nullptr);
  EXPECT_EQ(&window_services(), &windows);
  int answer = 0;
  OVXQUESTIONMESSAGE("Overwrite abc.ins ?", answer);
  EXPECT_EQ(answer, 2);
  OVXINFOMESSAGE("Done.");
  OVXERRORMESSAGE("Failed.");
  int ierr = 0;
  // The full path and "xcad4" reach the services as the bare file name and "XCAD4", and the
  // missing file sets ierr to 1.
  OVXFILECHECK(FULLPATH("abc.hkl"), ierr, "xcad4");
  EXPECT_EQ(ierr, 1);
  OVXCREATEIOWINDOW("GEOM - Output Window");
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 7);
  write_to_job_window("first line");
  OVXREFRESHWINDOW();
  EXPECT_EQ(send_program_message("MODELDRAWMAIN", "RUN RELOAD"), "MESSAGE_RECEIVED");
  // The whole list is compared, so the order counts too, and "refresh 7" shows that the handle
  // returned for the new window was used.
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"Q Overwrite abc.ins ?", "I Done.", "E Failed.",
                                                     "F abc.hkl missing XCAD4", "window GEOM - Output Window",
                                                     "line first line", "refresh 7", "send MODELDRAWMAIN RUN RELOAD"}));
  EXPECT_EQ(OVXFINDWINDOW("PLATONMAIN"), 2);
  EXPECT_EQ(ISFONTPRESENT("  Courier New "), 1);
  EXPECT_EQ(ISFONTPRESENT("Comic"), 0);
  // Blank texts show nothing, as before.
  OVXINFOMESSAGE("   ");
  // Still the eight calls listed above: the blank text added none, and the window and font queries
  // are not recorded.
  EXPECT_EQ(windows.calls.size(), 8u);
}

TEST_F(WindowDispatch, AnObserverComesBeforeTheInstalledServices) {
  RecordingWindows windows;
  set_window_services(&windows);
  std::vector<std::string> observed;
  ScopedMessageObserver observer([&](char kind, std::string_view text) {
    observed.push_back(std::string(1, kind) + " " + std::string(text));
    return 3;
  });
  int answer = 0;
  OVXQUESTIONMESSAGE("Quit ?", answer);
  EXPECT_EQ(answer, 3);
  int ierr = 0;
  OVXFILECHECK(FULLPATH("abc.res"), ierr, "");
  // An observer gets the file check as a finished sentence under kind F, where the installed
  // services get the separate fields of a notice.
  EXPECT_EQ(observed,
            (std::vector<std::string>{"Q Quit ?", "F This program requires the file abc.res, which is missing."}));
  // The observer takes the boxes alone; they are not passed on to the services as well.
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(WindowDispatch, WithoutWindowsBoxesGoToStandardErrorWithTheirDefaultAnswer) {
  ::testing::internal::CaptureStderr();
  int answer = 0;
  OVXQUESTIONMESSAGE("Overwrite%nlabc.ins ?", answer);
  // Covers the format codes in plain text: "%%" becomes one percent sign, "%2nl" two line breaks,
  // while "%cn" and "%tc[red]" leave nothing behind.
  OVXERRORMESSAGE("Disk 100%% full%2nl%cnCheck %tc[red]abc.lst");
  int ierr = 0;
  // Five characters without a line end, hence the "5 bytes" in the expected text. A file that
  // exists but is too small sets ierr to 1, just as a missing one does.
  write(folder_ / "abc.hkl", "0 0 1");
  OVXFILECHECK(FULLPATH("abc.hkl"), ierr, "");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, 1);  // Yes, the default button
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(err,
            "Orvex Message\nOverwrite\nabc.ins ?\n"
            "Orvex Message\nDisk 100% full\n\nCheck abc.lst\n"
            "Orvex File Check\nThe reported size of abc.hkl is suspiciously small. Please check: it holds only "
            "5 bytes\n");
}

TEST_F(WindowDispatch, WithoutWindowsJobOutputGoesToStandardOutputAndNothingIsFound) {
  ::testing::internal::CaptureStdout();
  OVXCREATEIOWINDOW("GEOM - Output Window");
  write_to_job_window("first line");
  OVXREFRESHWINDOW();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Creating and refreshing the window print nothing; the job line alone appears, with a line
  // break added.
  EXPECT_EQ(out, "first line\n");
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);
  EXPECT_EQ(OVXFINDWINDOW("ORVEXMAIN"), 0);
  // No program can answer: the log says so.
  EXPECT_EQ(send_program_message("MODELDRAWMAIN", "RUN RELOAD"), "no reply");
  EXPECT_THAT(test::read_file(folder_ / "orvex.log"), HasSubstr("Received no reply to message\n"));
  // Fonts cannot be asked for: a setting that names one keeps it.
  EXPECT_EQ(ISFONTPRESENT("Courier New"), 1);
  // A blank name counts as absent even here, where a named font is taken as present.
  EXPECT_EQ(ISFONTPRESENT("   "), 0);
}

}  // namespace
}  // namespace orvex
