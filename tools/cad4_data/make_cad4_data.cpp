// Writes a CAD4 data file made up from a published structure (cad4_data.hpp), or a Siemens P4 data file
// with packed profiles (p4_data.hpp) when the output name ends in ".p4t":
//   make_cad4_data structure.cif structure.hkl out.dat|out.p4t [theta_max [max_reflections]]
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "cad4_data.hpp"
#include "p4_data.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: make_cad4_data structure.cif structure.hkl out.dat|out.p4t [theta_max [max_reflections]]\n";
    return 2;
  }
  try {
    const double theta_max = argc > 4 ? std::stod(argv[4]) : 25.0;
    const std::size_t max = argc > 5 ? std::stoul(argv[5]) : 0;
    const cad4_data::Source source = cad4_data::merged_source(argv[1], argv[2], theta_max, max);
    const std::string name = argv[3];
    const bool p4 = name.size() > 4 && name.compare(name.size() - 4, 4, ".p4t") == 0;
    std::string text;
    std::size_t measurements = 0;
    if (p4) {
      const cad4_data::P4File file = cad4_data::make_p4_file(source, {});
      text = file.text;
      measurements = file.measurements.size();
    } else {
      const cad4_data::Cad4File file = cad4_data::make_cad4_file(source, {});
      text = file.text;
      measurements = file.measurements.size();
    }
    std::ofstream out(argv[3], std::ios::binary);
    out << text;
    if (!out.flush()) {
      std::cerr << argv[3] << ": cannot be written\n";
      return 1;
    }
    std::cout << measurements << " measurements written to " << argv[3] << '\n';
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
