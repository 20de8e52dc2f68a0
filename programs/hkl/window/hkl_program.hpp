// The hkl program: its invisible main window, the "HKL Tool" output window, the progress of the reading,
// the control panel and the report of the accepted group to orvex32.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hkl/analysis.hpp"

namespace hkl {

// The command-line words after the program name, each cut to 80 characters.
std::vector<std::string> command_words(int argc, char** argv);

// The height of orvex32's menu area from the orvex.ini of the folder named by ORVEXDIR (140 without one).
int menu_area_height();

// The whole program in `folder` (its current folder). Without a reflection file it stops at once.
RunOutcome run_program(const std::vector<std::string>& words, const std::filesystem::path& folder);

}  // namespace hkl
