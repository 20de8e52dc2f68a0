// Test program: holds the project folder named by its argument as a program of the suite holds it, says
// "held" or why it may not on standard output, and keeps the hold until its standard input ends.
#include "orvex/core/project_lock.hpp"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::optional<orvex::FolderRefusal> refused = orvex::take_project_folder(argv[1]);
  std::cout << (refused ? orvex::refusal_line(*refused, "hold_folder") : std::string("held")) << std::endl;
  for (std::string line; std::getline(std::cin, line);) {}
  if (refused) return 1;
  orvex::release_project_folder(argv[1]);
  return 0;
}
