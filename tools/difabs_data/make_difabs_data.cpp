// Writes <name>.ncf (the structure factors of the absorbed reflections, the published F^2 as Fc^2) and
// <name>.omx (the CAD4 orientation matrix) of a plate crystal for trying DIFABS by hand:
//   make_difabs_data structure.hkl a b c alpha beta gamma output-folder name
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "difabs_data.hpp"

int main(int argc, char** argv) {
  if (argc != 10) {
    std::cerr << "usage: make_difabs_data structure.hkl a b c alpha beta gamma output-folder name\n";
    return 2;
  }
  try {
    std::array<double, 6> cell{};
    for (int i = 0; i < 6; ++i) cell[static_cast<std::size_t>(i)] = std::atof(argv[2 + i]);
    const difabs_data::DifabsData data = difabs_data::make_difabs_data(xtalmath::UnitCell(cell), 0.71073, argv[1]);
    const std::filesystem::path folder = argv[8];
    std::ofstream(folder / (std::string(argv[9]) + ".ncf")) << data.ncf_text;
    std::ofstream(folder / (std::string(argv[9]) + ".omx")) << data.omx_text;
  } catch (const std::exception& e) {
    std::cerr << "make_difabs_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
