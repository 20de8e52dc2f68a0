// wkob92: the direct-methods program, started by orvex32 in the structure folder (or by hand with an
// input and a listing file name).
#include <filesystem>

#include "status_window.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("wkob92");
  return wkob92::run_program(wkob92::command_words(argc, argv), std::filesystem::current_path());
}
