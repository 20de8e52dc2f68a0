// The status window's pages while a job runs: the header with the time and the structure, the job's
// commands (done in green, still to come in cyan, the one running marked by an arrow), the phasing and
// recycling progress on their command lines and the bottom line, and the red end page that waits for the
// Quit button (unless the run ended in error where nobody sees the window).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "wkob92/job.hpp"

namespace wkob92 {

class StatusPages : public StatusDisplay {
 public:
  explicit StatusPages(Run& run) : run_(run) {}

  void job_read(const std::string& title) override;                              // SCR1
  void command_starts(int code) override;                                        // SCRPD/SCRFD/SCRRD, then SCR2
  void run_ends(const std::string& text, bool failed) override;                  // SCREND
  void phase_trial(int trial, int trials, float cfom, float cfom_max) override;  // SCRP
  void recycling_cycle(const Cycle& cycle) override;                             // SCRF
  bool last_look(float r_percent) override;                                      // LASTPLOT's showing

  // The molecular display's drawing of the current atoms in a plot style, when there is one.
  std::function<void(int mode)> draw_atoms;
  // The molecular display run until the user leaves it; unset, the export command shows nothing.
  std::function<void()> look_at_atoms;
  // Called when the end page waits for the Quit button (the job is over: the window may simply close).
  std::function<void()> on_end_page;

  // What the pages keep, for the tests.
  struct Lines {
    std::array<std::string, 10> text{};
    int count = 0;
    int length = 0;
  };
  const Lines& phasing() const { return phasing_; }
  const Lines& fourier() const { return fourier_; }
  const Lines& restart() const { return restart_; }
  const std::string& header() const { return header_; }
  int cursor() const { return cursor_; }

 private:
  bool on() const { return run_.window_on(); }
  void draw_header();
  // The queued commands from the cursor down; the arrow at the running one (or, on the end page, from
  // the first "end" command on) and the result text behind the finished ones.
  void draw_commands(bool end_page);
  static void new_line(Lines& lines);

  Run& run_;
  int initialised_ = 0;
  int cursor_ = 60;
  std::string header_;
  int header_length_ = 0;
  Lines phasing_;
  Lines fourier_;
  Lines restart_;
  float residual_ = 0;
};

// The line of a trial: 'Trial ' I4 ' / ' I4 '  CFom = ' F5.3 '  (max = ' F5.3 ') ', 48 characters.
std::string trial_text(int trial, int trials, float cfom, float cfom_max);
// The bottom line of a recycling cycle (61 characters) and the final R behind the command (20).
std::string cycle_message(const StatusDisplay::Cycle& c);
std::string final_r_text(float r_percent);
// The bottom line of the end page.
std::string end_line(float residual);
// The bottom line over the last look at the atoms: ' R = ' F5.2 '%', 11 characters.
std::string last_look_message(float r_percent);

}  // namespace wkob92
