// hkl: the space-group assignment program that orvex32 starts on the project's reflection file.
#include <filesystem>

#include "hkl_program.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("hkl", gui::WithoutScreen::works);
  return hkl::exit_status(hkl::run_program(hkl::command_words(argc, argv), std::filesystem::current_path()));
}
