// Writes a computed structure as a project's files, for trying a solution by hand:
//   make_computed_data preset output-folder [name]
// writes name.ins (crystal data and the solution card), name.hkl (HKLF 4) and name-model.res (the true
// sites). Presets: p31c-cl (a chloronitrobenzene in P31c, solved by PATT).
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "computed_data.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: make_computed_data preset output-folder [name]\n"
                 "presets: p31c-cl\n";
    return 2;
  }
  const std::string preset = argv[1];
  const std::string name = argc == 4 ? argv[3] : preset;
  try {
    computed_data::Files files;
    if (preset == "p31c-cl") {
      files = computed_data::make_files(computed_data::chloronitrobenzene_p31c(), 0.8, "PATT");
    } else {
      std::cerr << "make_computed_data: no preset " << preset << '\n';
      return 2;
    }
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".ins")) << files.ins;
    std::ofstream(folder / (name + ".hkl")) << files.hkl;
    std::ofstream(folder / (name + "-model.res")) << files.res;
  } catch (const std::exception& e) {
    std::cerr << "make_computed_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
