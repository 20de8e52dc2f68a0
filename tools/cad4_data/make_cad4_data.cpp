// Writes a CAD4 data file made up from a published structure (cad4_data.hpp):
//   make_cad4_data structure.cif structure.hkl out.dat [theta_max [max_reflections]]
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "cad4_data.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: make_cad4_data structure.cif structure.hkl out.dat [theta_max [max_reflections]]\n";
    return 2;
  }
  try {
    const double theta_max = argc > 4 ? std::stod(argv[4]) : 25.0;
    const std::size_t max = argc > 5 ? std::stoul(argv[5]) : 0;
    const cad4_data::Source source = cad4_data::merged_source(argv[1], argv[2], theta_max, max);
    const cad4_data::Cad4File file = cad4_data::make_cad4_file(source, {});
    std::ofstream out(argv[3], std::ios::binary);
    out << file.text;
    if (!out.flush()) {
      std::cerr << argv[3] << ": cannot be written\n";
      return 1;
    }
    std::cout << file.measurements.size() << " measurements written to " << argv[3] << '\n';
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
