// wkob92's window shell: the status window around the job loop, the quit question, the closing
// message, and the end sequence (temporary files, cell merge).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "wkob92/shell.hpp"

namespace wkob92 {

// The command-line words: the input and the listing file names, blank when absent.
std::vector<std::string> command_words(int argc, char** argv);

// The status window alone, its region ready for drawing (for tools and tests); closed again with the
// second call.
void open_status_window(const ShellSettings& settings, const std::filesystem::path& folder);
void close_status_window();

// The caption of the status window (the molecular display puts up its own while it runs); the driver
// and the user see the change at once.
void set_window_caption(std::string_view caption);
std::string window_caption();

// The whole program in `folder`: 0 when the run ended normally, 1 otherwise.
int run_program(const std::vector<std::string>& words, const std::filesystem::path& folder);

}  // namespace wkob92
