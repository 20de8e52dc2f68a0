// The run buttons of the panel and the rejection cycle: the checks before a job, the hand-over to the
// server FRAMESRV (conversion), orvex32 (CIF import) or gaussian and UNIMERGE (merging), and the
// tidying on close. What needs the window or the system goes through ChainHost, so the sequence runs
// the same with the panel's window and in a test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ccdpanel/messages.hpp"
#include "ccdpanel/settings.hpp"

namespace ccdpanel {

class ChainHost {
 public:
  virtual ~ChainHost() = default;
  // A topic of the help file kappaccd.inf, next to the panel.
  virtual void help(std::string_view topic) = 0;
  // The panel's message box.
  virtual void message(std::string_view text) = 0;
  virtual void set_panel_visible(bool visible) = 0;
  // Starts the program; with `wait` returns when it has ended. False when it could not be started
  // (the host has then said so and shown the panel).
  virtual bool start(const Command& command, bool wait) = 0;
  // A message to the window class; true when a window of the class answered.
  virtual bool send(std::string_view window_class, std::string_view text) = 0;
  virtual void pause(double seconds) = 0;
  // Fields of the record that the pages show were changed.
  virtual void fields_changed() = 0;
};

// "&Run": the chosen job, or the help topic that says why it cannot run.
void run_job(CcdPanelSettings& s, const std::filesystem::path& folder, ChainHost& host);
// "Run from &File": the same on the input files as they are.
void run_job_from_files(CcdPanelSettings& s, const std::filesystem::path& folder, ChainHost& host);
// "&New Window": the server's log window, starting the server the first time.
void open_server_window(CcdPanelSettings& s, ChainHost& host);
// "&Close": the files the Output page says to remove, then the server is told to end.
void close_panel(const CcdPanelSettings& s, const std::filesystem::path& folder, ChainHost& host);

// Starts FRAMESRV unless this panel already did.
void start_server_once(CcdPanelSettings& s, ChainHost& host);

// One pass over reject.lst, outlier.lst and twobad.lst: their reflections appended to
// rejections.unimerge and unimerge.dat rewritten to read it. The number of reflections collected.
int collect_rejections(CcdPanelSettings& s, const std::filesystem::path& folder);
// "Auto Reject Outliers": a rejection cycle reported in the server's log and UNIMERGE started again.
void auto_reject(CcdPanelSettings& s, const std::filesystem::path& folder, ChainHost& host);
// The log line of a cycle.
std::string rejection_cycle_line(int cycle, int count);

// The first ABSC value of faces.def that reads; nothing without one.
std::optional<double> faces_absorption(const std::filesystem::path& faces);
// Makes sure faces.def carries a positive absorption coefficient, running FACEPREP when it does not.
// True when it does; the coefficient is then the record's.
bool prepare_gaussian(CcdPanelSettings& s, const std::filesystem::path& folder, ChainHost& host);

// The command lines the panel starts.
Command unimerge_run_command(const CcdPanelSettings& s);
Command faceprep_command(const CcdPanelSettings& s);

}  // namespace ccdpanel
