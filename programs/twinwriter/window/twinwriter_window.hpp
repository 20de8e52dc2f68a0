// twinwriter's dialog "Make HKLF5 File" over the settings of one session.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "twinwriter/hklf5_writer.hpp"
#include "xtalmath/api.hpp"
#include "twinwriter/twin_laws.hpp"

namespace twinwriter {

// What the dialog shows and edits; the edit boxes are bound to these members, so a session must stay
// where it is while its dialog is open.
struct Session {
  std::array<char, 255> input{};  // blank-padded, as the text boxes edit them; room for a full path
  std::array<char, 255> output{};
  StartData start;
  Metric metric;
  std::vector<TwinLaw> laws;
  std::size_t current = 0;
  xtalmath::Mat3 edited{};  // the edited twin matrix
  double r1 = 0.15, r2 = 0.15;
  int by_index = 1, by_angle = 0, by_stol = 0;
  int next_law_enabled = 1;
  std::array<char, 80> description{};
  std::array<char, 80> merit{};
  std::string ratios;
};

// The session as the command line and the folder's files make it; false when the program has nothing
// to work on (no reflection file named, twinwriter.ins missing or unreadable).
bool start_session(Session& s, const std::vector<std::string>& args, const std::filesystem::path& folder);

// Runs the dialog until Cancel.
void run_dialog(Session& s);

// The program: argv as given, the current folder as the structure folder. Returns the exit status: 1, with
// the reason on standard error, without its input or where nobody can see the dialog (no display, no
// driver).
int run(int argc, char** argv);

}  // namespace twinwriter
