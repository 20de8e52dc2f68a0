// What the panel does with a message of the processing chain (window class FRAMESRVGUI): the server
// and orvex32 hand the panel back or ask for the merge, UNIMERGE reports its end, its plot files and
// its number of scale factors, and orvex32 stops the panel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// A program to start without waiting, by name and arguments (never a command line).
struct Command {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const Command&, const Command&) = default;
};

enum class PanelVisibility { unchanged, show, hide };

struct Reaction {
  PanelVisibility panel = PanelVisibility::unchanged;
  bool close_and_end = false;  // run the close routine, then end the process
  bool redraw = false;         // the record was reloaded or a field changed
  std::optional<Command> start;
  // Said to the user in a box: why the record handed back could not be read whole ("" for nothing).
  std::string notice;
};

// Acts on the files of `folder` and the record as the message asks, and says what the window must do.
// Texts are compared as sent, case and all; unknown texts change nothing.
Reaction react_to_message(std::string_view text, CcdPanelSettings& s, const std::filesystem::path& folder);

// The panel handed back: the start file, then unimerge.dat and the result lists, keeping a number of
// scale factors the conversion set. Returns why unimerge.dat could not be read whole, with the file and the
// line ("" when it could, or is not there).
std::string reload_record(CcdPanelSettings& s, const std::filesystem::path& folder);

// Deletes the files the Output page's removal boxes name, when the panel closes.
void remove_files_on_close(const CcdPanelSettings& s, const std::filesystem::path& folder);

}  // namespace ccdpanel
